#include <cstdio>

int main() {
  std::puts("zenta");
  return 0;
}

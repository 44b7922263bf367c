#include <string>
#include <vector>

#include "apps/desktop/lib/run.h"

int main(int argc, char** argv) {
  return zenta::app::run(std::vector<std::string>(argv, argv + argc));
}

#include "zenta-core/util/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace zenta {

namespace {
// Initial-exec TLS of fixed size: no allocation, readable from a signal handler.
thread_local char full_name[128];
}  // namespace

void set_thread_name(std::string_view name) {
  size_t n = std::min(name.size(), sizeof full_name - 1);
  std::memcpy(full_name, name.data(), n);
  full_name[n] = 0;
  char kernel[16];
  size_t k = std::min<size_t>(n, 15);
  std::memcpy(kernel, name.data(), k);
  kernel[k] = 0;
  pthread_setname_np(pthread_self(), kernel);
}

const char* own_thread_name() { return full_name[0] ? full_name : nullptr; }

}  // namespace zenta

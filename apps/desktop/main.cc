#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/lib/run.h"
#include "apps/desktop/voice/transcriber.h"

int main(int argc, char** argv) {
  // The speech library's child process: no window, no state, nothing else.
  if (argc > 1 && std::string_view(argv[1]) == zenta::voice::kTranscriberFlag)
    return zenta::voice::transcriber_main(argc, argv);
  return zenta::app::run(std::vector<std::string>(argv, argv + argc));
}

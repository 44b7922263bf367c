// Putting the git helper program into a distribution's data folder and
// naming the command that starts it.
#pragma once

#include <string>
#include <string_view>

#include "zenta-core/exec/process.h"
#include "zenta-core/util/result.h"

namespace zenta {

// The helper executables a build carries, one per processor family.
struct HelperPayloads {
  std::string x86_64;
  std::string aarch64;
};

// What this build carries: this Linux build has no helper, so both are empty.
HelperPayloads helper_payloads();

// Registered once by the setup routine, before any query.
void register_helper_payloads(HelperPayloads payloads);

// Makes sure the right helper sits at <data dir>/bin/zenta-git-helper inside
// the distribution (installing or replacing it through a temporary file and
// one rename) and returns `wsl.exe -d <distro> --exec <that path> --serve`.
// Without a payload it refuses at once.
Result<Command> install_git_helper(std::string_view distro);

}  // namespace zenta

// What a terminal runs. Built by the code that knows agents and shells, run
// by the terminal library, so it lives below both.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zenta {

struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;                            // in order, after the program
  std::vector<std::pair<std::string, std::string>> env;     // added to the inherited environment
  std::optional<std::string> cwd;                           // absent: the caller's folder
};

}  // namespace zenta

// Path rules of a Location: its `.zenta` data folder as programs inside it
// see it and as this process opens it, joining and re-addressing paths, the
// home folder of a WSL distribution, and the checks that a task's folder is
// still there before git work runs in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta {

// The `.zenta` folder of a location. `in_location` goes into command lines,
// scripts and environment values of programs in the location; `on_host` is
// for this process's own file access (the network-share form for wsl).
struct DataDir {
  std::string in_location;
  std::string on_host;
  bool operator==(const DataDir&) const = default;
};

// The host name Windows reserves for the network share of WSL distributions.
inline constexpr const char* kWslShareHost = "wsl.localhost";

// Fails for wsl when the distribution's home cannot be read, and for the
// other kinds when the user has no home (profile) folder.
Result<DataDir> data_dir(const Location& loc);

// base without trailing "/", one "/", rel without leading "/".
std::string join_path(std::string_view base, std::string_view rel);

// $HOME inside the distribution, asked once and remembered for the life of
// the process (a failed lookup is asked again next time).
Result<std::string> wsl_home(std::string_view distro);

// USERPROFILE. Unset or empty is an error: the fallback would be a folder
// every user of the machine can write to.
Result<std::string> windows_profile_dir();

// HOME when set and not empty, else the passwd entry's home folder, else an
// error. Never a shared folder such as /tmp: another user could plant the
// `zenta` script that goes first on every agent's PATH.
Result<std::string> home_dir();

// \\wsl.localhost\<distro> followed by the path with "/" turned into "\".
std::string wsl_unc_path(std::string_view distro, std::string_view path);

// The same kind (and distribution) with another path.
Location location_with_path(const Location& loc, std::string path);

// a and b joined by "\" for windows, "/" otherwise; neither is trimmed.
std::string join_location_path(const Location& loc, std::string_view a, std::string_view b);

// The path as this process opens it: the share form for wsl, else unchanged.
std::string host_path(const Location& loc, std::string_view path);

// A text naming the kind and every field, different for any two locations
// that differ in kind, distribution or path; for per-folder memories, never
// shown.
std::string location_text_key(const Location& loc);

// The environment a location's programs run in, for what is kept once per
// environment (its data folder's usage file, whether gh is signed in
// there): "windows", "local", or "wsl:" and the distribution.
std::string location_key(const Location& loc);

// True only when the folder is known to be gone; a wsl folder that cannot be
// asked about is not reported as gone.
bool folder_missing(const Location& loc);
// True when the folder can be reached now.
bool folder_reachable(const Location& loc);

// The guard every git action on a task folder runs first: the folder exists,
// can be reached, and is a git work tree. The error is the user's message.
Status check_task_folder(const Location& loc);
// check_task_folder, reading the folder's current branch in the same git run
// (none when git cannot name it, as in a repository without a commit): for
// the push, where every program more is one the user waits for.
Result<std::optional<std::string>> check_task_folder_branch(const Location& loc);

}  // namespace zenta

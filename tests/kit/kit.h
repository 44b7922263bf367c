// The shared test kit: temporary folders outside the checkout, small file
// helpers, scoped environment changes, and where the stand-in programs are.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenta::testkit {

namespace fs = std::filesystem;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Writes a file, creating its parent folders.
void write_file(const fs::path& path, std::string_view content, mode_t mode = 0644);
std::string read_file(const fs::path& path);

// Everything below `dir` by its relative path: a file's bytes, "/" for a
// folder. Tests compare it to see that a folder the program must not reach
// (through a link planted in its way) was left as it was.
std::map<std::string, std::string> tree_files(const fs::path& dir);
// Puts a symbolic link to `to` where `at` was, removing `at` with all it holds.
void replace_with_link(const fs::path& at, const fs::path& to);

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// tests/fakes in the source tree: the stand-in programs (agents, wsl.exe, gh, ...).
fs::path fakes_dir();
// The build folder, for programs that tests build themselves.
fs::path binary_dir();
fs::path source_dir();

// One call that the gh or az stand-in recorded (tests/fakes/cli-standin).
struct StandinCall {
  std::string name;  // "gh" or "az"
  std::string cwd;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value" of the GH_*, AZURE_* and WSLENV variables, sorted
};
// The calls recorded in the stand-in's folder, in order.
std::vector<StandinCall> standin_calls(const fs::path& dir);
// How the stand-in answers the subcommand `key` ("pr-list", "repos-pr-create"):
// its standard output, exit code and standard error; with `nth`, only the
// nth call of it.
void standin_answer(const fs::path& dir, std::string_view key, std::string_view out, int code = 0,
                    std::string_view err = "", int nth = 0);
// The subcommand never ends (until it is killed).
void standin_hang(const fs::path& dir, std::string_view key);

// A program started with posix_spawnp in `cwd`, its input empty, its output
// read whole (returned) and its exit awaited: the least any caller must do to
// run it, the yardstick of the benchmarks.
std::string spawn_by_hand(const fs::path& cwd, std::string prog, std::vector<std::string> args);

// Runs `sh -c script` and returns its exit status (-1 when it did not exit).
int run_sh(const std::string& script);

}  // namespace zenta::testkit

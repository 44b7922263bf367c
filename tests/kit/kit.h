// The shared test kit: temporary folders outside the checkout, small file
// helpers, scoped environment changes, and where the stand-in programs are.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Runs `sh -c script` and returns its exit status (-1 when it did not exit).
int run_sh(const std::string& script);

}  // namespace zenta::testkit

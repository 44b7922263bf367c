// Real repositories for the git tests: every test program runs with its own
// HOME and global git configuration, so the machine's settings never leak in.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"
#include "zenta-core/state/location.h"

namespace zenta::gittest {

namespace fs = std::filesystem;

// Runs `script` with sh in `dir`; a failing script fails the test.
void sh_in(const fs::path& dir, const std::string& script);
// The same, giving back what the script printed (trailing newline removed).
std::string sh_out(const fs::path& dir, const std::string& script);

// A repository at `dir` on `branch` with one commit holding README.md.
void make_repo(const fs::path& dir, const std::string& branch = "main");

inline Location local(const fs::path& p) { return Location::local(p.string()); }

}  // namespace zenta::gittest

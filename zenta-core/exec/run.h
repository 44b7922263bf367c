// Running a program to completion in a Location's folder and turning the
// finished process into its output text or one error text.
//
// Errors look alike everywhere: "{label} failed: {detail}", the detail being
// the program's trimmed standard error (or its standard output when that is
// blank) cut to 600 characters with "…". A program that cannot be started at
// all gives the system's text unchanged, without a label.
//
// Programs are started directly, never through a shell of this machine; each
// argument reaches the program as one argument; standard input is empty. A
// wsl location runs through wsl.exe ("-d", distro, "--cd", path, "--exec").
// Every routine blocks until the program has ended.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/exec/process.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta {

inline constexpr const char* kWslExe = "wsl.exe";
inline constexpr size_t kDetailLimit = 600;
inline constexpr std::chrono::seconds kAzLimit{60};

// The command line that runs `program` with `args` in the location's folder:
// natively with the path as working folder, or through wsl.exe for `wsl`.
// Environment pairs go into the child's environment natively, and through
// `env NAME=VALUE ...` inside the distribution.
Command location_command(const Location& loc, std::string_view program,
                         const std::vector<std::string>& args, const std::vector<EnvPair>& env = {});

// wsl.exe -d <distro> --exec sh -c <script> zenta <args...>: "zenta" is the
// script's $0 and the arguments are $1, $2, ...
Command wsl_sh_command(std::string_view distro, std::string_view script,
                       const std::vector<std::string>& args);

// The output text of `program args...` run in the location, or an error.
Result<std::string> run_in_location(const Location& loc, std::string_view program,
                                    const std::vector<std::string>& args);
Result<std::string> run_in_location_env(const Location& loc, std::string_view program,
                                        const std::vector<std::string>& args,
                                        const std::vector<EnvPair>& env);

// A POSIX sh script run inside a distribution; errors are labelled "wsl sh".
Result<std::string> run_wsl_sh(std::string_view distro, std::string_view script,
                               const std::vector<std::string>& args = {});

// The Azure CLI's fixed environment, in order; the caller applies the first
// `az_pairs` of them (4 for a wsl location, where WSLENV carries the others
// across, 3 elsewhere).
extern const EnvPair kAzureEnv[4];

// `program` run like run_in_location_env with the first `az_pairs` Azure
// pairs, killed with its whole tree when it has not finished within `limit`:
// then "{program} did not answer in time". Errors are labelled with the
// program alone.
Result<std::string> run_az_timed(const Location& loc, std::string_view program,
                                 const std::vector<std::string>& args, size_t az_pairs,
                                 std::chrono::milliseconds limit = kAzLimit);

// As run_in_location_env, with the child's whole tree killed when it has not
// finished within `limit`: then "{label} did not answer in time", the label
// being run_in_location's.
Result<std::string> run_in_location_timed(const Location& loc, std::string_view program,
                                          const std::vector<std::string>& args,
                                          const std::vector<EnvPair>& env, std::chrono::milliseconds limit);

// Runs a prepared command to completion and checks it with `label`.
Result<std::string> run_command(Command cmd, std::string_view label);

// Success: standard output as UTF-8 (invalid sequences replaced), trailing
// white space removed. Failure: "{label} failed: {detail}".
Result<std::string> check_output(const ProcessOutput& out, std::string_view label);

// Output that may be UTF-16LE (as wsl.exe writes its own messages) or UTF-8.
// The first 16 complete 16-bit units decide: all high bytes zero means
// UTF-16LE. Nothing is trimmed.
std::string decode_output(std::string_view bytes);

// What a program said, without the command that failed: the text after the
// first " failed: ", or the whole text when there is none.
std::string error_detail(std::string_view error_text);

// The label run_in_location uses: the program and its arguments joined by
// single blanks.
std::string command_label(std::string_view program, const std::vector<std::string>& args);

}  // namespace zenta

/*
 * Builds a Command for a Location, runs it to its end and reduces the finished process to one
 * string or one error. The runners that take a Location go through location_command, while
 * run_wsl_sh uses wsl_sh_command. From there run_command waits without a limit and run_timed waits
 * up to a deadline. Both hand a finished process to check_output, and a failed start returns
 * before that step, so its error carries no label.
 */
#include "zenta-core/exec/run.h"

#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zenta-core/util/text.h"

namespace zenta {

// Order matters, because run_az_timed takes a prefix of this array. WSLENV stays last and lists
// the names of the pairs before it, so a new pair needs its name added there too.
const EnvPair kAzureEnv[4] = {
    {"AZURE_EXTENSION_USE_DYNAMIC_INSTALL", "no"},
    {"AZURE_CORE_ONLY_SHOW_ERRORS", "true"},
    {"AZURE_CORE_NO_COLOR", "true"},
    {"WSLENV", "AZURE_EXTENSION_USE_DYNAMIC_INSTALL:AZURE_CORE_ONLY_SHOW_ERRORS:AZURE_CORE_NO_COLOR"},
};

std::string command_label(std::string_view program, const std::vector<std::string>& args) {
  return fmt::format("{} {}", program, fmt::join(args, " "));
}

Command location_command(const Location& loc, std::string_view program,
                         const std::vector<std::string>& args, const std::vector<EnvPair>& env) {
  Command cmd;
  // The pairs travel as arguments, since variables set on wsl.exe itself do not reach the
  // distribution unless WSLENV names them. With the pair A=1, "git status" becomes: wsl.exe -d D
  // --cd P --exec env A=1 git status. cmd.cwd stays empty because the path belongs to the
  // distribution.
  if (loc.kind == LocationKind::wsl) {
    cmd.program = kWslExe;
    cmd.args = {"-d", loc.distro, "--cd", loc.path, "--exec"};
    if (!env.empty()) {
      cmd.args.push_back("env");
      for (const auto& [name, value] : env) cmd.args.push_back(name + "=" + value);
    }
    cmd.args.emplace_back(program);
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    return cmd;
  }
  cmd.program = std::string(program);
  cmd.args = args;
  cmd.cwd = loc.path;
  for (const auto& [name, value] : env) cmd.set_env(name, value);
  return cmd;
}

Command wsl_sh_command(std::string_view distro, std::string_view script,
                       const std::vector<std::string>& args) {
  Command cmd;
  cmd.program = kWslExe;
  // sh takes the first word after the script as $0. Without "zenta" there, args[0] would become $0
  // and the others would move down by one.
  cmd.args = {"-d", std::string(distro), "--exec", "sh", "-c", std::string(script), "zenta"};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  return cmd;
}

Result<std::string> run_command(Command cmd, std::string_view label) {
  auto out = run_collect(std::move(cmd));
  if (!out) return std::move(out).take_error();
  return check_output(*out, label);
}

Result<std::string> run_in_location(const Location& loc, std::string_view program,
                                    const std::vector<std::string>& args) {
  return run_command(location_command(loc, program, args), command_label(program, args));
}

Result<std::string> run_in_location_env(const Location& loc, std::string_view program,
                                        const std::vector<std::string>& args,
                                        const std::vector<EnvPair>& env) {
  // The label leaves out the environment pairs, so their values do not enter the error text
  // through it.
  return run_command(location_command(loc, program, args, env), command_label(program, args));
}

Result<std::string> run_wsl_sh(std::string_view distro, std::string_view script,
                               const std::vector<std::string>& args) {
  return run_command(wsl_sh_command(distro, script, args), "wsl sh");
}

namespace {

Result<std::string> run_timed(Command cmd, std::string_view label, std::chrono::milliseconds limit) {
  auto out = run_collect_for(std::move(cmd), limit);
  if (!out) return std::move(out).take_error();
  // The outer Result holds a value here, so an empty inner optional means the limit was reached.
  if (!*out) return fail(fmt::format("{} did not answer in time", label));
  return check_output(**out, label);
}

}  // namespace

Result<std::string> run_in_location_timed(const Location& loc, std::string_view program,
                                          const std::vector<std::string>& args,
                                          const std::vector<EnvPair>& env, std::chrono::milliseconds limit) {
  return run_timed(location_command(loc, program, args, env), command_label(program, args), limit);
}

Result<std::string> run_az_timed(const Location& loc, std::string_view program,
                                 const std::vector<std::string>& args, size_t az_pairs,
                                 std::chrono::milliseconds limit) {
  // The cap keeps the end pointer inside the array: 3 copies the first three pairs, 9 copies all
  // four.
  std::vector<EnvPair> env(kAzureEnv, kAzureEnv + std::min<size_t>(az_pairs, 4));
  return run_timed(location_command(loc, program, args, env), program, limit);
}

Result<std::string> check_output(const ProcessOutput& out, std::string_view label) {
  if (out.status.success()) return std::string(trim_end(utf8_repair(out.out)));
  std::string detail(trim(utf8_repair(out.err)));
  if (detail.empty()) detail = std::string(trim(decode_output(out.out)));
  return fail(fmt::format("{} failed: {}", label, cut_text(detail, kDetailLimit)));
}

std::string decode_output(std::string_view bytes) {
  if (bytes.size() < 2) return utf8_repair(bytes);
  // An odd last byte is dropped from UTF-16 input: 5 bytes give 2 units.
  size_t units = bytes.size() / 2;
  // One nonzero high byte settles on UTF-8: the two bytes of "OK" have 0x4B in the high position.
  for (size_t i = 0; i < units && i < 16; i++)
    if (bytes[2 * i + 1] != 0) return utf8_repair(bytes);
  auto unit = [&](size_t i) {
    // The casts stop sign extension, which on a signed char would turn a low byte of 0xE9 into
    // 0xFFE9.
    return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  };
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; i++) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char16_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
        // i++ then skips the low half.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(lo) - 0xDC00));
        i++;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD, and the unit after it is still decoded in
    // its own turn.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
  }
  return out;
}

std::string error_detail(std::string_view error_text) {
  constexpr std::string_view sep = " failed: ";
  // The first match counts, so "a failed: b failed: c" gives "b failed: c".
  size_t at = error_text.find(sep);
  if (at == std::string_view::npos) return std::string(error_text);
  return std::string(error_text.substr(at + sep.size()));
}

}  // namespace zenta

/*
 * Puts the helper binary that fits a distribution's processor into that distribution's data folder
 * and builds the command that runs it. The payloads reach install_git_helper through a
 * mutex-guarded slot that register_helper_payloads must fill first, since an empty x86_64 payload
 * ends the call before the distribution is touched. The content of the installed file decides
 * whether anything is copied, so a repeated call normally copies nothing.
 */
#include "zenta-core/helper/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/helper/protocol.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta {

namespace {

std::mutex payload_lock;
std::optional<HelperPayloads> registered;

Status write_whole(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!fd) return fail(os_error_text(errno));
  if (auto st = write_all(fd.get(), data); !st) return st;
  // Closing by hand instead of leaving it to UniqueFd lets a write error that the system reports
  // only at close count as a failure.
  if (fd.close() < 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

HelperPayloads helper_payloads() { return {}; }

void register_helper_payloads(HelperPayloads payloads) {
  std::lock_guard g(payload_lock);
  registered = std::move(payloads);
}

Result<Command> install_git_helper(std::string_view distro) {
  // Copied out so the lock is not held during the file and WSL work below.
  HelperPayloads payloads;
  {
    std::lock_guard g(payload_lock);
    if (registered) payloads = *registered;
  }
  if (payloads.x86_64.empty())
    return fail(fmt::format("esta cópia da Zenta foi compilada sem o {}", kHelperName));

  auto data = data_dir(Location::wsl(std::string(distro), ""));
  if (!data) return std::move(data).take_error();
  // One file under two names: installed is its path for commands run in the distribution,
  // installed_host the path this process opens.
  std::string installed = fmt::format("{}/bin/{}", data->in_location, kHelperName);
  std::string installed_host = join_path(data->on_host, fmt::format("bin/{}", kHelperName));

  auto current = read_file(installed_host);
  // A match with either payload counts, so a current helper is accepted without running uname.
  bool same = current && (*current == payloads.x86_64 || *current == payloads.aarch64);
  if (!same) {
    auto machine = run_wsl_sh(distro, "uname -m");
    if (!machine) return std::move(machine).take_error();
    std::string arch(trim(*machine));
    const std::string* payload = arch == "x86_64" ? &payloads.x86_64 : arch == "aarch64" ? &payloads.aarch64 : nullptr;
    if (!payload) return fail(fmt::format("o {} não existe para este processador ({})", kHelperName, arch));

    std::error_code ec;
    std::filesystem::create_directories(join_path(data->on_host, "bin"), ec);
    if (ec) return fail(os_error_text(ec.value()));
    // The pid keeps two processes from writing the same temporary file, and the shared folder lets
    // mv be a plain rename.
    std::string tmp_name = fmt::format("{}.new-{}", kHelperName, ::getpid());
    auto written = write_whole(join_path(data->on_host, "bin/" + tmp_name), *payload);
    if (!written) return std::move(written).take_error();
    // Executable before it replaces the installed one, in a single rename.
    auto moved = run_wsl_sh(distro, "chmod 755 \"$1\" && mv -f \"$1\" \"$2\"",
                            {fmt::format("{}/bin/{}", data->in_location, tmp_name), installed});
    if (!moved) return std::move(moved).take_error();
  }

  Command cmd;
  cmd.program = kWslExe;
  cmd.args = {"-d", std::string(distro), "--exec", installed, "--serve"};
  return cmd;
}

}  // namespace zenta

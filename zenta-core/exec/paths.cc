#include "zenta-core/exec/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "zenta-core/exec/env.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

bool is_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view rel) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  return fmt::format("{}/{}", base, rel);
}

Result<std::string> windows_profile_dir() {
  auto v = env_text("USERPROFILE");
  if (!v || v->empty())
    return fail("a pasta do usuário do Windows não foi encontrada (USERPROFILE não está definida)");
  return *v;
}

Result<std::string> home_dir() {
  auto v = env_text("HOME");
  if (v && !v->empty()) return *v;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    std::string home(found->pw_dir);
    if (valid_utf8(home)) return home;
  }
  return fail("a pasta pessoal não foi encontrada: HOME não está definida e o usuário não tem pasta no sistema");
}

std::string wsl_unc_path(std::string_view distro, std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '/') c = '\\';
  return fmt::format("\\\\{}\\{}{}", kWslShareHost, distro, p);
}

Result<std::string> wsl_home(std::string_view distro) {
  struct Slot {
    std::mutex lock;
    std::optional<std::string> home;
  };
  static std::mutex map_lock;
  static std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots;

  std::shared_ptr<Slot> slot;
  {
    std::lock_guard g(map_lock);
    auto it = slots.find(distro);
    if (it == slots.end()) it = slots.emplace(std::string(distro), std::make_shared<Slot>()).first;
    slot = it->second;
  }
  // Held across the lookup: callers that arrive meanwhile get its answer.
  std::lock_guard g(slot->lock);
  if (slot->home) return *slot->home;
  auto out = run_wsl_sh(distro, "printf %s \"$HOME\"");
  if (!out) return out;
  if (out->empty() || out->front() != '/') return fail(fmt::format("no home folder in {}", distro));
  slot->home = *out;
  return *out;
}

Result<DataDir> data_dir(const Location& loc) {
  switch (loc.kind) {
    case LocationKind::windows: {
      auto profile = windows_profile_dir();
      if (!profile) return std::move(profile).take_error();
      std::string d = fmt::format("{}\\.zenta", *profile);
      return DataDir{d, d};
    }
    case LocationKind::wsl: {
      auto home = wsl_home(loc.distro);
      if (!home) return std::move(home).take_error();
      std::string d = fmt::format("{}/.zenta", *home);
      return DataDir{d, wsl_unc_path(loc.distro, d)};
    }
    case LocationKind::local: break;
  }
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  std::string d = fmt::format("{}/.zenta", *home);
  return DataDir{d, d};
}

Location location_with_path(const Location& loc, std::string path) {
  Location out = loc;
  out.path = std::move(path);
  return out;
}

std::string join_location_path(const Location& loc, std::string_view a, std::string_view b) {
  return fmt::format("{}{}{}", a, loc.kind == LocationKind::windows ? "\\" : "/", b);
}

std::string host_path(const Location& loc, std::string_view path) {
  if (loc.kind == LocationKind::wsl) return wsl_unc_path(loc.distro, path);
  return std::string(path);
}

std::string location_text_key(const Location& loc) {
  switch (loc.kind) {
    case LocationKind::windows: return fmt::format("Windows path={}", loc.path);
    case LocationKind::wsl:
      // The distribution's length keeps the key unambiguous whatever it holds.
      return fmt::format("Wsl distro={}:{} path={}", loc.distro.size(), loc.distro, loc.path);
    case LocationKind::local: break;
  }
  return fmt::format("Local path={}", loc.path);
}

std::string location_key(const Location& loc) {
  switch (loc.kind) {
    case LocationKind::windows: return "windows";
    case LocationKind::wsl: return "wsl:" + loc.distro;
    case LocationKind::local: break;
  }
  return "local";
}

bool folder_missing(const Location& loc) {
  if (loc.kind != LocationKind::wsl) return !is_dir(loc.path);
  auto out = run_wsl_sh(loc.distro, "[ -d \"$1\" ] && echo y || echo n", {loc.path});
  return out && trim(*out) == "n";
}

bool folder_reachable(const Location& loc) {
  if (loc.kind != LocationKind::wsl) return is_dir(loc.path);
  return run_wsl_sh(loc.distro, "test -d \"$1\"", {loc.path}).ok();
}

namespace {

Status check_folder_reached(const Location& loc) {
  if (folder_missing(loc))
    return fail(fmt::format(
        "a pasta desta tarefa não existe mais ({}). Apague a tarefa para tirá-la da lista", loc.path));
  if (!folder_reachable(loc))
    return fail(fmt::format("não deu para acessar a pasta desta tarefa agora ({}). O WSL pode estar "
                            "parado ou iniciando: tente de novo",
                            loc.path));
  return {};
}

Status check_work_tree(const Location& loc) {
  if (!run_in_location(loc, "git", {"rev-parse", "--is-inside-work-tree"}))
    return fail(fmt::format("a pasta desta tarefa não é mais um repositório git ({})", loc.path));
  return {};
}

}  // namespace

Status check_task_folder(const Location& loc) {
  if (Status s = check_folder_reached(loc); !s) return s;
  return check_work_tree(loc);
}

Result<std::optional<std::string>> check_task_folder_branch(const Location& loc) {
  if (Status s = check_folder_reached(loc); !s) return std::move(s).take_error();
  auto out = run_in_location(loc, "git", {"rev-parse", "--is-inside-work-tree", "--abbrev-ref", "HEAD"});
  if (!out) {
    // Either no work tree, or one whose HEAD git cannot name: ask the first alone.
    if (Status s = check_work_tree(loc); !s) return std::move(s).take_error();
    return std::optional<std::string>();
  }
  size_t nl = out->find('\n');
  std::string_view branch = nl == std::string::npos ? std::string_view() : trim(std::string_view(*out).substr(nl + 1));
  if (branch.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(branch));
}

}  // namespace zenta

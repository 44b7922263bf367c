/*
 * Opens a started task's folder in VS Code or with the system's opener. Both commands first turn
 * the task's worktree into a location and stop with FOLDER_GONE if it is known to be missing. For
 * VS Code the kind of location then picks the way in: a launcher on this machine, one inside the
 * WSL distribution, or the Windows program.
 */
#include "apps/desktop/lib/cmd_open.h"

#include "apps/desktop/lib/commands.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/process.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/exec/shell.h"

namespace zenta::app {

namespace {

// The started task's folder as a location, refused with "FOLDER_GONE" when
// it is known to be gone.
Result<Location> task_folder(const Project& project, const Task& task) {
  Location folder = location_with_path(project.location, task.worktree);
  if (folder_missing(folder)) return fail("FOLDER_GONE");
  return folder;
}

Status open_vscode_local(const Location& folder) {
  for (const char* launcher : kVscodeLaunchers) {
    zenta::Command cmd;
    cmd.program = launcher;
    cmd.args = {"."};
    cmd.cwd = folder.path;
    launch_env(cmd);
    Status st = run_vscode(std::move(cmd));
    // Only "not found" moves on to the next launcher. A success or any other failure is final, so
    // a launcher that exists but fails is reported and not hidden by a later one.
    if (st || !is_not_found(st.error())) return st;
  }
  zenta::Command info;
  info.program = "flatpak";
  info.args = {"info", "com.visualstudio.code"};
  launch_env(info);
  auto r = run_collect(std::move(info));
  // Asked before the detached run below, so a missing flatpak or a missing application is reported
  // as VSCODE_MISSING.
  if (!r || !r->status.success()) return fail("VSCODE_MISSING");
  zenta::Command run;
  run.program = "flatpak";
  // Takes the full path, since this command sets no cwd for a "." to refer to.
  run.args = {"run", "com.visualstudio.code", folder.path};
  launch_env(run);
  return spawn_detached(std::move(run));
}

// Tries the distribution's own code command first, then the Windows program attached to the
// distribution: for one named Ubuntu the argument is "wsl+Ubuntu".
Status open_vscode_wsl(const Location& folder) {
  auto inside = run_in_location(folder, "code", {"."});
  if (inside) return {};
  if (auto win = vscode_windows_path()) {
    zenta::Command cmd;
    cmd.program = *win;
    cmd.args = {"--remote", "wsl+" + folder.distro, folder.path};
    return run_vscode(std::move(cmd));
  }
  // Chooses the error once both ways are out: VSCODE_MISSING if the check for code fails, else the
  // error of the first attempt, which is why `inside` is kept.
  if (!run_wsl_sh(folder.distro, "command -v code")) return fail("VSCODE_MISSING");
  return std::move(inside).take_error();
}

}  // namespace

Status open_vscode(const Project& project, const Task& task) {
  auto t = task_folder(project, task);
  if (!t) return std::move(t).take_error();
  const Location& folder = *t;
  switch (folder.kind) {
    case LocationKind::local: return open_vscode_local(folder);
    case LocationKind::wsl: return open_vscode_wsl(folder);
    // Leaves the switch for the code below, which hands the folder path straight to the Windows
    // program.
    case LocationKind::windows: break;
  }
  auto win = vscode_windows_path();
  if (!win) return fail("VSCODE_MISSING");
  zenta::Command cmd;
  cmd.program = *win;
  cmd.args = {folder.path};
  return run_vscode(std::move(cmd));
}

Status open_folder(const Project& project, const Task& task) {
  auto t = task_folder(project, task);
  if (!t) return std::move(t).take_error();
  // Checked by the opener: only a path that exists is handed to it.
  return open_with_system(host_path(*t, t->path));
}

void open_commands(CommandList& l) {
  struct Open {
    std::string task_id;
  };
  l.add("open_vscode", Runs::task, kApp, keys(key("taskId", &Open::task_id)), started_task(&Open::task_id),
        [](Env&, const Open&, const Project& p, const Task& t) { return null_or(open_vscode(p, t)); });
  l.add("open_folder", Runs::task, kApp, keys(key("taskId", &Open::task_id)), started_task(&Open::task_id),
        [](Env&, const Open&, const Project& p, const Task& t) { return null_or(open_folder(p, t)); });
}

}  // namespace zenta::app

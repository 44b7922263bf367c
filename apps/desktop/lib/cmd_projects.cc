/*
 * Turns a typed folder into a stored project, and removes a project with what depends on it.
 * Adding first makes the path absolute, then inspects the folder with git to decide which kind of
 * project it is, and only then enters change_state to store it. Removing is a single state change,
 * in which tasks go before links because the links are judged by the tasks that are left.
 */
#include "apps/desktop/lib/cmd_projects.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/state_change.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta::app {

namespace {

// Used for a repository that was already there and for one just initialised: both report "HEAD" as
// the base branch when no branch is checked out.
constexpr const char* kDetachedProject =
    "este repositório não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e adicione de "
    "novo";

}  // namespace

Result<std::string> project_path_from(std::string_view typed) {
  std::string path(trim(typed));
  // Nothing typed is no folder: taken as "/" it would add the whole disk.
  if (path.empty()) return fail("informe a pasta do projeto");
  // Only the user's own home is expanded. "~/site" keeps its slash and becomes the home folder
  // plus "/site", while "~other" is handled below as a relative name.
  if (path == "~" || path.starts_with("~/")) {
    auto home = home_dir();
    if (!home) return std::move(home).take_error();
    path = *home + path.substr(1);
  }
  // Resolved now, against the folder the program runs in, not later
  // against whatever folder a later run was started from.
  if (path.front() != '/') {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return fail(os_error_text(ec.value()));
    // Dots are resolved in the text alone, without following symbolic links: "../site" typed in
    // /work/app becomes /work/site.
    path = (cwd / path).lexically_normal().string();
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Result<std::string> add_project(App& app, std::string_view path_arg, const std::optional<std::string>& mode) {
  auto typed = project_path_from(path_arg);
  if (!typed) return std::move(typed).take_error();
  const std::string& path = *typed;
  Location loc = Location::local(path);

  std::error_code ec;
  // With an error code passed, a path that cannot be examined counts as no folder and nothing is
  // thrown.
  if (!std::filesystem::is_directory(path, ec)) return fail("pasta não encontrada");

  Project project;
  project.git = false;
  bool made_git = false;
  auto info = git_repo_info(loc);
  // A repository without a commit does not count as one here and goes on to the mode branches, so
  // "init" can also be asked for a folder that already has .git.
  if (info && has_commit(loc)) {
    if (info->base_branch == "HEAD") return fail(kDetachedProject);
    // The top level is stored, not the typed folder: /work/app/src inside a repository at
    // /work/app adds /work/app.
    project.location = location_with_path(loc, info->top_level);
    project.base_branch = info->base_branch;
    project.git = true;
  } else if (!mode) {
    auto found = list_sub_repos(loc);
    // A code and not a sentence, unlike the other errors here. It is also the answer to an unknown
    // mode.
    if (!found || found->empty()) return fail("NOT_GIT");
    project.location = loc;
    for (const FoundRepo& r : *found) project.repos.push_back(SubRepo{r.dir, r.branch});
  } else if (*mode == "init") {
    // The repository is made only when the project can be saved: the state
    // is saved unchanged first (a full or read-only disk says so now), and a
    // repository this call made goes again when the save fails after all.
    if (auto st = apply_change(app, [](Change&) -> Status { return {}; }); !st) return std::move(st).take_error();
    // Has to be read before git_init_repo, after which .git exists either way. A repository that
    // was there before must never be deleted by the undo below.
    made_git = !std::filesystem::exists(std::filesystem::path(path) / ".git", ec);
    if (auto made = git_init_repo(loc); !made) return std::move(made).take_error();
    auto again = git_repo_info(loc);
    if (!again) return std::move(again).take_error();
    if (again->base_branch == "HEAD") return fail(kDetachedProject);
    project.location = location_with_path(loc, again->top_level);
    project.base_branch = again->base_branch;
    project.git = true;
  } else if (*mode == "plain") {
    project.location = loc;
  } else {
    return fail("NOT_GIT");
  }
  project.name = path_file_name(project.location.path);
  project.id = new_uuid();
  project.board.columns = default_columns();

  return change_state(app, [&](Change& c) -> Result<std::string> {
    // Registered before the duplicate check, so that a refusal there also takes back the new
    // repository. The callback reads path by reference, which lives until add_project returns.
    if (made_git)
      c.undo([&] {
        std::error_code e;
        std::filesystem::remove_all(std::filesystem::path(path) / ".git", e);
      });
    auto& projects = c.state.projects;
    // Compares the resolved location, so two different subfolders of one repository count as the
    // same project.
    if (std::any_of(projects.begin(), projects.end(), [&](const Project& p) { return p.location == project.location; }))
      return fail("esse projeto já está na lista");
    projects.push_back(project);
    return write_project(project);
  });
}

Result<std::string> remove_project(App& app, std::string_view project_id) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    AppState& s = c.state;
    std::erase_if(s.tasks, [&](const Task& t) { return t.project_id == project_id; });
    std::erase_if(s.projects, [&](const Project& p) { return p.id == project_id; });
    // The set holds views into the ids of s.tasks, so the tasks must not change until the links
    // have been filtered.
    std::unordered_set<std::string_view> remaining;
    for (const Task& t : s.tasks) remaining.insert(t.id);
    std::erase_if(s.links, [&](const Link& l) { return !remaining.count(l.from) || !remaining.count(l.to); });
    // The pruning works from the state it is handed, not from s, which belongs to this callback.
    c.saved([&app](const AppState& now) { prune_bus_state(app, now); });
    return json_null();
  });
}

void project_commands(CommandList& l) {
  struct Add {
    std::string path;
    // Without a mode, a folder that is no repository is searched for sub-repositories; "init" and
    // "plain" skip that search.
    std::optional<std::string> distro, mode;
  };
  // `distro` is decoded and not used: every project added on this platform
  // is a local folder.
  l.add("add_project", Runs::task, kApp,
        keys(key("path", &Add::path), key("distro", &Add::distro), key("mode", &Add::mode)),
        [](Env& env, const Add& a) { return add_project(*env.app, a.path, a.mode); });

  struct Remove {
    std::string project_id;
  };
  l.add("remove_project", Runs::task, kApp, keys(key("projectId", &Remove::project_id)),
        [](Env& env, const Remove& a) { return remove_project(*env.app, a.project_id); });
}

}  // namespace zenta::app

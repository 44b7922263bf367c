#include "apps/desktop/lib/cmd_projects.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "apps/desktop/bus/bus.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta::app {

namespace {

constexpr const char* kDetachedProject =
    "este repositório não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e adicione de "
    "novo";

}  // namespace

Result<std::string> add_project(App& app, std::string_view path_arg, const std::optional<std::string>& mode) {
  std::string path(trim(path_arg));
  if (path.starts_with("~")) {
    auto home = home_dir();
    if (!home) return std::move(home).take_error();
    path = *home + path.substr(1);
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";
  Location loc = Location::local(path);

  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return fail("pasta não encontrada");

  Project project;
  project.git = false;
  auto info = git_repo_info(loc);
  if (info && has_commit(loc)) {
    if (info->base_branch == "HEAD") return fail(kDetachedProject);
    project.location = location_with_path(loc, info->top_level);
    project.base_branch = info->base_branch;
    project.git = true;
  } else if (!mode) {
    auto found = list_sub_repos(loc);
    if (!found || found->empty()) return fail("NOT_GIT");
    project.location = loc;
    for (const FoundRepo& r : *found) project.repos.push_back(SubRepo{r.dir, r.branch});
  } else if (*mode == "init") {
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

  auto s = app.state.lock();
  if (std::any_of(s->projects.begin(), s->projects.end(),
                  [&](const Project& p) { return p.location == project.location; }))
    return fail("esse projeto já está na lista");
  s->projects.push_back(project);
  if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
  return write_project(project);
}

Result<std::string> remove_project(App& app, std::string_view project_id) {
  auto s = app.state.lock();
  std::erase_if(s->tasks, [&](const Task& t) { return t.project_id == project_id; });
  std::erase_if(s->projects, [&](const Project& p) { return p.id == project_id; });
  std::unordered_set<std::string_view> remaining;
  for (const Task& t : s->tasks) remaining.insert(t.id);
  std::erase_if(s->links, [&](const Link& l) { return !remaining.count(l.from) || !remaining.count(l.to); });
  if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
  prune_bus_state(app, *s);
  return json_null();
}

Result<std::string> cmd_add_project(Env& env) {
  // `distro` is read by the dispatcher and not used: every project added on
  // this platform is a local folder.
  return add_project(*env.app, env.args.text("path"), env.args.opt_text("mode"));
}

Result<std::string> cmd_remove_project(Env& env) { return remove_project(*env.app, env.args.text("projectId")); }

}  // namespace zenta::app

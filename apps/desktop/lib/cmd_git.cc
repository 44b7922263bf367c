/*
 * Answers the page's git questions about tasks and projects, and keeps a project's stored
 * repository data in step with the disk. For a task, task_repo_set first decides between one
 * repository, several sub-repositories or none, and the changes and diff queries follow that
 * choice. Each of the two starts by registering a cancel token under the task's id. The refresh
 * commands look at the disk without the state lock and enter change_state once there is something
 * to store, finding the project again by id there.
 */
#include "apps/desktop/lib/cmd_git.h"

#include <algorithm>

#include <fmt/format.h>

#include "apps/desktop/lib/cmd_tasks.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/state_change.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/git/new_file.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/tasks/sync.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

// The list keeps the order of task_repo_places; results are later matched to it by index.
std::vector<TaskRepo> task_repositories(const Project& project, const Task& task) {
  std::vector<TaskRepo> out;
  for (RepoPlace& p : task_repo_places(project, task))
    out.push_back(TaskRepo{std::move(p.dir), std::move(p.task_place.path), std::move(p.base_branch)});
  return out;
}

// Sub-repositories are tested first and win over project.git. With neither, the kind keeps its
// default, and the callers answer with no files or an empty diff.
TaskRepoSet task_repo_set(const Project& project, const Task& task) {
  TaskRepoSet set;
  if (works_in_sub_repos(project, task)) {
    set.kind = TaskRepoSet::subs;
    set.repos = task_repositories(project, task);
  } else if (project.git) {
    set.kind = TaskRepoSet::one;
    set.single = location_with_path(project.location, task.worktree);
  }
  return set;
}

namespace {

// The changes of each sub-repository: natively one after another, in WSL
// all in one helper batch under the query's token.
std::vector<Result<std::vector<FileChange>>> sub_repo_changes(const Location& where,
                                                              const std::vector<TaskRepo>& repos,
                                                              const CancelTokenPtr& token) {
  // One result per repository, in the order of `repos`: the caller pairs results[i] with repos[i],
  // so a failed one must still take its place.
  std::vector<Result<std::vector<FileChange>>> out;
  if (where.kind != LocationKind::wsl) {
    for (const TaskRepo& r : repos)
      out.push_back(repo_changes(location_with_path(where, r.folder), r.base_branch, token));
    return out;
  }
  std::vector<HelperRequest> requests;
  // Maps each request back to its repository, since refused refs send none. With three
  // repositories and the second refused, `sent` is {0, 2}, and answers[1] belongs in out[2].
  std::vector<size_t> sent;
  for (size_t i = 0; i < repos.size(); i++) {
    // The base branch is checked before it goes into a request. A bad one costs its own repository
    // an error and leaves the batch intact.
    if (Status ok = check_ref(repos[i].base_branch); !ok) {
      out.emplace_back(fail(ok.error()));
      continue;
    }
    // A placeholder that holds the slot until the batch's answer replaces it.
    out.push_back(std::vector<FileChange>());
    requests.push_back(HelperRequest{HelperVerb::changes, {repos[i].folder, repos[i].base_branch}});
    sent.push_back(i);
  }
  // With all refs refused, or no repositories, the helper is not contacted.
  if (requests.empty()) return out;
  auto answers = helper_batch(*git_helper_for(where.distro), requests, token);
  for (size_t k = 0; k < sent.size(); k++) out[sent[k]] = changes_from_answer(answers[k], repos[sent[k]].folder);
  return out;
}

}  // namespace

// A single repository's error fails the whole query. With sub-repositories, the files of those
// that worked are returned and the others are named in "failed".
Result<std::string> task_changes_blocking(QueryRegistry& queries, const Project& project, const Task& task) {
  // Begun before any git work, so that an older query this one replaces can stop early.
  CancelTokenPtr token = begin_query(queries, task.id);
  TaskRepoSet set = task_repo_set(project, task);

  std::vector<FileChange> files;
  std::string failed;
  if (set.kind == TaskRepoSet::one) {
    auto r = repo_changes(set.single, project.base_branch, token);
    if (!r) return std::move(r).take_error();
    files = std::move(*r);
  } else if (set.kind == TaskRepoSet::subs) {
    auto results = sub_repo_changes(project.location, set.repos, token);
    size_t failures = 0;
    std::optional<std::string> first;
    for (size_t i = 0; i < results.size(); i++) {
      auto& r = results[i];
      if (r) {
        for (FileChange& c : *r) {
          // Paths are relative to their own repository; `repo` tells two files of the same name
          // apart.
          c.repo = set.repos[i].dir;
          files.push_back(std::move(c));
        }
        continue;
      }
      // Joins the errors as "api: reason; web: reason", with the separator from the second failure
      // on.
      if (failures++ > 0) failed += "; ";
      failed += fmt::format("{}: {}", set.repos[i].dir, r.error());
      if (!first) first = r.error();
    }
    // If nothing worked, the call fails with the first reason. The first test keeps an empty list,
    // where 0 equals 0, from counting as a failure.
    if (failures > 0 && failures == results.size()) return fail(*first);
  }

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("files");
  w.begin_array();
  for (const FileChange& c : files) write_file_change(w, c);
  w.end_array();
  w.key("failed");
  failed.empty() ? w.null() : w.string(failed);
  w.end_object();
  return out;
}

// Both shapes are turned into one list for repo_diff. A single repository becomes an entry with an
// empty dir, and sub-repositories keep theirs.
Result<std::string> task_diff_blocking(QueryRegistry& queries, const Project& project, const Task& task) {
  CancelTokenPtr token = begin_query(queries, task.id);
  TaskRepoSet set = task_repo_set(project, task);

  Location where = project.location;
  std::vector<TaskRepo> repos;
  if (set.kind == TaskRepoSet::subs) {
    repos = std::move(set.repos);
  } else if (set.kind == TaskRepoSet::one) {
    where = set.single;
    repos.push_back(TaskRepo{"", set.single.path, project.base_branch});
  } else {
    return json_text("");
  }
  auto diff = repo_diff(where, repos, token);
  if (!diff) return std::move(diff).take_error();
  return json_text(*diff);
}

// `path` is relative to the repository, and `name` is what the diff shows: path "src/a.ts" in repo
// "api" is read from that repository's folder and shown as "api/src/a.ts".
Result<std::string> task_new_file(const Project& project, const Task& task, std::string_view path,
                                  const std::optional<std::string>& repo) {
  // The path comes from the page, so its parts are checked before a file name is built from it.
  if (auto parts = new_file_components(path); !parts) return std::move(parts).take_error();

  Location folder = location_with_path(project.location, task.worktree);
  std::string name(path);
  if (repo) {
    auto places = task_repo_places(project, task);
    // The repository has to be one of the task's own; the page's text is matched against that list
    // and not joined to a path.
    auto it = std::find_if(places.begin(), places.end(), [&](const RepoPlace& p) { return p.dir == *repo; });
    if (it == places.end()) return fail("repositório não encontrado");
    folder = it->task_place;
    name = *repo + "/" + name;
  }
  auto diff = new_file_diff(host_path(folder, folder.path), path, name);
  if (!diff) return std::move(diff).take_error();
  return json_text(*diff);
}

std::vector<std::string> branch_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : split_git_lines(text)) {
    line = trim(line);
    // Git lists a detached head in parentheses, as in "(HEAD detached at 1a2b3c4)"; that is no
    // branch to choose.
    if (line.empty() || line.starts_with('(')) continue;
    out.emplace_back(line);
  }
  return out;
}

Result<std::vector<std::string>> list_branches_blocking(const Project& project) {
  const Location& loc = project.location;
  // Both ways give text with one branch per line, so branch_lines serves for either.
  auto out = loc.kind == LocationKind::wsl
                 ? helper_query(loc.distro, HelperRequest{HelperVerb::branches, {loc.path}})
                 : run_in_location(loc, "git", {"branch", "--sort=-committerdate", "--format=%(refname:short)"});
  if (!out) return std::move(out).take_error();
  return branch_lines(*out);
}

// Check and stamp happen under one lock, so two calls at the same moment cannot both pass. Time is
// cut to whole seconds: 19.9 s counts as 19 and is refused, 20 s passes. A refused call leaves the
// old stamp, so repeated calls do not push the next refresh back.
bool RefreshThrottle::begin(const std::string& id, Clock::time_point now) {
  std::lock_guard g(mu_);
  auto it = last_.find(id);
  if (it != last_.end() && std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count() < 20)
    return false;
  last_[id] = now;
  return true;
}

// A repository already known keeps its stored entry, even if the disk now shows another branch;
// just new ones take the branch found. Known ones that were neither found nor confirmed in
// `still_there` drop out.
std::vector<SubRepo> merge_sub_repos(const std::vector<SubRepo>& known, const std::vector<FoundRepo>& found,
                                     const std::vector<std::string>& still_there) {
  auto known_entry = [&](std::string_view dir) -> const SubRepo* {
    for (const SubRepo& s : known)
      if (s.dir == dir) return &s;
    return nullptr;
  };
  std::vector<SubRepo> out;
  for (const FoundRepo& f : found) {
    const SubRepo* k = known_entry(f.dir);
    out.push_back(k ? *k : SubRepo{f.dir, f.branch});
  }
  for (const std::string& dir : still_there)
    if (const SubRepo* k = known_entry(dir)) out.push_back(*k);
  // A fixed order lets the caller compare the result with the stored list by ==.
  sort_by_dir(out);
  return out;
}

// An empty optional means there is nothing new to tell: called too soon, listing failed, no
// difference, or project gone. An error can come just from the state change.
Result<std::optional<Project>> refresh_sub_repos(App& app, const Project& project,
                                                 RefreshThrottle::Clock::time_point now) {
  // The stamp is set before the listing, so a failed listing also waits out the interval.
  if (!app.refresh_throttle.begin(project.id, now)) return std::optional<Project>();
  auto found = list_sub_repos(project.location);
  if (!found) return std::optional<Project>();

  // The listing alone does not remove a repository: each known one it missed is looked for by its
  // path first.
  std::vector<std::string> missed;
  for (const SubRepo& s : project.repos) {
    bool seen = std::any_of(found->begin(), found->end(), [&](const FoundRepo& f) { return f.dir == s.dir; });
    if (!seen) missed.push_back(s.dir);
  }
  std::vector<std::string> still_there;
  if (!missed.empty()) still_there = existing_sub_repos(project.location, missed);
  std::vector<SubRepo> repos = merge_sub_repos(project.repos, *found, still_there);
  // Leaving here avoids a save and an event when the disk matches the state.
  if (repos == project.repos) return std::optional<Project>();

  return change_state(app, [&](Change& c) -> Result<std::optional<Project>> {
    auto& projects = c.state.projects;
    // The project passed in is a copy from before the disk work; it may have been removed since,
    // and then nothing is saved.
    auto it = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == project.id; });
    if (it == projects.end()) {
      c.unchanged();
      return std::optional<Project>();
    }
    it->repos = std::move(repos);
    return std::optional<Project>(*it);
  });
}

bool same_folder(std::string_view a, std::string_view b) { return normalise_path(a) == normalise_path(b); }

namespace {

std::string project_reply(const Project& p, const std::vector<Task>& tasks) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("project");
  write_project(w, p);
  write_tasks_field(w, tasks);
  w.end_object();
  return out;
}

// The task list is empty because a change of sub-repositories alters no task here.
Result<std::string> sub_repo_reply(App& app, const Project& project) {
  auto r = refresh_sub_repos(app, project);
  if (!r) return std::move(r).take_error();
  if (!*r) return json_null();
  return project_reply(**r, {});
}

// A project known as git needs no check. One with stored sub-repositories refreshes those, and a
// plain folder is first tested for having become a repository itself.
Result<std::string> project_refresh_git(App& app, const Project& project) {
  if (project.git) return json_null();
  if (!project.repos.empty()) return sub_repo_reply(app, project);

  auto info = git_repo_info(project.location);
  // The top level must be the project's own folder: a folder inside a larger repository reports
  // that one's top. A repository without a commit, or with plain "HEAD" in place of a branch name,
  // offers no base branch to work from yet.
  if (!info || !same_folder(info->top_level, project.location.path) || !has_commit(project.location) ||
      info->base_branch == "HEAD")
    return sub_repo_reply(app, project);

  // The plain folder has become a repository of its own: tasks that work
  // right in it now work in a git project.
  return change_state(app, [&](Change& c) -> Result<std::string> {
    auto& projects = c.state.projects;
    auto it = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == project.id; });
    if (it == projects.end()) {
      c.unchanged();
      return json_null();
    }
    it->git = true;
    it->base_branch = info->base_branch;
    std::vector<Task> changed;
    for (Task& t : c.state.tasks) {
      // Just started tasks whose folder is the project's own are switched; drafts and tasks with
      // other folders stay as they are.
      if (t.project_id != it->id || t.draft || t.worktree != it->location.path) continue;
      t.in_project = true;
      t.branch = info->base_branch;
      changed.push_back(t);
    }
    // The changed tasks go out in the same reply as the project, so the page can update both
    // together.
    return project_reply(*it, changed);
  });
}

}  // namespace

void git_commands(CommandList& l) {
  struct TaskId {
    std::string task_id;
  };
  const auto task_id = keys(key("taskId", &TaskId::task_id));
  l.add("task_changes", Runs::pool, kApp, task_id, started_task(&TaskId::task_id),
        [](Env& env, const TaskId&, const Project& p, const Task& t) {
          // Changes and diff use separate registries, so asking for a task's diff does not cancel
          // its running list of changes.
          return task_changes_blocking((*env.app).changes_query, p, t);
        });
  l.add("task_diff", Runs::pool, kApp, task_id, started_task(&TaskId::task_id),
        [](Env& env, const TaskId&, const Project& p, const Task& t) {
          return task_diff_blocking((*env.app).diff_query, p, t);
        });

  struct NewFile {
    std::string task_id, path;
    std::optional<std::string> repo;
  };
  l.add("task_new_file", Runs::task, kApp,
        keys(key("taskId", &NewFile::task_id), key("path", &NewFile::path), key("repo", &NewFile::repo)),
        started_task(&NewFile::task_id),
        [](Env&, const NewFile& a, const Project& p, const Task& t) { return task_new_file(p, t, a.path, a.repo); });

  struct ProjectId {
    std::string project_id;
  };
  const auto project_id = keys(key("projectId", &ProjectId::project_id));
  l.add("list_branches", Runs::pool, kApp, project_id, project(&ProjectId::project_id),
        [](Env&, const ProjectId&, const Project& p) -> Result<std::string> {
          auto r = list_branches_blocking(p);
          if (!r) return std::move(r).take_error();
          std::string out;
          json::Writer w(out);
          w.begin_array();
          for (const auto& b : *r) w.string(b);
          w.end_array();
          return out;
        });
  l.add("current_branch", Runs::task, kApp, project_id, project(&ProjectId::project_id),
        [](Env&, const ProjectId&, const Project& p) -> Result<std::string> {
          auto b = require_current_branch(p.location);
          if (!b) return std::move(b).take_error();
          return json_text(*b);
        });
  l.add("project_refresh_git", Runs::task, kApp, project_id, project(&ProjectId::project_id),
        [](Env& env, const ProjectId&, const Project& p) { return project_refresh_git(*env.app, p); });
}

}  // namespace zenta::app

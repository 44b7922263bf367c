/*
 * Goes through the tasks root of each local project and compares its folders with the folders and
 * branches the saved tasks hold. For a folder no task owns, every repository of the project is
 * examined first, and a single reason to keep it leaves the whole folder as it was. Only then are
 * worktrees, folder and branches removed, in an order git accepts. Both outcomes add a line to the
 * same list of notes.
 */
#include "zenta-core/tasks/leftovers.h"

#include <map>
#include <optional>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

Result<std::string> git(const Location& loc, std::vector<std::string> args) {
  return run_in_location(loc, "git", std::move(args));
}

// One repository of a task folder: where its worktree would be.
struct Place {
  // `repo` and `base` hold for the whole project, while `worktree` is filled in again for each
  // folder examined.
  Location repo;
  std::string worktree;
  std::string base;
};

// A task's worktree is either the task folder or one level below it: a worktree "/r/fix-login/app"
// owns "/r/fix-login". Paths are compared as written, without normalising.
bool owned_by_a_task(const AppState& state, std::string_view task_dir) {
  for (const Task& t : state.tasks)
    if (!t.worktree.empty() && (t.worktree == task_dir || path_parent(t.worktree) == task_dir)) return true;
  return false;
}

// Only tasks of the same project count, since an equal branch name in another project is a
// different branch.
bool branch_of_a_task(const AppState& state, const Project& project, std::string_view branch) {
  for (const Task& t : state.tasks)
    if (t.project_id == project.id && t.branch == branch) return true;
  return false;
}

// Why the leftover of one repository must stay, or nothing.
std::optional<std::string> work_in(const Place& p, bool registered, const std::optional<std::string>& branch) {
  Location here = location_with_path(p.repo, p.worktree);
  // A registered worktree whose folder is gone has no files to lose, so only its branch is
  // examined.
  if (registered && !folder_missing(here)) {
    // Porcelain status prints nothing for an unchanged tree and also lists untracked files, so any
    // output means work. A failed status keeps the folder too.
    auto changes = git(here, {"status", "--porcelain"});
    if (!changes) return fmt::format("its changes cannot be read ({})", changes.error());
    if (!trim(*changes).empty()) return std::string("it has changed or new files");
  }
  if (branch) {
    // Without a readable base there is nothing to count against, so doubt keeps the branch.
    if (!check_ref(p.base) || !resolve_commit(p.repo, p.base))
      return fmt::format("its base {} cannot be read to tell whether {} holds work", p.base, *branch);
    // Counts commits the branch has and the base lacks, as in "main..zenta/fix-login". The output
    // ends in a newline, hence the trim before comparing with "0".
    auto ahead = git(p.repo, {"rev-list", "--count", p.base + ".." + *branch});
    if (!ahead) return fmt::format("the commits of {} cannot be read ({})", *branch, ahead.error());
    if (trim(*ahead) != "0") return fmt::format("its branch {} has commits of its own", *branch);
  }
  return std::nullopt;
}

void clean_project(const AppState& state, const Project& project, std::vector<std::string>& notes) {
  const Location& loc = project.location;
  if (loc.kind != LocationKind::local) return;
  std::string slug = project_slug(state.projects, project);
  auto root = tasks_root(loc, slug);
  if (!root) return;
  auto dir = open_folder_tail(*root, 0);
  if (!dir) return;
  auto entries = list_folder(dir->get());
  if (!entries) return;
  std::string folder_name = project_folder_name(project, slug);

  std::vector<Place> places;
  if (project.git) {
    places.push_back({loc, {}, project.base_branch});
  } else {
    // Same order as `project.repos`, because the loop below uses one index for both.
    for (const SubRepo& r : project.repos) places.push_back({project_sub_place(project, r.dir), {}, r.base_branch});
  }
  if (places.empty()) return;
  std::vector<std::map<std::string, std::string>> registered;
  // The worktrees are listed once, at the first folder without an owner, so a project without
  // leftovers starts no git for this.
  bool listed = false;

  for (const FolderEntry& e : *entries) {
    // A link in the root is nobody's task folder, and is never followed.
    if (e.kind != FileKind::folder) continue;
    std::string task_dir = join_location_path(loc, *root, e.name);
    if (owned_by_a_task(state, task_dir)) continue;
    if (!listed) {
      for (const Place& p : places) registered.push_back(registered_worktrees(p.repo));
      listed = true;
    }
    std::string folder = join_location_path(loc, task_dir, folder_name);
    std::optional<std::string> why;

    auto inner = open_folder_tail(task_dir, 0);
    if (inner) {
      if (auto in = list_folder(inner->get()))
        for (const FolderEntry& f : *in)
          if (f.name != folder_name) why = "it holds other files";
    }
    std::string branch = "zenta/" + e.name;
    std::vector<bool> is_worktree(places.size());
    std::vector<std::optional<std::string>> branches(places.size());
    for (size_t i = 0; i < places.size() && !why; i++) {
      Place& p = places[i];
      p.worktree = project.git ? folder : join_location_path(loc, folder, project.repos[i].dir);
      auto wt = registered[i].find(p.worktree);
      is_worktree[i] = wt != registered[i].end();
      // The branch goes with the folder only when it is the one this name
      // makes and no task works on it.
      if ((!is_worktree[i] || wt->second == branch) && !branch_of_a_task(state, project, branch) &&
          branch_exists(p.repo, branch))
        branches[i] = branch;
      if (!is_worktree[i] && project.git) {
        // A creation cut short before its worktree leaves the folder empty.
        if (auto f = open_folder_tail(folder, 0)) {
          auto any = list_folder(f->get());
          // A folder that cannot be listed is treated like one with content and stays.
          if (!any || !any->empty()) why = "it is not a worktree of the project";
        }
      }
      if (!why) why = work_in(p, is_worktree[i], branches[i]);
    }
    if (why) {
      notes.push_back(fmt::format("left {}: {}", task_dir, *why));
      continue;
    }
    // Nothing has been changed up to here. Worktrees go before the folder, and the prune drops
    // registrations whose folder is gone; the branch comes last because git refuses to delete one
    // that is checked out in a worktree.
    for (size_t i = 0; i < places.size(); i++) {
      if (is_worktree[i]) (void)git_worktree_remove(places[i].repo, places[i].worktree);
    }
    remove_task_dir(loc, task_dir);
    for (size_t i = 0; i < places.size(); i++) {
      (void)git(places[i].repo, {"worktree", "prune"});
      // -D skips git's own merge check; work_in has already found no commits beyond the base.
      if (branches[i]) (void)git(places[i].repo, {"branch", "-D", *branches[i]});
    }
    notes.push_back(fmt::format("removed {}, left by a task creation that did not finish", task_dir));
  }
}

}  // namespace

std::vector<std::string> clean_creation_leftovers(const AppState& state) {
  std::vector<std::string> notes;
  for (const Project& p : state.projects) clean_project(state, p, notes);
  return notes;
}

}  // namespace zenta

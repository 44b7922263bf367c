/*
 * Works out, for one project's tasks, how many base commits their branches lack and which waits on
 * another task are over. project_and_tasks copies the input out of the state, and
 * check_base_status reads only that copy and asks git, changing no state. Its BaseStatus can then
 * go to end_waits, which clears the ended waits in the live AppState and saves it, and to
 * base_status_json for the JSON form. Ended waits fall into three lists: drafts that are ready,
 * started tasks to be told, and waits stopped because the awaited task is gone.
 */
#include "zenta-core/tasks/base_status.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "zenta-core/git/behind.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/folders.h"

namespace zenta {

namespace {

using BehindMap = std::unordered_map<std::string, uint32_t>;

// Only a branch with commits of its own counts: one the base simply moved
// past has nothing to bring in yet.
const AheadBehind* moved_apart(const BranchCounts& counts, const std::string& branch) {
  auto it = counts.find(branch);
  // With ahead 2 and behind 3 the entry is returned; with ahead 0 and behind 3 it is null. The
  // pointer leads into counts, so it is good only while the caller keeps that map.
  if (it == counts.end() || it->second.ahead == 0 || it->second.behind == 0) return nullptr;
  return &it->second;
}

// Counts come back by branch name and are handed out by task id, so two tasks on the same branch
// get the same number.
BehindMap repo_behind(const Project& project, const std::vector<Task>& tasks) {
  BehindMap behind;
  std::vector<const Task*> own;
  BehindQuery q{project.base_branch, {}, project.location};
  for (const Task& t : tasks)
    if (has_own_branch(t, project.base_branch)) {
      own.push_back(&t);
      q.branches.push_back(t.branch);
    }
  if (own.empty()) return behind;
  BranchCounts counts = behind_counts({q}).at(0);
  for (const Task* t : own)
    if (const AheadBehind* c = moved_apart(counts, t->branch)) behind[t->id] = c->behind;
  return behind;
}

bool holds(const Task& t, const SubRepo& pair) {
  return std::any_of(t.repos.begin(), t.repos.end(), [&](const SubRepo& r) { return r == pair; });
}

// Every (dir, base) pair of the tasks' sub-repositories is counted once,
// however many tasks share it.
BehindMap sub_repo_behind(const Project& project, const std::vector<Task>& tasks) {
  std::vector<const Task*> candidates;
  std::vector<SubRepo> pairs;
  for (const Task& t : tasks) {
    if (t.draft || t.in_project || t.repos.empty()) continue;
    candidates.push_back(&t);
    pairs.insert(pairs.end(), t.repos.begin(), t.repos.end());
  }
  auto key = [](const SubRepo& r) { return std::tie(r.dir, r.base_branch); };
  std::sort(pairs.begin(), pairs.end(), [&](const SubRepo& a, const SubRepo& b) { return key(a) < key(b); });
  // unique drops only neighbouring duplicates, hence the sort on both fields first: (api, main),
  // (web, main), (api, main) becomes two pairs.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  // counts[i] is later read as the answer for pairs[i], so each pair must push exactly one query,
  // in the same order.
  std::vector<BehindQuery> queries;
  for (const SubRepo& pair : pairs) {
    BehindQuery q{pair.base_branch, {}, project_sub_place(project, pair.dir)};
    for (const Task* t : candidates)
      if (holds(*t, pair)) q.branches.push_back(t->branch);
    queries.push_back(std::move(q));
  }
  std::vector<BranchCounts> counts = behind_counts(queries);

  // A task's number is the sum over its sub-repositories, starting from the zero a new map entry
  // gets: 3 behind in one and 2 in another gives 5, but only 3 if its branch has no commits of its
  // own in the second.
  BehindMap behind;
  for (size_t i = 0; i < pairs.size(); i++) {
    if (counts[i].empty()) continue;
    for (const Task* t : candidates)
      if (holds(*t, pairs[i]))
        if (const AheadBehind* c = moved_apart(counts[i], t->branch)) behind[t->id] += c->behind;
  }
  return behind;
}

const Task* task_by_id(const std::vector<Task>& tasks, std::string_view id) {
  for (const Task& t : tasks)
    if (t.id == id) return &t;
  return nullptr;
}

// Whether the awaited task's work reached the base after the wait began:
// its branch is in the base now but was not in the base recorded then; or
// its pull request was merged and the base has moved since.
bool arrived(const Project& project, const Task& awaited, const After& after) {
  const Location& loc = project.location;
  // A new branch without commits already lies in the recorded base, so being in the base now
  // proves nothing alone. An answer other than a clear yes and a clear no leaves the wait running.
  bool in_base = is_ancestor(loc, awaited.branch, project.base_branch) == AncestorAnswer::yes &&
                 is_ancestor(loc, awaited.branch, after.base) == AncestorAnswer::no;
  // A squash or rebase merge leaves the branch's own commits out of the base, so ancestry misses
  // it. The base must still have moved, or there would be nothing new to merge.
  if (awaited.pr && awaited.pr->state == PrState::merged)
    if (auto now = resolve_commit(loc, project.base_branch); now && *now != after.base) return true;
  return in_base;
}

void check_waits(const Project& project, const std::vector<Task>& tasks, BaseCheck& check) {
  const std::string& base = project.base_branch;
  for (const Task& w : tasks) {
    if (!w.after) continue;
    const Task* a = task_by_id(tasks, w.after->task);
    if (!a) {
      check.status.stopped.push_back(w.id);
      continue;
    }
    // Such a task has no separate branch that could arrive, so the wait simply goes on.
    if (a->draft || a->in_project || a->branch.empty() || a->branch == base) continue;
    if (!arrived(project, *a, *w.after)) continue;
    if (w.draft) {
      check.status.ready.push_back(w.id);
      continue;
    }
    const std::string& name = a->title.empty() ? a->branch : a->title;
    check.notices.push_back(MergeNotice{
        w, fmt::format("Zenta: \"{}\" was merged into {}. Run git merge {}, fix any conflicts, then continue.", name,
                       base, base)});
    check.status.told.push_back(w.id);
  }
}

bool listed(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// An unknown project fails with find_project's error; a project without tasks gives an empty list.
Result<std::pair<Project, std::vector<Task>>> project_and_tasks(const AppState& s, std::string_view project_id) {
  auto project = find_project(s, project_id);
  if (!project) return std::move(project).take_error();
  std::vector<Task> tasks;
  for (const Task& t : s.tasks)
    if (t.project_id == project_id) tasks.push_back(t);
  return std::pair{std::move(*project), std::move(tasks)};
}

bool has_own_branch(const Task& task, std::string_view base) {
  return !task.draft && !task.in_project && !task.branch.empty() && task.branch != base;
}

BaseCheck check_base_status(const Project& project, const std::vector<Task>& tasks) {
  BaseCheck check;
  if (!project.git) {
    // Waits are not looked at without a repository to compare in.
    check.status.behind = sub_repo_behind(project, tasks);
    return check;
  }
  if (project.base_branch.empty()) return check;
  check.status.behind = repo_behind(project, tasks);
  check_waits(project, tasks, check);
  return check;
}

// Expects the state lock to be held, as persist_state does. The kept pointers lead into s.tasks,
// so no task may be added or removed before the save returns.
Status end_waits(AppState& s, StateFile& file, const BaseStatus& ended) {
  std::vector<std::pair<Task*, std::optional<After>>> kept;  // what a failed save puts back
  for (Task& t : s.tasks) {
    bool told = listed(ended.told, t.id);
    if (!told && !listed(ended.ready, t.id) && !listed(ended.stopped, t.id)) continue;
    // Told waits are not kept: they stay ended in memory even when the save fails, so the same
    // notice is not raised again. Ready and stopped ones come back and can be found by the next
    // check.
    if (!told) kept.emplace_back(&t, t.after);
    t.after.reset();
  }
  Status saved = persist_state(file, s);
  if (!saved)
    for (auto& [t, after] : kept) t->after = std::move(after);
  return saved;
}

std::string base_status_json(const BaseStatus& status) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("behind");
  w.begin_object();
  // The map is unordered, so the order of the ids may vary between calls.
  for (const auto& [id, n] : status.behind) {
    w.key(id);
    w.uint(n);
  }
  w.end_object();
  write_string_list_field(w, "ready", status.ready);
  write_string_list_field(w, "told", status.told);
  write_string_list_field(w, "stopped", status.stopped);
  w.end_object();
  return out;
}

}  // namespace zenta

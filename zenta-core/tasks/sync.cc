#include "zenta-core/tasks/sync.h"

#include <fmt/format.h>

#include <vector>

#include "zenta-core/exec/paths.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/tasks/folders.h"

namespace zenta {

namespace {

constexpr const char* kTaskUncommitted =
    "a tarefa tem mudanças sem commit. Peça ao agente para fazer o commit (ou faça você) e tente de novo";
constexpr const char* kMainUncommitted = "a pasta principal tem mudanças sem commit; resolva antes de juntar";

Location task_folder(const Project& project, const Task& task) {
  return location_with_path(project.location, task.worktree);
}

// The selected places' checks, all before the first merge, so that a
// refusal in a later sub-repository leaves the earlier ones unmerged.
Status check_places(const std::vector<RepoPlace>& places, const Task& task) {
  for (const RepoPlace& p : places) {
    auto refuse = [&](std::string_view text) { return fail(fmt::format("{}: {}", p.dir, text)); };
    if (auto s = check_task_branch(p.task_place, task.branch); !s) return refuse(s.error());
    if (auto c = uncommitted_changes(p.task_place); c && *c) return refuse(kTaskUncommitted);
    auto cur = require_current_branch(p.project_place);
    std::string current = cur ? *cur : std::string();
    if (current != p.base_branch)
      return refuse(
          fmt::format("a pasta principal está na branch {}; troque para {} antes de juntar", current, p.base_branch));
    if (auto c = uncommitted_changes(p.project_place); c && *c) return refuse(kMainUncommitted);
  }
  return {};
}

}  // namespace

bool works_in_sub_repos(const Project& project, const Task& task) {
  return (!task.in_project && !task.repos.empty()) || (task.in_project && !project.git && !project.repos.empty());
}

Result<MergeOutcome> bring_base_into_task(const Project& project, const Task& task) {
  if (task.in_project) return fail("esta tarefa trabalha direto na pasta do projeto");
  if (task.repos.empty()) return merge_base_into_task(task_folder(project, task), project.base_branch);
  bool conflict = false, dirty = false;
  std::vector<std::string> merged;
  for (const RepoPlace& p : task_repo_places(project, task)) {
    auto r = merge_base_into_task(p.task_place, p.base_branch);
    if (!r) {
      std::string done = merged.empty() ? "" : fmt::format("A base já entrou em {}. ", fmt::join(merged, ", "));
      return fail(fmt::format("{}{}: {}", done, p.dir, r.error()));
    }
    switch (*r) {
      case MergeOutcome::merged: merged.push_back(p.dir); break;
      case MergeOutcome::conflict: conflict = true; break;
      case MergeOutcome::dirty: dirty = true; break;
    }
  }
  return conflict ? MergeOutcome::conflict : dirty ? MergeOutcome::dirty : MergeOutcome::merged;
}

Result<std::string> ask_sync_notice(const Project& project, const Task& task) {
  if (task.agent == Agent::shell) return fail("esta tarefa não tem agente: use \"Trazer a base\"");
  if (works_in_sub_repos(project, task)) {
    std::vector<std::string> pieces;
    for (const RepoPlace& p : task_repo_places(project, task))
      pieces.push_back(fmt::format("in {}/ run git merge {}", p.dir, p.base_branch));
    return fmt::format("Zenta: the base branches have new commits. {}; fix any conflicts, then continue.",
                       fmt::join(pieces, ", "));
  }
  return fmt::format("Zenta: {0} has new commits. Run git merge {0}, fix any conflicts, then continue.",
                     project.base_branch);
}

Result<std::string> merge_task_into_project(const Project& project, const Task& task) {
  if (task.in_project) return fail("esta tarefa trabalha direto na pasta do projeto: as mudanças já estão lá");
  if (task.repos.empty())
    return merge_task_into_main(project.location, task_folder(project, task), project.base_branch, task.branch);

  std::vector<RepoPlace> selected;
  for (RepoPlace& p : task_repo_places(project, task)) {
    auto commits = count_commits_since(p.task_place, p.base_branch);
    if (!commits)
      return fail(fmt::format("{}: não deu para comparar com a branch {} ({})", p.dir, p.base_branch, commits.error()));
    if (*commits == 0) {
      auto changes = uncommitted_changes(p.task_place);
      if (!changes) return fail(fmt::format("{}: {}", p.dir, changes.error()));
      if (!*changes) continue;
    }
    selected.push_back(std::move(p));
  }
  if (selected.empty())
    return fail("nenhum repositório tem commits desta tarefa ainda. Peça ao agente para fazer o commit e tente de novo");
  if (auto s = check_places(selected, task); !s) return std::move(s).take_error();

  std::vector<std::string> merged;
  for (const RepoPlace& p : selected) {
    auto r = merge_task_into_main(p.project_place, p.task_place, p.base_branch, task.branch);
    if (!r) {
      // Those merged before stay merged: the text says which they are.
      std::string done = merged.empty() ? "" : fmt::format("{} já foi juntado. ", fmt::join(merged, ", "));
      return fail(fmt::format("{}{}: {}", done, p.dir, r.error()));
    }
    merged.push_back(p.dir);
  }
  return fmt::format("{}", fmt::join(merged, "\n"));
}

}  // namespace zenta

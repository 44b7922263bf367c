/*
 * Merges the base into a task's folder, or a task's branch into the main folder, by running git
 * step by step. Both entry points make their checks first and return at the first refusal, because
 * the merge is the step that changes a folder. MERGE_HEAD, read through merge_in_progress, shows
 * whether a merge is stopped halfway; merge_base_into_task asks before its own merge and again
 * after a failure.
 */
#include "zenta-core/git/merge.h"

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

Result<std::string> git(const Location& loc, std::vector<std::string> args) {
  return run_in_location(loc, "git", args);
}

// MERGE_HEAD exists while a merge is unfinished, and rev-parse --verify fails when the name does
// not resolve.
bool merge_in_progress(const Location& loc) { return git(loc, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}).ok(); }

}  // namespace

const char* merge_outcome_name(MergeOutcome m) {
  switch (m) {
    case MergeOutcome::merged: return "merged";
    case MergeOutcome::conflict: return "conflict";
    case MergeOutcome::dirty: return "dirty";
  }
  // Reached only by a value outside the enumerators.
  return "merged";
}

Result<MergeOutcome> merge_base_into_task(const Location& task_folder, std::string_view base) {
  if (auto s = check_task_folder(task_folder); !s) return std::move(s).take_error();
  if (auto s = check_ref(base); !s) return std::move(s).take_error();
  // This has to come before the merge. Git would refuse to start a second one, the check after the
  // failure would find the old MERGE_HEAD, and the abort would throw away conflict resolutions
  // already made in the folder.
  if (merge_in_progress(task_folder))
    return fail(
        "a pasta da tarefa já está no meio de um merge (o agente pode estar resolvendo os conflitos). Espere "
        "terminar e tente de novo");
  // English messages: the refusal over local changes is told apart by them.
  auto merged = run_in_location_env(task_folder, "git", {"merge", "--no-edit", std::string(base)}, {{"LC_ALL", "C"}});
  if (merged) return MergeOutcome::merged;
  // No merge was open before, so a MERGE_HEAD now comes from the attempt above.
  if (merge_in_progress(task_folder)) {
    (void)git(task_folder, {"merge", "--abort"});
    return MergeOutcome::conflict;
  }
  const std::string& e = merged.error();
  if (e.find("would be overwritten") != std::string::npos || e.find("commit your changes") != std::string::npos)
    return MergeOutcome::dirty;
  return std::move(merged).take_error();
}

Result<bool> uncommitted_changes(const Location& folder) {
  auto out = git(folder, {"status", "--porcelain"});
  if (!out) return std::move(out).take_error();
  // Under git's default settings untracked files are listed too, so a single new file is enough to
  // make merge_task_into_main refuse.
  return !trim(*out).empty();
}

Result<std::string> merge_task_into_main(const Location& main, const Location& task_folder, std::string_view base,
                                         std::string_view branch) {
  if (auto s = check_task_folder(task_folder); !s) return std::move(s).take_error();
  if (auto s = check_ref(branch); !s) return std::move(s).take_error();
  if (auto s = check_ref(base); !s) return std::move(s).take_error();
  // The clean check below says something about `branch` only while that branch is checked out in
  // the task folder.
  if (auto s = check_task_branch(task_folder, branch); !s) return std::move(s).take_error();
  auto task_dirty = uncommitted_changes(task_folder);
  if (!task_dirty) return std::move(task_dirty).take_error();
  if (*task_dirty)
    return fail(
        "a tarefa tem mudanças sem commit. Peça ao agente para fazer o commit (ou faça você) e tente de novo");
  auto current = git(main, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!current) return std::move(current).take_error();
  // git merge works on whatever is checked out, so another branch here would receive the work
  // instead of `base`. A detached HEAD is reported by git as "HEAD".
  if (*current != base)
    return fail(fmt::format("a pasta principal está na branch {}; troque para {} antes de juntar", *current, base));
  auto main_dirty = uncommitted_changes(main);
  if (!main_dirty) return std::move(main_dirty).take_error();
  if (*main_dirty) return fail("a pasta principal tem mudanças sem commit; resolva antes de juntar");
  auto merged = git(main, {"merge", "--no-edit", std::string(branch)});
  // The abort below also runs when git refused before starting; with no merge open it merely
  // fails, and its result is dropped.
  if (merged) return merged;
  (void)git(main, {"merge", "--abort"});
  return fail(fmt::format(
      "não deu para juntar (provável conflito) e a pasta principal ficou como estava. Traga a {} para a branch da "
      "tarefa, resolva lá e tente de novo. ({})",
      base, merged.error()));
}

}  // namespace zenta

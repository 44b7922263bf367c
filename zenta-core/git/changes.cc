/*
 * Lists changed files and builds diffs for a task's repositories, running git directly outside WSL
 * and sending requests to the helper inside it. The native functions check folder and base, get
 * the commit to compare with from merge_base_or, and only then run git diff. The WSL routes check
 * the base themselves before sending it. repo_diff holds one result per repository in the order of
 * `repos`, because join_repo_diffs matches the two lists by index.
 */
#include "zenta-core/git/changes.h"

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/process.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/util/text.h"

namespace zenta {

Result<std::vector<FileChange>> native_repo_changes(const Location& loc, std::string_view base) {
  if (auto s = check_task_folder(loc); !s) return std::move(s).take_error();
  if (auto s = check_ref(base); !s) return std::move(s).take_error();
  std::string commit = merge_base_or(loc, base);
  // Given a single commit, git diff compares it with the working tree, so committed, staged and
  // unstaged edits are counted together. Turning core.quotepath off keeps non-ASCII path bytes
  // from being printed as octal escapes.
  auto numstat = run_in_location(loc, "git", {"-c", "core.quotepath=off", "diff", "--numstat", commit});
  if (!numstat) return std::move(numstat).take_error();
  // git diff says nothing about untracked files, so they come from status. -uall names each file
  // inside a new folder instead of the folder alone.
  auto status = run_in_location(loc, "git", {"-c", "core.quotepath=off", "status", "--porcelain=v1", "-uall"});
  if (!status) return std::move(status).take_error();
  return parse_numstat(*numstat, *status);
}

Result<std::string> native_repo_diff(const Location& loc, const TaskRepo& repo) {
  Location place = location_with_path(loc, repo.folder);
  // With dir "api" the headers read "a/api/src/x.c", which keeps equal paths of different
  // repositories apart in the joined text; an empty dir gives the usual "a/src/x.c".
  std::string prefix = repo.dir.empty() ? std::string() : repo.dir + "/";
  if (auto s = check_task_folder(place); !s) return std::move(s).take_error();
  if (auto s = check_ref(repo.base_branch); !s) return std::move(s).take_error();
  std::string commit = merge_base_or(place, repo.base_branch);
  std::vector<std::string> args{"-c", "core.quotepath=off", "diff", "--no-color", "--src-prefix=a/" + prefix,
                                "--dst-prefix=b/" + prefix, commit};
  auto out = run_collect(location_command(place, "git", args));
  if (!out) return std::move(out).take_error();
  // run_collect can succeed although git exited with an error, so the exit status is tested
  // separately; check_output is called here just to word that error.
  if (!out->status.success()) {
    auto err = check_output(*out, command_label("git", args));
    return std::move(err).take_error();
  }
  return utf8_repair(out->out);
}

std::string answer_part_text(const std::vector<std::string>& parts, size_t index) {
  return index < parts.size() ? utf8_repair(parts[index]) : std::string();
}

Result<std::vector<FileChange>> changes_from_answer(const HelperOutcome& answer, std::string_view folder) {
  // An answer without a second part reads as empty status text, so the tracked changes still come
  // through, without untracked files.
  if (const auto* parts = std::get_if<std::vector<std::string>>(&answer))
    return parse_numstat(answer_part_text(*parts, 0), answer_part_text(*parts, 1));
  return fail(helper_error_message(answer, folder));
}

Result<std::vector<FileChange>> repo_changes(const Location& loc, std::string_view base, const CancelTokenPtr& token) {
  if (loc.kind != LocationKind::wsl) return native_repo_changes(loc, base);
  // The helper puts the base on a git command line of its own.
  if (auto s = check_ref(base); !s) return std::move(s).take_error();
  auto helper = git_helper_for(loc.distro);
  auto answers = helper_batch(*helper, {HelperRequest{HelperVerb::changes, {loc.path, std::string(base)}}}, token);
  return changes_from_answer(answers.at(0), loc.path);
}

Result<std::string> repo_diff(const Location& loc, const std::vector<TaskRepo>& repos, const CancelTokenPtr& token) {
  std::vector<Result<std::string>> results;
  if (loc.kind != LocationKind::wsl) {
    for (const TaskRepo& r : repos) results.push_back(native_repo_diff(loc, r));
    return join_repo_diffs(repos, std::move(results));
  }
  // Refused bases fail their own entry and are never sent.
  std::vector<HelperRequest> requests;
  // Maps each request back to its repository. With the second of three bases refused, sent is {0,
  // 2} and answers[1] fills results[2].
  std::vector<size_t> sent;
  for (size_t i = 0; i < repos.size(); i++) {
    if (Status ok = check_ref(repos[i].base_branch); !ok) {
      results.push_back(std::move(ok).take_error());
      continue;
    }
    // This placeholder keeps results[i] in step with repos[i]; the loop over the answers
    // overwrites it with the text or the failure.
    results.push_back(std::string());
    std::string prefix = repos[i].dir.empty() ? std::string() : repos[i].dir + "/";
    requests.push_back(HelperRequest{HelperVerb::diff, {repos[i].folder, repos[i].base_branch, prefix}});
    sent.push_back(i);
  }
  if (!requests.empty()) {
    auto helper = git_helper_for(loc.distro);
    auto answers = helper_batch(*helper, requests, token);
    for (size_t k = 0; k < sent.size(); k++) {
      size_t i = sent[k];
      // Untrimmed, as natively: the end of a diff is part of its last hunk.
      if (const auto* parts = std::get_if<std::vector<std::string>>(&answers[k]))
        results[i] = answer_part_text(*parts, 0);
      else
        results[i] = fail(helper_error_message(answers[k], repos[i].folder));
    }
  }
  return join_repo_diffs(repos, std::move(results));
}

Result<std::string> join_repo_diffs(const std::vector<TaskRepo>& repos, std::vector<Result<std::string>> results) {
  std::string diff, notes;
  size_t failed = 0;
  // Points into `results`, which keeps its elements in place throughout, so it stays valid until
  // the return below uses it.
  const std::string* first_failure = nullptr;
  for (size_t i = 0; i < results.size(); i++) {
    auto& r = results[i];
    if (r) {
      if (r->empty()) continue;
      // Cutting each text before appending bounds how much one repository can add to the joined
      // text.
      cut_diff(*r);
      diff += *r;
      // Without a closing line feed the next repository's "diff --git" header would run on from
      // this text's last line.
      if (diff.back() != '\n') diff += '\n';
    } else {
      notes += fmt::format("\n\u2026 {}: {}\n", repos[i].dir, r.error());
      if (failed++ == 0) first_failure = &r.error();
    }
  }
  // One success, even an empty diff, is enough to return text with notes. The test for failed > 0
  // keeps an empty list from counting as total failure, where first_failure would be null.
  if (failed > 0 && failed == results.size()) return fail(*first_failure);
  // The notes are added after this cut, so an overlong diff cannot push the failures out.
  cut_diff(diff);
  return diff + notes;
}

}  // namespace zenta

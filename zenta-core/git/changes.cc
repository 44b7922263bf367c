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
  auto numstat = run_in_location(loc, "git", {"-c", "core.quotepath=off", "diff", "--numstat", commit});
  if (!numstat) return std::move(numstat).take_error();
  auto status = run_in_location(loc, "git", {"-c", "core.quotepath=off", "status", "--porcelain=v1", "-uall"});
  if (!status) return std::move(status).take_error();
  return parse_numstat(*numstat, *status);
}

Result<std::string> native_repo_diff(const Location& loc, const TaskRepo& repo) {
  Location place = location_with_path(loc, repo.folder);
  std::string prefix = repo.dir.empty() ? std::string() : repo.dir + "/";
  if (auto s = check_task_folder(place); !s) return std::move(s).take_error();
  if (auto s = check_ref(repo.base_branch); !s) return std::move(s).take_error();
  std::string commit = merge_base_or(place, repo.base_branch);
  std::vector<std::string> args{"-c", "core.quotepath=off", "diff", "--no-color", "--src-prefix=a/" + prefix,
                                "--dst-prefix=b/" + prefix, commit};
  auto out = run_collect(location_command(place, "git", args));
  if (!out) return std::move(out).take_error();
  if (!out->status.success()) {
    auto err = check_output(*out, command_label("git", args));
    return std::move(err).take_error();
  }
  return utf8_repair(out->out);
}

Result<std::string> join_repo_diffs(const std::vector<TaskRepo>& repos, std::vector<Result<std::string>> results) {
  std::string diff, notes;
  size_t failed = 0;
  const std::string* first_failure = nullptr;
  for (size_t i = 0; i < results.size(); i++) {
    auto& r = results[i];
    if (r) {
      if (r->empty()) continue;
      cut_diff(*r);
      diff += *r;
      if (diff.back() != '\n') diff += '\n';
    } else {
      notes += fmt::format("\n\u2026 {}: {}\n", repos[i].dir, r.error());
      if (failed++ == 0) first_failure = &r.error();
    }
  }
  if (failed > 0 && failed == results.size()) return fail(*first_failure);
  cut_diff(diff);
  return diff + notes;
}

}  // namespace zenta

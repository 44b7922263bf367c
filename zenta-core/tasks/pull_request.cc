/*
 * Pushes a task's branch and opens a pull request for it, through the Azure CLI when the remote is
 * an Azure repository and through gh otherwise. task_pull_requests does this once for a task in a
 * single repository, or for each sub-repository with new commits. In the second case the results
 * are lines of folder, tab and address, the form pr_summary_prefix reads. Pushes and pull requests
 * already made are not undone when a later step fails.
 */
#include "zenta-core/tasks/pull_request.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zenta-core/azure/cli.h"
#include "zenta-core/azure/percent.h"
#include "zenta-core/azure/remote.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/shell.h"
#include "zenta-core/git/commit_log.h"
#include "zenta-core/git/diff_text.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tasks/sync.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

// The first two count characters before escaping; the description is cut to 2000 characters first
// and then to 100 lines.
constexpr size_t kTitleLimit = 200;
constexpr size_t kDescriptionLimit = 2000;
constexpr size_t kDescriptionLines = 100;

// The last line of a text ("" for none), trimmed.
std::string last_line(std::string_view text) {
  auto lines = split_git_lines(text);
  return std::string(trim(lines.empty() ? std::string_view() : lines.back()));
}

struct AzureText {
  std::string title;
  std::vector<std::string> description;  // each a separate value after --description
};

// A single commit supplies both title and description. With several, the task's title, or the
// branch when that is blank, heads a list of the subjects, oldest first.
AzureText azure_text(const Location& place, std::string_view branch, std::string_view base, std::string_view title) {
  std::string fallback(trim(title).empty() ? branch : title);
  auto log = run_in_location(place, "git",
                             {"log", "--reverse", "--no-merges", std::string(kCommitLogFormat), std::string(base) + "..HEAD"});
  // A failed log is not an error here: the pull request then gets the fallback title and an empty
  // description.
  std::vector<CommitText> commits = log ? split_commit_log(*log) : std::vector<CommitText>();

  AzureText out;
  std::string description;
  if (commits.size() == 1 && !commits[0].subject.empty()) {
    out.title = commits[0].subject;
    description = commits[0].body;
  } else {
    out.title = fallback;
    std::vector<std::string> lines;
    for (const CommitText& c : commits) lines.push_back("* " + c.subject);
    description = fmt::format("{}", fmt::join(lines, "\n"));
  }
  out.title = escape_az_value(first_chars(out.title, kTitleLimit));
  auto lines = split_git_lines(first_chars(description, kDescriptionLimit));
  for (size_t i = 0; i < lines.size() && i < kDescriptionLines; i++) out.description.push_back(escape_az_value(lines[i]));
  // --description needs at least one value after it, even an empty one.
  if (out.description.empty()) out.description.push_back(escape_az_value(""));
  return out;
}

// After a good push the Azure route always ends in an address: the pull
// request the CLI made or found, else the page that creates it.
OpenedPr open_on_azure(const AzureRepo& repo, const Location& place, std::string_view branch, std::string_view base,
                       std::string_view title, const PrLimits& limits) {
  // Pairs the address with the location and organisation the CLI answered for. The organisation is
  // empty when the repository has no CLI target.
  auto answered = [&](const PrInfo& pr) {
    std::string org = repo.cli_target ? repo.cli_target->organization : "";
    return OpenedPr{pr.url, location_key(place) + " " + org};
  };
  AzureText text = azure_text(place, branch, base, title);
  // --description comes last because each line of the text follows it as a separate argument.
  std::vector<std::string> args{"--query", std::string(kAzPrQuery), "--source-branch", az_branch_value(branch),
                                "--target-branch", az_branch_value(base), "--title", text.title, "--description"};
  args.insert(args.end(), text.description.begin(), text.description.end());

  auto created = run_az_pr(repo, place, "create", args, limits.az);
  if (created) {
    // An answer that cannot be read as a pull request falls through to the create page, not to an
    // error, since the push has already succeeded.
    auto v = json::parse(trim(*created));
    if (v) {
      if (auto pr = azure_pr_info(repo, *v, 0)) return answered(*pr);
    }
  } else {
    std::string d = error_detail(created.error());
    // Either text is taken to mean that these two branches already have a pull request, which is
    // then looked up among the active ones.
    if (d.find("TF401179") != std::string::npos || d.find("already exists") != std::string::npos) {
      auto listed = run_az_pr(repo, place, "list",
                              {"--query", std::string(kAzPrListQuery), "--source-branch", az_branch_value(branch),
                               "--target-branch", az_branch_value(base), "--status", "active"},
                              limits.az);
      if (listed) {
        auto pr = pick_azure_pr(repo, *listed, 0);
        // Two checks: the list could be read, and it held a matching pull request. Failing either
        // leads to the create page.
        if (pr && *pr) return answered(**pr);
      }
    }
  }
  // Branch names may hold characters such as "&" or "#" that would end a query value, hence the
  // encoding. No CLI answer is recorded with this address.
  return OpenedPr{fmt::format("{}/pullrequestcreate?sourceRef={}&targetRef={}", repo.web_url,
                              percent_encode_query(branch), percent_encode_query(base)),
                  std::nullopt};
}

}  // namespace

// On the Azure route an error can only come from the base check or the push. The gh route can also
// fail after the push, and its message says that the push was done.
Result<OpenedPr> open_pull_request(const Location& place, std::string_view branch, std::string_view base,
                                   std::string_view title, const PrLimits& limits) {
  // The base reaches git (the Azure route's log) and gh as a value.
  if (Status ok = check_ref(base); !ok) return std::move(ok).take_error();
  std::optional<AzureRepo> repo = azure_remote(place);
  // Both routes need the branch on the server, so the push comes before either.
  if (Status pushed = git_push(place, branch, limits.push); !pushed) return std::move(pushed).take_error();
  if (repo) return open_on_azure(*repo, place, branch, base, title, limits);

  // --fill takes title and body from the commits, so `title` matters only to the Azure route.
  // Naming --head keeps gh from asking where to push.
  auto out = run_in_location(place, "gh",
                             {"pr", "create", "--fill", "--base", std::string(base), "--head", std::string(branch)});
  if (!out) return fail(fmt::format("o push foi feito, mas não deu para abrir o PR com o gh: {}", out.error()));
  return OpenedPr{std::move(*out), std::nullopt};
}

// Recognises the address open_on_azure builds when the CLI gave no pull request; the two must
// change together.
bool is_create_page(std::string_view address) { return address.find("/pullrequestcreate?") != std::string_view::npos; }

// Has a side effect: every create page among the lines is opened in the browser, so call it once
// for a set of lines. With a pull request for "api" and a create page for "web" it returns "PR
// aberto em api. Termine no navegador o PR de web. ", whose final space lets another message
// follow. No lines give "".
std::string pr_summary_prefix(const std::vector<std::string>& lines) {
  std::vector<std::string_view> opened, to_finish;
  for (std::string_view line : lines) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view name = line.substr(0, tab), address = line.substr(tab + 1);
    if (!is_create_page(address)) {
      opened.push_back(name);
      continue;
    }
    to_finish.push_back(name);
    (void)open_with_system(address);
  }
  std::string out;
  if (!opened.empty()) out += fmt::format("PR aberto em {}. ", fmt::join(opened, ", "));
  if (!to_finish.empty()) out += fmt::format("Termine no navegador o PR de {}. ", fmt::join(to_finish, ", "));
  return out;
}

// `reply` holds either the text or the error. `az_answered` is filled as pull requests are opened,
// so it can have entries even when `reply` is an error from a later repository.
TaskPrRun task_pull_requests(const Project& project, const Task& task, const PrLimits& limits) {
  TaskPrRun run{std::string(), {}};
  auto note = [&](const OpenedPr& opened) {
    if (opened.az_answered) run.az_answered.push_back(*opened.az_answered);
  };

  if (!works_in_sub_repos(project, task)) {
    std::string branch = task.branch;
    // A task working in the project folder uses whatever branch is checked out there now, not the
    // one in its record.
    if (task.in_project) {
      auto current = require_current_branch(project.location);
      if (!current) {
        run.reply = std::move(current).take_error();
        return run;
      }
      branch = *current;
    }
    // On the base branch there is nothing to compare, which is an error here, while a
    // sub-repository in that state is only skipped.
    if (branch == project.base_branch) {
      run.reply = fail(fmt::format("a pasta está na {}, a branch principal: não há pull request para abrir", branch));
      return run;
    }
    auto opened = open_pull_request(location_with_path(project.location, task.worktree), branch, project.base_branch,
                                    task.title, limits);
    if (!opened) {
      run.reply = std::move(opened).take_error();
      return run;
    }
    note(*opened);
    run.reply = std::move(opened->text);
    return run;
  }

  std::vector<std::string> lines;
  for (const RepoPlace& place : task_repo_places(project, task)) {
    std::string branch = task.branch;
    if (task.in_project) {
      auto current = require_current_branch(place.task_place);
      // An unreadable current branch becomes empty and skips this repository, so the others still
      // get their turn.
      branch = current ? *current : std::string();
    }
    if (branch.empty() || branch == place.base_branch) continue;
    auto count = count_commits_since(place.task_place, place.base_branch);
    if (!count) {
      // The run ends here, but the message starts with what was already opened, so that earlier
      // pull requests are not lost from view.
      run.reply = fail(fmt::format("{}{}: não deu para comparar com a branch {} ({})", pr_summary_prefix(lines),
                                   place.dir, place.base_branch, count.error()));
      return run;
    }
    // Repositories the task did not commit to are neither pushed nor given a pull request.
    if (*count == 0) continue;
    auto opened = open_pull_request(place.task_place, branch, place.base_branch, task.title, limits);
    if (!opened) {
      // This catches gh's refusal, as the Azure route looks up an existing pull request itself.
      // The push came first, so that pull request already has the new commits.
      if (opened.error().find("already exists") != std::string::npos) continue;
      run.reply = fail(fmt::format("{}{}: {}", pr_summary_prefix(lines), place.dir, opened.error()));
      return run;
    }
    note(*opened);
    // gh's output may have other lines before the address; keeping only the last makes one line
    // per repository.
    lines.push_back(place.dir + "\t" + last_line(opened->text));
  }
  if (lines.empty()) {
    run.reply = fail(
        "nenhum repositório tem commits novos desta tarefa para um pull request (os que têm já têm PR aberto)");
    return run;
  }
  run.reply = fmt::format("{}", fmt::join(lines, "\n"));
  return run;
}

}  // namespace zenta

/*
 * Turns questions about a repository folder into git runs, and their output into values or error
 * texts. On a wsl location some queries are sent through `ask_helper` rather than
 * `run_in_location`. Ref texts given by callers pass `ref_text_ok` or `check_ref` before they are
 * placed on a command line, because git would read a leading "-" as an option. Sub-repository
 * listings come from the helper, a shell script or a directory walk, and all three end in
 * `finish_sub_repos`, so they are filtered and sorted alike.
 */
#include "zenta-core/git/repo.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/diff_text.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

constexpr std::string_view kDetached =
    "a pasta do projeto não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e "
    "tente de novo";

Result<std::string> git(const Location& loc, std::vector<std::string> args) {
  return run_in_location(loc, "git", args);
}

bool git_ok(const Location& loc, std::vector<std::string> args) { return git(loc, std::move(args)).ok(); }

Result<std::string> ask_helper(const Location& loc, HelperVerb verb, std::vector<std::string> args) {
  return helper_query(loc.distro, HelperRequest{verb, std::move(args)});
}

// One line: the folder of each sub-folder that holds a .git entry and whose
// branch git can read, with that branch. One sh for the whole folder.
constexpr const char* kListScript =
    "cd \"$1\" || exit 3; for d in */; do d=${d%/}; case \"$d\" in node_modules|'*') continue;; esac; "
    "[ -e \"$d/.git\" ] || continue; b=$(git -C \"$d\" rev-parse --abbrev-ref HEAD 2>/dev/null) || "
    "continue; printf '%s\\t%s\\n' \"$d\" \"$b\"; done; true";

// `shift` drops the folder, so "$@" holds just the names. A folder that cannot be entered prints
// nothing and still succeeds, and the final `true` keeps a last name without .git from failing the
// whole script.
constexpr const char* kExistingScript =
    "cd \"$1\" || exit 0; shift; for d in \"$@\"; do [ -e \"$d/.git\" ] && printf '%s\\n' \"$d\"; done; true";

}  // namespace

// Before the first commit HEAD names nothing, so `--verify` fails. Any other failure of git reads
// as false too.
bool has_commit(const Location& loc) { return git_ok(loc, {"rev-parse", "--verify", "-q", "HEAD"}); }

Result<std::string> current_branch_of(const Location& loc) {
  if (loc.kind == LocationKind::wsl) return ask_helper(loc, HelperVerb::current_branch, {loc.path});
  return git(loc, {"rev-parse", "--abbrev-ref", "HEAD"});
}

Result<std::string> require_current_branch(const Location& loc) {
  auto out = current_branch_of(loc);
  if (!out) return out;
  std::string_view b = trim(*out);
  // git prints the literal word "HEAD" when no branch is checked out, so that answer is not a
  // branch name.
  if (b.empty() || b == "HEAD") return fail(std::string(kDetached));
  return std::string(b);
}

Result<RepoInfo> git_repo_info(const Location& loc) {
  auto top = loc.kind == LocationKind::wsl ? ask_helper(loc, HelperVerb::top_level, {loc.path})
                                           : git(loc, {"rev-parse", "--show-toplevel"});
  if (!top) return fail("esta pasta não é um repositório git");
  auto cur = current_branch_of(loc);
  // In a repository without commits git cannot resolve HEAD and the query fails; the folder is
  // still accepted, with "main" as its base.
  std::string branch = cur ? *cur : std::string("main");
  if (trim(branch) == "HEAD") {
    std::optional<std::string> found;
    auto origin = git(loc, {"symbolic-ref", "--short", "-q", "refs/remotes/origin/HEAD"});
    if (origin) {
      std::string_view o = trim(*origin);
      // "origin/" is 7 characters, so "origin/main" gives the candidate "main". It counts only
      // when a local branch of that name exists too.
      if (o.size() >= 7 && o.starts_with("origin/")) {
        std::string cand(o.substr(7));
        if (branch_exists(loc, cand)) found = cand;
      }
    }
    // `found` is tested before each probe, so an earlier hit wins and saves the remaining git
    // runs.
    for (const char* d : {"main", "master"})
      if (!found && branch_exists(loc, d)) found = d;
    if (found) branch = *found;
  }
  std::string top_level = *top;
  // git prints forward slashes on Windows too: "C:/work/app" becomes "C:\work\app".
  if (loc.kind == LocationKind::windows) std::replace(top_level.begin(), top_level.end(), '/', '\\');
  return RepoInfo{std::move(top_level), std::move(branch)};
}

Status git_init_repo(const Location& loc) {
  if (auto r = git(loc, {"init", "-q"}); !r) return std::move(r).take_error();
  if (auto r = git(loc, {"add", "-A"}); !r) return std::move(r).take_error();
  // `--allow-empty` lets the commit succeed in a folder with no files, so HEAD names a commit
  // afterwards. When this step fails, the repository made by `init` stays in place, as the message
  // tells the user.
  if (auto r = git(loc, {"commit", "-q", "--allow-empty", "-m", "Initial commit (Zenta)"}); !r)
    return fail(fmt::format(
        "o repositório foi criado, mas o primeiro commit falhou. Configure git user.name e user.email e "
        "tente de novo. ({})",
        r.error()));
  return {};
}

bool branch_exists(const Location& loc, std::string_view branch) {
  if (!ref_text_ok(branch)) return false;
  // The full "refs/heads/" prefix keeps a tag or a remote branch of the same name from counting as
  // a local branch.
  return git_ok(loc, {"rev-parse", "--verify", "-q", "refs/heads/" + std::string(branch)});
}

std::optional<std::string> resolve_commit(const Location& loc, std::string_view ref) {
  if (!ref_text_ok(ref)) return std::nullopt;
  // "^{commit}" follows an annotated tag to its commit and fails for a name that leads to a tree
  // or a blob, so a returned id is a commit's.
  auto out = loc.kind == LocationKind::wsl
                 ? ask_helper(loc, HelperVerb::commit_of, {loc.path, std::string(ref)})
                 : git(loc, {"rev-parse", "--verify", "--quiet", std::string(ref) + "^{commit}"});
  if (!out) return std::nullopt;
  std::string_view id = trim(*out);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

AncestorAnswer is_ancestor(const Location& loc, std::string_view ancestor, std::string_view descendant) {
  // A refused text is answered `no` without asking git, since it cannot name a commit here.
  if (!ref_text_ok(ancestor) || !ref_text_ok(descendant)) return AncestorAnswer::no;
  if (loc.kind == LocationKind::wsl) {
    auto out = ask_helper(loc, HelperVerb::is_ancestor, {loc.path, std::string(ancestor), std::string(descendant)});
    if (!out) return AncestorAnswer::unknown;
    return *out == "y" ? AncestorAnswer::yes : AncestorAnswer::no;
  }
  // git answers with its exit status: 0 for an ancestor, 1 for none. `git_ok` keeps just success
  // or failure, so on this path `unknown` is never returned.
  return git_ok(loc, {"merge-base", "--is-ancestor", std::string(ancestor), std::string(descendant)})
             ? AncestorAnswer::yes
             : AncestorAnswer::no;
}

std::string merge_base_or(const Location& loc, std::string_view base) {
  // A refused base is handed back as it is: every caller guards it before
  // it reaches a command line of its own.
  if (!ref_text_ok(base)) return std::string(base);
  auto out = git(loc, {"merge-base", std::string(base), "HEAD"});
  return out ? *out : std::string(base);
}

Status git_worktree_add(const Location& loc, std::string_view branch, std::string_view path,
                        std::string_view start) {
  // Both refs are checked before git runs, so a refusal leaves neither a new branch nor a new
  // folder behind.
  if (auto s = check_ref(branch); !s) return s;
  if (auto s = check_ref(start); !s) return s;
  auto r = git(loc, {"worktree", "add", "-b", std::string(branch), std::string(path), std::string(start)});
  if (!r) return std::move(r).take_error();
  return {};
}

Status git_worktree_remove(const Location& loc, std::string_view path) {
  auto r = run_in_location_env(loc, "git", {"worktree", "remove", "--force", std::string(path)}, {{"LC_ALL", "C"}});
  // A failed removal returns here, before the prune.
  if (!r) return std::move(r).take_error();
  (void)git(loc, {"worktree", "prune"});
  return {};
}

std::vector<FoundRepo> parse_sub_repo_lines(std::string_view text) {
  std::vector<FoundRepo> repos;
  for (std::string_view line : split_git_lines(text)) {
    // The split is at the first tab: "app\tmain" gives the folder "app" on branch "main". A line
    // without a tab is skipped.
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    repos.push_back(FoundRepo{std::string(line.substr(0, tab)), std::string(trim(line.substr(tab + 1)))});
  }
  finish_sub_repos(repos);
  return repos;
}

void finish_sub_repos(std::vector<FoundRepo>& repos) {
  // The listing script prints "HEAD" for a detached repository, so such entries are dropped here
  // and not by the script. The directory walk relies on this step for the same reason.
  std::erase_if(repos, [](const FoundRepo& r) {
    return r.dir.starts_with('.') || r.branch.empty() || r.branch == "HEAD";
  });
  sort_by_dir(repos);
}

std::optional<std::vector<FoundRepo>> list_sub_repos(const Location& loc) {
  if (loc.kind == LocationKind::wsl) {
    auto out = ask_helper(loc, HelperVerb::sub_repos, {loc.path});
    if (!out) return std::nullopt;
    return parse_sub_repo_lines(*out);
  }
  if (loc.kind == LocationKind::local) {
    Command cmd;
    cmd.program = "sh";
    // After `-c` and the script, "zenta" becomes $0 and the folder $1. Passed as an argument, a
    // path with spaces or quotes is not parsed as shell text.
    cmd.args = {"-c", kListScript, "zenta", loc.path};
    auto out = run_command(std::move(cmd), "sh");
    if (!out) return std::nullopt;
    return parse_sub_repo_lines(*out);
  }
  // A Windows folder is read directly; each repository's branch costs one git.
  namespace fs = std::filesystem;
  // The `error_code` overloads report through `ec` instead of throwing, so an unreadable folder
  // becomes "none".
  std::error_code ec;
  fs::directory_iterator it(fs::path(loc.path), ec);
  if (ec) return std::nullopt;
  std::vector<FoundRepo> repos;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // A test for existence, not for a folder: in a worktree or a submodule .git is a file.
    if (!it->is_directory(e2) || !fs::exists(it->path() / ".git", e2)) continue;
    std::string name = utf8_repair(it->path().filename().string());
    if (!name.empty() && (name.starts_with('.') || name == "node_modules")) continue;
    // The copy keeps the location's kind and changes just the path, so git runs the same way
    // inside the sub-folder.
    Location sub = loc;
    sub.path = it->path().string();
    auto b = git(sub, {"rev-parse", "--abbrev-ref", "HEAD"});
    // A repository whose branch cannot be read, such as one without commits, is left out, as in
    // the listing script.
    if (!b) continue;
    repos.push_back(FoundRepo{name, std::string(trim(*b))});
  }
  finish_sub_repos(repos);
  return repos;
}

std::vector<std::string> existing_sub_repos(const Location& loc, const std::vector<std::string>& names) {
  if (loc.kind == LocationKind::wsl) {
    std::vector<std::string> args{loc.path};
    args.insert(args.end(), names.begin(), names.end());
    auto out = run_wsl_sh(loc.distro, kExistingScript, args);
    // When WSL gives no answer, nothing is known to be missing, so the names are all kept rather
    // than reported as gone.
    if (!out) return names;
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= out->size()) {
      size_t nl = out->find('\n', start);
      if (nl == std::string::npos) nl = out->size();
      kept.push_back(out->substr(start, nl - start));
      start = nl + 1;
    }
    return kept;
  }
  namespace fs = std::filesystem;
  std::vector<std::string> kept;
  for (const auto& n : names) {
    std::error_code ec;
    // An error while testing counts as absent.
    if (fs::exists(fs::path(loc.path) / n / ".git", ec)) kept.push_back(n);
  }
  return kept;
}

Result<uint32_t> count_commits_since(const Location& loc, std::string_view base) {
  if (auto s = check_ref(base); !s) return std::move(s).take_error();
  // "base..HEAD" selects the commits reachable from HEAD but not from `base`; with three new
  // commits git prints "3".
  auto out = git(loc, {"rev-list", "--count", std::string(base) + "..HEAD"});
  if (!out) return std::move(out).take_error();
  if (auto n = parse_u32(trim(*out))) return *n;
  return fail(fmt::format("resposta inesperada do git: {}", *out));
}

namespace {

// The folder's branch `cur` (empty when git could not name it) is `branch`.
Status same_branch(std::string_view cur, std::string_view branch) {
  if (!cur.empty() && cur != branch)
    return fail(fmt::format(
        "a pasta da tarefa está na branch {0}, não na {1}. Volte para a {1} (ou leve os commits para ela) e "
        "tente de novo",
        cur, branch));
  return {};
}

}  // namespace

Status check_task_branch(const Location& loc, std::string_view branch) {
  auto out = git(loc, {"rev-parse", "--abbrev-ref", "HEAD"});
  // The view points into `out`, which lives until the function returns. An empty view stands for a
  // folder git could not read, and `same_branch` lets it pass.
  return same_branch(out ? trim(*out) : std::string_view(), branch);
}

Status git_push(const Location& loc, std::string_view branch, std::chrono::milliseconds limit) {
  // The folder guard and the branch check share one git run.
  auto cur = check_task_folder_branch(loc);
  if (!cur) return std::move(cur).take_error();
  if (auto s = same_branch(cur->value_or(""), branch); !s) return s;
  // Still needed after the comparison: with an empty current branch `same_branch` accepts whatever
  // text it is given, and this one goes on the command line.
  if (auto s = check_ref(branch); !s) return s;
  // `-u` also records origin's branch as the upstream of the local one.
  auto r = run_in_location_timed(loc, "git", {"push", "-u", "origin", std::string(branch)},
                                 {{"GIT_TERMINAL_PROMPT", "0"}}, limit);
  if (!r) return std::move(r).take_error();
  return {};
}

}  // namespace zenta

/*
 * Gives a new task its place to work: the project folder itself, a git worktree on a branch, or
 * one worktree per sub-repository under a common folder. create_task_worktrees turns the request
 * into a Prep and picks one of four start functions. The two that make worktrees validate the
 * branch and base names first, then claim a name by creating its directory, and only then have git
 * change anything; from the claim on, a failure has to give back what was made. The state is only
 * read, so a port counts as held once the caller has stored the task.
 */
#include "zenta-core/tasks/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/unique_fd.h"
#include "zenta-core/util/uuid.h"

namespace zenta {

namespace {

// Names tried for one slug: the slug itself, then slug-2 up to slug-50.
constexpr size_t kMaxCandidates = 50;
constexpr off_t kSmallFileLimit = 1048576;  // files must be smaller than this

// The target test refuses links as well as files: a link the repository
// carries at that name (dangling or not) would otherwise send the copy of a
// secret .env to wherever the link points.
constexpr const char* kEnvScript =
    "cd \"$1\" && for f in .env*; do [ -f \"$f\" ] && [ ! -e \"$2/$f\" ] && [ ! -L \"$2/$f\" ] && "
    "cp \"$f\" \"$2/$f\"; done; true";
// The three globs together match every name but "." and "..": plain names, names with one leading
// dot, and longer names that start with two. A glob that matches nothing stays as literal text and
// fails the -f test. The size here must change together with kSmallFileLimit.
constexpr const char* kSmallFilesScript =
    "cd \"$1\" || exit 0; for f in * .[!.]* ..?*; do [ -f \"$f\" ] && [ ! -e \"$2/$f\" ] && "
    "[ ! -L \"$2/$f\" ] && [ \"$(wc -c < \"$f\")\" -lt 1048576 ] && cp -p \"$f\" \"$2/$f\"; done; true";

Result<std::string> git(const Location& loc, std::vector<std::string> args) {
  return run_in_location(loc, "git", args);
}

// Copies one regular file into a new file; O_EXCL with O_CREAT refuses any
// existing entry, a link included.
void copy_one(const std::string& from, const std::string& to, bool keep_times) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return;
  struct stat st;
  // Looks at the opened file rather than the name, which may point elsewhere by now. The mode used
  // for the copy comes from here too, so a .env with mode 0600 does not become readable to others.
  if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777));
  if (!out) return;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!write_all(out.get(), std::string_view(buf, static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  // Must follow the last write, since each write sets the modification time anew.
  if (ok && keep_times) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.get(), times);
  }
  // Closing can still report a failed write, so its result is read before deciding whether the
  // copy stays.
  if (out.close() != 0) ok = false;
  // A half-written copy is worse than none.
  if (!ok) ::unlink(to.c_str());
}

// The native form of the two copy scripts.
void copy_files(const Location& source, std::string_view target, bool env_only) {
  std::string from = host_path(source, source.path);
  std::string to = host_path(source, target);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(from.c_str()), ::closedir);
  if (!dir) return;
  while (struct dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (env_only && !name.starts_with(".env")) continue;
    std::string src = join_path(from, name), dst = join_path(to, name);
    struct stat st, tst;
    // stat follows links, so a link to a regular file is copied as that file's content. The target
    // is tested with lstat instead, so that a dangling link there still counts as an existing
    // entry.
    if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file of 1048575 bytes is copied, one of 1048576 is not. The .env files have no limit.
    if (!env_only && st.st_size >= kSmallFileLimit) continue;
    // Only "no such entry" means the name is free; on any other error the file is skipped.
    if (::lstat(dst.c_str(), &tst) == 0 || errno != ENOENT) continue;
    copy_one(src, dst, !env_only);
  }
}

std::string candidate_name(std::string_view slug, size_t n) {
  return n == 1 ? std::string(slug) : fmt::format("{}-{}", slug, n);
}

// Looks at stored tasks, not at the disk: a name stays held while a task refers to it, even if its
// folder has been deleted by hand.
bool worktree_in_use(const AppState& state, std::string_view folder, std::string_view task_dir) {
  return std::any_of(state.tasks.begin(), state.tasks.end(),
                     [&](const Task& t) { return t.worktree == folder || t.worktree == task_dir; });
}

// A worktree add can fail after the worktree was made (a post-checkout hook
// that fails, for one). Only a worktree on `branch`, which this creation has
// just made, is removed: another creation may have its own worktree at the
// same path.
void discard_failed_worktree(const Location& repo, std::string_view branch) {
  for (const auto& [path, on] : registered_worktrees(repo))
    if (on == branch) (void)git(repo, {"worktree", "remove", "--force", path});
  (void)git(repo, {"worktree", "prune"});
}

// Creates `branch` from `base`, then a worktree on it. The branch is made on
// its own first so that this creation knows it owns it: when the worktree
// cannot be added, the branch goes again, and a branch that already existed
// (another creation's) is never touched.
Status add_new_branch_worktree(const Location& repo, std::string_view branch, std::string_view path,
                               std::string_view base) {
  auto made = git(repo, {"branch", std::string(branch), std::string(base)});
  if (!made) return std::move(made).take_error();
  auto added = git(repo, {"worktree", "add", std::string(path), std::string(branch)});
  if (added) return {};
  // The worktree has to go before the branch, since git will not delete a branch that is checked
  // out somewhere.
  discard_failed_worktree(repo, branch);
  (void)git(repo, {"branch", "-D", std::string(branch)});
  return std::move(added).take_error();
}

// What is worked out from the request before a way to start is chosen. The start functions take it
// as const and copy it when they need another title.
struct Prep {
  std::optional<std::string> branch;  // as the user typed it
  std::string title;
  std::string slug;
  std::string column;
  uint64_t now = 0;
  std::string project_slug;
};

// A task's name and the places it gives.
struct Claim {
  std::string task_dir, folder, branch;
};

// The first name from the slug that no task holds and whose branch is not
// taken, claimed by making its task folder with one non-recursive mkdir:
// two creations at once, in this process or another, cannot both get it,
// so each of many identical ones gets the next free name (-2, -3 ...).
Result<Claim> claim_task_name(const Prep& p, const Location& loc, const std::string& root,
                              const std::string& folder_name, const AppState& state,
                              const std::function<bool(const std::string&)>& branch_taken) {
  std::error_code ec;
  std::filesystem::create_directories(host_path(loc, root), ec);
  if (ec) return fail(os_error_text(ec.value()));
  // For the slug fix-login, with a branch zenta/fix-login and a folder fix-login-2 already there:
  // n = 1 is skipped for its branch, n = 2 because mkdir reports EEXIST, and n = 3 gives
  // fix-login-3 on zenta/fix-login-3.
  for (size_t n = 1; n <= kMaxCandidates; n++) {
    std::string name = candidate_name(p.slug, n);
    Claim c{join_location_path(loc, root, name), {}, p.branch ? *p.branch : "zenta/" + name};
    c.folder = join_location_path(loc, c.task_dir, folder_name);
    if (worktree_in_use(state, c.folder, c.task_dir)) continue;
    // A typed branch is the same for every candidate, so testing it here could only skip them all;
    // the callers check it before the claim.
    if (!p.branch && branch_taken(c.branch)) continue;
    if (::mkdir(host_path(loc, c.task_dir).c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    return c;
  }
  return fail("já existem tarefas demais com esse nome neste projeto");
}

// The fields that all ways to start share. The caller fills in the branch, the worktree and, where
// they apply, the sub-repositories.
Task base_task(const Prep& p, const Project& project, const NewTask& input, const AppState& state) {
  Task t;
  t.id = new_uuid();
  t.project_id = project.id;
  t.title = p.title;
  t.prompt = std::string(trim(input.prompt));
  t.agent = input.agent;
  t.port = free_task_port(state.tasks);
  t.install_deps = input.install_deps;
  t.created_at = p.now;
  t.column_since = p.now;
  t.column = p.column;
  t.own_session = true;
  return t;
}

// Works on whatever branch the project folder has checked out and fails when there is none to
// name. No folder or branch is made; in_project is what later keeps remove_task_folders and
// created_new_branch away from the user's own.
Result<Task> start_in_project_git(const Prep& p, const Project& project, const NewTask& input,
                                  const AppState& state, const std::optional<std::string>& given_title) {
  auto branch = require_current_branch(project.location);
  if (!branch) return std::move(branch).take_error();
  Prep q = p;
  if (trim(input.prompt).empty() && !given_title) q.title = *branch;
  Task t = base_task(q, project, input, state);
  t.branch = *branch;
  t.worktree = project.location.path;
  t.install_deps = false;
  t.in_project = true;
  return t;
}

Result<Task> start_in_project_plain(const Prep& p, const Project& project, const NewTask& input,
                                    const AppState& state) {
  Task t = base_task(p, project, input, state);
  t.worktree = project.location.path;
  t.in_project = true;
  return t;
}

// One worktree for a project that is itself a repository, on a new branch cut from the base or on
// an existing one the user named. The folder lies inside the claimed task directory.
Result<Task> start_worktree(const Prep& p, const Project& project, const NewTask& input,
                            const AppState& state, const std::optional<std::string>& given_title) {
  const Location& loc = project.location;
  if (p.branch) {
    if (auto ok = check_branch_name(*p.branch); !ok) return std::move(ok).take_error();
  }
  if (auto ok = check_ref(project.base_branch); !ok) return std::move(ok).take_error();
  auto root = tasks_root(loc, p.project_slug);
  if (!root) return std::move(root).take_error();
  std::string folder_name = project_folder_name(project, p.project_slug);

  if (p.branch) {
    // The two options want opposite answers: an existing branch must be there, a new one must not.
    // Asking before the claim means a refusal leaves no directory behind.
    bool exists = branch_exists(loc, *p.branch);
    if (input.existing_branch && !exists)
      return fail(fmt::format("a branch {} não existe neste projeto", *p.branch));
    if (!input.existing_branch && exists)
      return fail(fmt::format(
          "já existe uma branch chamada {}. Escolha outro nome, ou use a opção de trabalhar numa branch que "
          "já existe",
          *p.branch));
  }

  auto claim = claim_task_name(p, loc, *root, folder_name, state,
                               [&](const std::string& b) { return branch_exists(loc, b); });
  if (!claim) return std::move(claim).take_error();
  const auto& [task_dir, folder, branch] = *claim;

  Prep q = p;
  if (trim(input.prompt).empty() && !given_title) q.title = strip_branch_prefix(branch);

  Status added;
  if (p.branch && input.existing_branch) {
    // LC_ALL=C keeps git's messages in English, which the search for "already" below depends on.
    auto r = run_in_location_env(loc, "git", {"worktree", "add", folder, branch}, {{"LC_ALL", "C"}});
    if (!r) {
      added = r.error().find("already") != std::string::npos
                  ? fail(fmt::format("a branch {} já está aberta em outra pasta (talvez a principal). Troque a "
                                     "pasta principal de branch ou crie uma branch nova",
                                     branch))
                  : std::move(r).take_error();
    }
  } else {
    added = add_new_branch_worktree(loc, branch, folder, project.base_branch);
  }
  if (!added) {
    // Gives the claimed name back. The directory stays if the failed add left anything in it.
    remove_dir_if_empty(loc, task_dir);
    return std::move(added).take_error();
  }

  // A new worktree holds only tracked files, so .env files that git ignores have to be brought
  // over. Tracked ones are there already and are not overwritten.
  copy_env_files(loc, folder);
  Task t = base_task(q, project, input, state);
  t.branch = branch;
  t.worktree = folder;
  return t;
}

// Gives the task one branch name across all sub-repositories, each cut from that repository's own
// base, with the worktrees side by side: the sub-repository "api" lands in <task
// dir>/<folder>/api. It is all or nothing: if one repository fails, the others are rolled back.
Result<Task> start_sub_repos(const Prep& p, const Project& project, const NewTask& input,
                             const AppState& state, const std::optional<std::string>& given_title) {
  const Location& loc = project.location;
  if (p.branch) {
    if (auto ok = check_branch_name(*p.branch); !ok) return std::move(ok).take_error();
  }
  for (const SubRepo& r : project.repos)
    if (auto ok = check_ref(r.base_branch); !ok) return std::move(ok).take_error();
  auto root = tasks_root(loc, p.project_slug);
  if (!root) return std::move(root).take_error();
  std::string folder_name = project_folder_name(project, p.project_slug);

  std::vector<Location> places;
  for (const SubRepo& r : project.repos) places.push_back(project_sub_place(project, r.dir));

  // existing_branch plays no part here: a typed name must be free in every sub-repository.
  if (p.branch) {
    for (size_t i = 0; i < places.size(); i++)
      if (branch_exists(places[i], *p.branch))
        return fail(fmt::format("já existe uma branch chamada {} em {}. Escolha outro nome", *p.branch,
                                project.repos[i].dir));
  }

  // A name made from the slug is passed over as soon as one sub-repository has its branch, so that
  // the same name works in all of them.
  auto claim = claim_task_name(p, loc, *root, folder_name, state, [&](const std::string& b) {
    return std::any_of(places.begin(), places.end(), [&](const Location& l) { return branch_exists(l, b); });
  });
  if (!claim) return std::move(claim).take_error();
  const auto& [task_dir, folder, branch] = *claim;

  Prep q = p;
  if (trim(input.prompt).empty() && !given_title) q.title = strip_branch_prefix(branch);

  // This folder is a plain directory around the worktrees and not a worktree itself, so it is made
  // here.
  if (::mkdir(host_path(loc, folder).c_str(), 0777) != 0) {
    int err = errno;
    remove_task_dir(loc, task_dir);
    return fail(os_error_text(err));
  }

  for (size_t i = 0; i < project.repos.size(); i++) {
    const SubRepo& r = project.repos[i];
    std::string target = join_location_path(loc, folder, r.dir);
    auto added = add_new_branch_worktree(places[i], branch, target, r.base_branch);
    if (added) {
      copy_env_files(places[i], target);
      continue;
    }
    // Includes the failing repository, whose folder may be half made. If the third of three fails,
    // i is 2: worktrees 0, 1 and 2 are removed, then the branch is deleted in repositories 0 and 1
    // only.
    for (size_t k = 0; k <= i; k++)
      (void)git_worktree_remove(places[k], join_location_path(loc, folder, project.repos[k].dir));
    // The failing repository's own branch, when this creation made it, went
    // with its failed worktree; the earlier ones' branches are this task's.
    delete_branch_and_prune(loc, task_dir, branch, std::vector<Location>(places.begin(), places.begin() + i));
    return fail(fmt::format("não deu para criar a cópia de {}: {}", r.dir, added.error()));
  }

  // Files lying directly in the project folder belong to none of the sub-repositories, so no
  // worktree brings them.
  copy_small_top_files(loc, folder);
  Task t = base_task(q, project, input, state);
  t.branch = branch;
  t.worktree = folder;
  // The task keeps its own list of repositories and bases, so later changes to the project's list
  // do not alter where its worktrees are looked for.
  t.repos = repo_places_to_sub_repos(project.repos);
  return t;
}

}  // namespace

// Maps each worktree's path to its branch without "refs/heads/". A detached worktree has an empty
// branch. The map is also empty when git fails, so an empty result does not prove that there are
// no worktrees.
std::map<std::string, std::string> registered_worktrees(const Location& repo) {
  std::map<std::string, std::string> out;
  auto list = git(repo, {"worktree", "list", "--porcelain"});
  if (!list) return out;
  std::string path;
  std::string_view rest = *list;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    // The assignment inside the index remembers the path for the branch line that follows it.
    // "worktree /t/a" and then "branch refs/heads/zenta/a" give {"/t/a": "zenta/a"}; 9 and 18 are
    // the lengths of the two prefixes.
    if (line.starts_with("worktree ")) out[path = std::string(line.substr(9))];
    else if (line.starts_with("branch refs/heads/") && !path.empty()) out[path] = std::string(line.substr(18));
  }
  return out;
}

// The lowest port of the range that no other task holds: with the first, second and fourth held,
// the third is given. Ports outside the range are ignored. except_id leaves one task out of the
// count, so its own port looks free to it. With the whole range held the last port is returned all
// the same, so the result is not always unique.
uint16_t free_task_port(const std::vector<Task>& tasks, std::string_view except_id) {
  std::vector<bool> held(kLastTaskPort - kFirstTaskPort + 1);
  for (const Task& t : tasks)
    if (t.id != except_id && t.port >= kFirstTaskPort && t.port <= kLastTaskPort)
      held[t.port - kFirstTaskPort] = true;
  for (size_t i = 0; i < held.size(); i++)
    if (!held[i]) return static_cast<uint16_t>(kFirstTaskPort + i);
  return kLastTaskPort;
}

bool port_taken(const std::vector<Task>& tasks, uint16_t port, std::string_view self_id) {
  // 0 stands for no port, so any number of tasks may have it without a clash.
  if (port == 0) return false;
  return std::any_of(tasks.begin(), tasks.end(),
                     [&](const Task& t) { return t.id != self_id && t.port == port; });
}

// The first column with the working rule, else the board's first column, else an empty id for a
// board without columns.
std::string working_column_id(const std::vector<Column>& columns) {
  for (const Column& c : columns)
    if (c.rule == ColumnRule::working) return c.id;
  return columns.empty() ? std::string() : columns.front().id;
}

std::string note_column_id(const std::vector<Column>& columns) {
  for (const Column& c : columns)
    if (c.rule == ColumnRule::note) return c.id;
  return columns.empty() ? std::string() : columns.front().id;
}

Location project_sub_place(const Project& project, std::string_view dir) {
  return location_with_path(project.location, join_location_path(project.location, project.location.path, dir));
}

// Pairs each sub-repository's place in the task with its place in the project. A task in its own
// folder uses the list stored with it; one working in the project folder uses the project's
// current list, with both places the same. Drafts, and tasks of a project that is one repository,
// give an empty list.
std::vector<RepoPlace> task_repo_places(const Project& project, const Task& task) {
  std::vector<RepoPlace> places;
  if (task.draft) return places;
  if (!task.in_project) {
    for (const SubRepo& r : task.repos)
      places.push_back(RepoPlace{r.dir,
                                 location_with_path(project.location,
                                                    join_location_path(project.location, task.worktree, r.dir)),
                                 project_sub_place(project, r.dir), r.base_branch});
  } else if (!project.git) {
    for (const SubRepo& r : project.repos) {
      Location here = project_sub_place(project, r.dir);
      places.push_back(RepoPlace{r.dir, here, here, r.base_branch});
    }
  }
  return places;
}

std::vector<SubRepo> repo_places_to_sub_repos(const std::vector<SubRepo>& repos) {
  std::vector<SubRepo> out;
  out.reserve(repos.size());
  for (const SubRepo& r : repos) out.push_back(SubRepo{r.dir, r.base_branch});
  return out;
}

// Best effort: nothing is reported, and a task is created even if no file could be copied. In WSL
// the copy runs as a script inside the distribution, elsewhere through copy_files.
void copy_env_files(const Location& source, std::string_view target) {
  if (source.kind == LocationKind::wsl) {
    (void)run_wsl_sh(source.distro, kEnvScript, {source.path, std::string(target)});
    return;
  }
  copy_files(source, target, true);
}

void copy_small_top_files(const Location& source, std::string_view target) {
  if (source.kind == LocationKind::wsl) {
    (void)run_wsl_sh(source.distro, kSmallFilesScript, {source.path, std::string(target)});
    return;
  }
  copy_files(source, target, false);
}

// Deletes recursively, so it first checks the path's shape: the folder two levels up must be
// called zenta or zenta-tasks. /home/u/zenta-tasks/shop/fix is deleted; /home/u/shop/fix is left
// alone without an error.
void remove_task_dir(const Location& location, std::string_view task_dir) {
  auto parent = path_parent(task_dir);
  if (!parent) return;
  auto grand = path_parent(*parent);
  if (!grand) return;
  std::string word = path_file_name(*grand);
  if (word != "zenta" && word != "zenta-tasks") return;
  if (location.kind == LocationKind::wsl) {
    (void)run_wsl_sh(location.distro, "rm -rf \"$1\"", {std::string(task_dir)});
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(host_path(location, task_dir), ec);
}

// rmdir itself refuses a folder that still has entries, so no check is needed that could be
// outdated by the time of the removal.
void remove_dir_if_empty(const Location& loc, std::string_view path) {
  if (loc.kind == LocationKind::wsl) {
    (void)run_wsl_sh(loc.distro, "rmdir \"$1\" 2>/dev/null; true", {std::string(path)});
    return;
  }
  ::rmdir(host_path(loc, path).c_str());
}

// The order matters: once the folders are gone, prune drops git's records of those worktrees, and
// only then does git agree to delete the branch they had checked out.
void delete_branch_and_prune(const Location& location, std::string_view task_dir, std::string_view branch,
                             const std::vector<Location>& repos) {
  remove_task_dir(location, task_dir);
  for (const Location& repo : repos) {
    (void)git(repo, {"worktree", "prune"});
    (void)git(repo, {"branch", "-D", std::string(branch)});
  }
}

Status check_branch_name(std::string_view b) {
  if (auto ok = check_ref(b); !ok) return ok;
  auto bad = [&] { return fail(fmt::format("nome de branch inválido: {}", b)); };
  // The empty name must be refused here, because b.back() below needs at least one character.
  if (b.empty() || b == "@" || b == "HEAD") return bad();
  if (b.find("..") != std::string_view::npos || b.find("@{") != std::string_view::npos) return bad();
  if (b.back() == '.') return bad();
  for (char c : b)
    if (c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' || c == '\\')
      return bad();
  // Every part between slashes: not empty, not starting with '.', not ending
  // in ".lock".
  size_t start = 0;
  // "<=" gives a trailing slash its empty last part: for "feat/" the second round starts at 5,
  // equal to the size, finds an empty part and refuses the name. For "feat/x" start ends at 7,
  // past the size of 6, and the loop stops.
  while (start <= b.size()) {
    size_t end = b.find('/', start);
    if (end == std::string_view::npos) end = b.size();
    std::string_view part = b.substr(start, end - start);
    if (part.empty() || part.front() == '.' || part.ends_with(".lock")) return bad();
    start = end + 1;
  }
  return {};
}

// Decides whether undo_task_creation may delete the branch. A task in the project folder carries
// the user's current branch, which must survive, and an empty branch means there is nothing to
// delete.
bool created_new_branch(const Task& task, const NewTask& input) {
  if (task.in_project || task.branch.empty()) return false;
  bool given = input.branch && !trim(*input.branch).empty();
  // Sub-repository tasks always make their branch; a git worktree task only
  // when it was not asked to work on an existing one.
  return !(given && input.existing_branch && task.repos.empty());
}

Result<Task> create_task_worktrees(const AppState& state, const Project& project, const NewTask& input,
                                   bool english, const std::optional<std::string>& title) {
  Prep p;
  if (input.branch && !trim(*input.branch).empty()) p.branch = *input.branch;
  p.title = title ? *title : title_from_prompt(input.prompt);
  // The slug comes from the typed branch, else from the title, else from a generic word, so there
  // is always something to name the folder after.
  if (p.branch) {
    p.slug = task_slug(strip_branch_prefix(*p.branch));
  } else if (!trim(p.title).empty()) {
    std::string t = p.title;
    // The ellipsis character takes three bytes in UTF-8, hence the 3. It is dropped from the
    // slug's source only; the title keeps it.
    for (size_t at; (at = t.find("\u2026")) != std::string::npos;) t.erase(at, 3);
    p.slug = task_slug(t);
  } else {
    p.slug = std::string(generic_task_word(english));
  }
  p.column = working_column_id(project.board.columns);
  p.now = unix_now_secs();
  p.project_slug = project_slug(state.projects, project);

  // A project with neither a repository nor sub-repositories has nothing to make a worktree from,
  // so its tasks always work in the project folder, whatever was asked.
  bool in_project = project.git ? input.in_project : input.in_project || project.repos.empty();
  if (in_project && folder_missing(project.location))
    return fail(fmt::format("a pasta do projeto não existe mais ({})", project.location.path));
  if (project.git)
    return in_project ? start_in_project_git(p, project, input, state, title)
                      : start_worktree(p, project, input, state, title);
  if (in_project) return start_in_project_plain(p, project, input, state);
  return start_sub_repos(p, project, input, state, title);
}

// The home folder is looked up on the side where the project lives: the Windows profile, the WSL
// distribution's home or the local one. The separator follows the same choice, so the paths built
// from this root suit the git that runs there.
Result<std::string> tasks_root(const Location& location, std::string_view project_slug) {
  switch (location.kind) {
    case LocationKind::windows: {
      auto home = windows_profile_dir();
      if (!home) return std::move(home).take_error();
      return tasks_root_under(*home, '\\', location.path, project_slug);
    }
    case LocationKind::wsl: {
      auto home = wsl_home(location.distro);
      if (!home) return std::move(home).take_error();
      return tasks_root_under(*home, '/', location.path, project_slug);
    }
    case LocationKind::local:
      break;
  }
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return tasks_root_under(*home, '/', location.path, project_slug);
}

}  // namespace zenta

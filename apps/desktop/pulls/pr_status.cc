/*
 * Finds the pull request of each due task's branch by running git, gh and the Azure CLI, and
 * stores it on the task. task_pr_status picks the due tasks, queues them and starts a thread when
 * none is running; pr_status_thread empties the queue and runs check_task on each id. The queue,
 * the `running` flag, the attempt times and the remembered sign-in results live in App's
 * pr_status, whose lock is released before a command runs. Failures of a check are not reported to
 * the page; they only decide when the task is asked about again.
 */
#include "apps/desktop/pulls/pr_status.h"

#include <algorithm>
#include <vector>

#include "apps/desktop/app/state_change.h"
#include "zenta-core/azure/cli.h"
#include "zenta-core/azure/remote.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/diff_text.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

namespace {

using Mono = std::chrono::steady_clock::time_point;

// Nobody can answer a prompt here, and an update notice has no place in output that is parsed.
const std::vector<EnvPair> kGhEnv = {{"GH_PROMPT_DISABLED", "1"}, {"GH_NO_UPDATE_NOTIFIER", "1"}};

// Unsigned times would wrap to a huge age if the clock were set back; such a time counts as just
// now instead.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

bool live(PrState s) { return s == PrState::open || s == PrState::draft; }

// Lower wins when check_task must choose one request among several repositories.
int rank(PrState s) {
  switch (s) {
    case PrState::open: return 0;
    case PrState::draft: return 1;
    case PrState::merged: return 2;
    case PrState::closed: return 3;
  }
  return 3;
}

// What one repository said about the branch.
struct PlaceAnswer {
  // Starts as failed, so each early return in the ask functions reports a failure without saying
  // so.
  enum Kind { found, nothing, failed } kind = failed;
  PrInfo pr;
  bool cooldown = false;  // failed because the Azure CLI needs the user
};

// What one run of the thread remembers about folders.
struct RunCaches {
  RemoteBranches remote;
  std::map<std::string, std::optional<AzureRepo>> azure;

  // A folder without an Azure remote is remembered too, as an empty optional, so it is looked up
  // once per run. The reference stays good while other folders are added, since a std::map does
  // not move its entries.
  const std::optional<AzureRepo>& azure_of(const Location& folder) {
    std::string key = location_text_key(folder);
    auto it = azure.find(key);
    if (it == azure.end()) it = azure.emplace(key, azure_remote(folder)).first;
    return it->second;
  }
};

// The task's own repositories come first; without any, a git project counts as one repository.
// Neither gives an empty list, which ends the check.
std::vector<PrPlace> task_places(const Project& project, const Task& task) {
  std::vector<PrPlace> places;
  if (!task.repos.empty()) {
    for (const RepoPlace& p : task_repo_places(project, task)) places.push_back({p.project_place, p.task_place});
  } else if (project.git) {
    places.push_back({project.location, location_with_path(project.location, task.worktree)});
  }
  return places;
}

// Whether gh is signed in where the project lives, asked at most every 30 minutes.
bool gh_ready(App& app, const Location& where, const PrClock& clock) {
  std::string key = location_key(where);
  {
    auto s = app.pr_status.lock();
    auto it = s->gh_auth.find(key);
    if (it != s->gh_auth.end() && clock.mono_now() - it->second.second < kGhAuthMemory) return it->second.first;
  }
  // Run with no lock held, so that the page's calls need not wait for gh. A "no" is remembered as
  // long as a "yes", so a new sign-in may be noticed only when that memory runs out.
  bool ok = run_in_location_timed(where, "gh", {"auth", "status"}, kGhEnv, clock.gh_limit).ok();
  app.pr_status.lock()->gh_auth[key] = {ok, clock.mono_now()};
  return ok;
}

PlaceAnswer ask_azure(App& app, const AzureRepo& repo, const Project& project, const PrPlace& place,
                      const std::string& branch, uint64_t now, const PrClock& clock) {
  PlaceAnswer a;
  // Fails without the cooldown mark, so check_task stamps the attempt and the task waits before it
  // is asked again.
  if (!repo.cli_target) return a;
  // One organization that needs a login does not hold back the others used from the same location.
  std::string key = location_key(project.location) + " " + repo.cli_target->organization;
  {
    auto s = app.pr_status.lock();
    auto it = s->az_cooldown.find(key);
    if (it != s->az_cooldown.end() && clock.mono_now() - it->second < kAzCooldown) {
      a.cooldown = true;
      return a;
    }
  }
  auto out = run_az_pr(repo, place.task_side, "list",
                       {"--query", std::string(kAzPrListQuery), "--source-branch", az_branch_value(branch), "--status",
                        "all", "--top", "50"});
  // An error of the command and an error in reading its reply end in the same `pr`, so the test
  // for a needed login below covers both.
  auto pr = out ? pick_azure_pr(repo, *out, now) : Result<std::optional<PrInfo>>(std::move(out).take_error());
  if (!pr) {
    if (az_needs_user(pr.error())) {
      app.pr_status.lock()->az_cooldown[key] = clock.mono_now();
      a.cooldown = true;
    }
    return a;
  }
  a.kind = *pr ? PlaceAnswer::found : PlaceAnswer::nothing;
  if (*pr) a.pr = **pr;
  return a;
}

PlaceAnswer ask_github(const PrPlace& place, const std::string& branch, uint64_t now, const PrClock& clock) {
  PlaceAnswer a;
  // All states are asked for, because a merged or closed request is an answer too.
  auto out = run_in_location_timed(
      place.task_side, "gh",
      {"pr", "list", "--head", branch, "--state", "all", "--limit", "1", "--json", "number,state,isDraft,url"}, kGhEnv,
      clock.gh_limit);
  if (!out) return a;
  auto pr = read_gh_pr_list(*out, now);
  if (!pr) return a;
  a.kind = *pr ? PlaceAnswer::found : PlaceAnswer::nothing;
  if (*pr) a.pr = **pr;
  return a;
}

std::string task_pr_event(const std::string& id, const std::optional<PrInfo>& pr) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("task_id");
  w.string(id);
  write_pr_field(w, pr);
  w.end_object();
  return out;
}

void stamp_attempt(App& app, const std::string& id, uint64_t now) { app.pr_status.lock()->attempts[id] = now; }

// Stores the result when it differs from what the task holds; the same pull
// request only gets its check time, in memory.
void store(App& app, const std::string& id, const std::optional<PrInfo>& result, uint64_t now) {
  (void)apply_change(app, [&](Change& c) -> Status {
    auto& tasks = c.state.tasks;
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == id; });
    // The task may have been deleted while the commands ran.
    if (it == tasks.end() || (!it->pr && !result)) {
      c.unchanged();
      return {};
    }
    if (it->pr && result && it->pr->number == result->number && it->pr->state == result->state &&
        it->pr->url == result->url) {
      it->pr->checked_at = now;
      c.unchanged();
      return {};
    }
    it->pr = result;
    // Sent for an empty result too, so the page learns that the request is gone.
    c.emit("task-pr", task_pr_event(id, result));
    return {};
  });
}

void check_task(App& app, const std::string& id, const PrClock& clock, RunCaches& caches) {
  // The state lock lasts for this statement only; the commands below run without it.
  auto found = find_started_task(*app.state.lock(), id);
  if (!found) return;
  const auto& [project, task] = *found;
  if (task.in_project || task.branch.empty()) return;
  std::vector<PrPlace> places = task_places(project, task);
  if (places.empty()) return;

  std::vector<PrPlace> to_check;
  std::span<const PrPlace> rest(places);
  // Collects each place whose remote has the branch. With places A, B, C and the branch on A and
  // C, the first call gives A, the search goes on from B and gives C, and the empty rest ends the
  // loop.
  while (const PrPlace* p = next_pushed_place(rest, task.branch, caches.remote)) {
    to_check.push_back(*p);
    rest = rest.subspan(static_cast<size_t>(p - rest.data()) + 1);
  }
  // A live pull request whose branch left the remote (deleted after the
  // merge): every repository is still asked.
  bool all_places = to_check.empty() && task.pr && live(task.pr->state);
  if (all_places) to_check = places;
  if (to_check.empty()) return;  // never pushed: nothing to ask, nothing stamped

  bool any_github = false, any_azure = false;
  for (const PrPlace& p : to_check) (caches.azure_of(p.project_side) ? any_azure : any_github) = true;
  bool gh_ok = any_github && gh_ready(app, project.location, clock);
  // Nothing is stamped here, so the task stays due, and gh_ready's memory is what keeps gh from
  // being run each time. With an Azure repository in the list the check goes on, and the GitHub
  // places count as failed.
  if (any_github && !gh_ok && !any_azure) return;

  uint64_t now = clock.unix_now();
  std::vector<PrInfo> candidates;
  bool failed = false, cooldown = false, every_place_found = true;
  for (const PrPlace& p : to_check) {
    const std::optional<AzureRepo>& repo = caches.azure_of(p.project_side);
    PlaceAnswer a = repo ? ask_azure(app, *repo, project, p, task.branch, now, clock)
                  : gh_ok ? ask_github(p, task.branch, now, clock)
                          : PlaceAnswer{};
    if (a.kind == PlaceAnswer::found) candidates.push_back(a.pr);
    if (a.kind != PlaceAnswer::found) every_place_found = false;
    failed = failed || a.kind == PlaceAnswer::failed;
    cooldown = cooldown || a.cooldown;
  }
  bool any_live = std::any_of(candidates.begin(), candidates.end(), [](const PrInfo& c) { return live(c.state); });
  // A live request found elsewhere is answer enough. Otherwise the failed repository might hold
  // one, so what the task has is left alone. A cooldown leaves no stamp: ask_azure already holds
  // the CLI back, and the task can be asked again as soon as that ends.
  if (failed && !any_live) {
    if (!cooldown) stamp_attempt(app, id, now);
    return;
  }

  // Merged only when every repository asked has its request merged: one
  // merged request beside a repository without any is no merged task.
  bool all_merged = !candidates.empty() &&
                    std::all_of(candidates.begin(), candidates.end(),
                                [](const PrInfo& c) { return c.state == PrState::merged; }) &&
                    (all_places || every_place_found);
  // Stable, so among requests of equal rank the one from the earlier repository wins.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PrInfo& a, const PrInfo& b) { return rank(a.state) < rank(b.state); });
  // One merged and one closed request give the closed one. One merged request beside a repository
  // with none gives no result, unless every place was asked because the branch had left the
  // remote; then it gives merged.
  std::optional<PrInfo> result;
  for (const PrInfo& c : candidates)
    if (c.state != PrState::merged || all_merged) {
      result = c;
      break;
    }
  // With no request there is no check time to wait by, so the attempt time sets the pace. The
  // store below still runs and clears a request the task held.
  if (!result) stamp_attempt(app, id, now);
  store(app, id, result, now);
}

}  // namespace

// Both waits must be over: the one since the request was last checked, and the one since the last
// attempt that brought nothing. A known request whose recheck failed therefore waits for the
// second as well.
bool due_for_pr_check(uint64_t now, const PrStatusState& s, const Task& task) {
  if (task.pr) {
    auto wait = live(task.pr->state) ? kRecheckOpen : kRecheckDone;
    if (since(now, task.pr->checked_at) < static_cast<uint64_t>(wait.count())) return false;
  }
  auto it = s.attempts.find(task.id);
  return it == s.attempts.end() || since(now, it->second) >= static_cast<uint64_t>(kRecheckNone.count());
}

const std::set<std::string>& RemoteBranches::of(const Location& folder) {
  std::string key = location_text_key(folder);
  auto it = known_.find(key);
  if (it != known_.end()) return it->second;
  // The entry exists before git runs, so a failure is remembered as an empty set, and the folder
  // counts as having no pushed branch for the rest of the run.
  std::set<std::string>& names = known_[key];
  auto out = run_in_location(folder, "git", {"for-each-ref", "--format=%(refname:short)", "refs/remotes/origin"});
  if (!out) return names;
  for (std::string_view line : split_git_lines(*out)) {
    line = trim(line);
    // "origin/feature/x" becomes "feature/x"; a line that is only "origin" has no slash and is
    // passed over.
    if (line.starts_with("origin/")) names.emplace(line.substr(7));
  }
  return names;
}

// The result points into `places`, and check_task works out from it where to go on. Folders after
// the first match are not asked yet.
const PrPlace* next_pushed_place(std::span<const PrPlace> places, std::string_view branch, RemoteBranches& remote) {
  for (const PrPlace& p : places)
    if (remote.of(p.project_side).contains(std::string(branch))) return &p;
  return nullptr;
}

Result<std::optional<PrInfo>> read_gh_pr_list(std::string_view text, uint64_t checked_at) {
  auto v = json::parse(trim(text));
  if (!v) return std::move(v).take_error();
  if (!v->is_array()) return fail("gh: resposta inesperada");
  // An empty list is a good answer, "no request", and must stay apart from the errors around it.
  if (v->items.empty()) return std::optional<PrInfo>();
  const json::Value& first = v->items.front();
  const json::Value* number = first.find("number");
  if (!number || number->type != json::Type::unsigned_integer) return fail("gh: PR sem número");
  PrInfo pr;
  pr.number = static_cast<uint32_t>(number->uint);
  const json::Value* draft = first.find("isDraft");
  // The draft flag is read first and the state may then override it: a closed draft ends as
  // closed, while OPEN leaves it a draft.
  pr.state = draft && draft->type == json::Type::boolean && draft->boolean ? PrState::draft : PrState::open;
  if (const json::Value* state = first.find("state"); state && state->is_string()) {
    std::string upper(state->text);
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (upper == "MERGED") pr.state = PrState::merged;
    if (upper == "CLOSED") pr.state = PrState::closed;
  }
  if (const json::Value* url = first.find("url"); url && url->is_string()) pr.url = url->text;
  pr.checked_at = checked_at;
  return std::optional<PrInfo>(std::move(pr));
}

void pr_status_thread(App& app, const PrClock& clock) {
  // `running` goes with the queue found empty, in the same hold of the lock
  // (so a task queued meanwhile finds no thread and starts one); any other
  // way out clears it here.
  struct ClearRunning {
    App& app;
    bool cleared = false;
    ~ClearRunning() {
      if (!cleared) app.pr_status.lock()->running = false;
    }
  } guard{app};
  // Lives for one run of the thread, so a branch pushed later is seen at the latest by the next
  // run.
  RunCaches caches;
  for (;;) {
    std::string id;
    {
      auto s = app.pr_status.lock();
      if (s->queue.empty()) {
        s->running = false;
        guard.cleared = true;
        return;
      }
      // Taken off before the check, so the same task can be queued again while it is being
      // checked.
      id = std::move(s->queue.front());
      s->queue.pop_front();
    }
    try {
      check_task(app, id, clock, caches);
    } catch (...) {
      // Swallowed, like every failure of a check: the next task is checked.
    }
  }
}

Status task_pr_status(App& app, std::string_view project_id, const PrClock& clock) {
  uint64_t now = clock.unix_now();
  std::vector<std::string> due;
  {
    auto s = app.state.lock();
    auto project = find_project(*s, project_id);
    if (!project) return std::move(project).take_error();
    // Taken while the state lock is held. Code that needs both must keep this order, or two
    // threads could block each other.
    auto pr = app.pr_status.lock();
    for (const Task& t : s->tasks)
      if (t.project_id == project->id && !t.draft && !t.branch.empty() && due_for_pr_check(now, *pr, t))
        due.push_back(t.id);
  }
  bool start = false;
  {
    auto s = app.pr_status.lock();
    for (std::string& id : due)
      if (std::find(s->queue.begin(), s->queue.end(), id) == s->queue.end()) s->queue.push_back(std::move(id));
    // Set in the same hold of the lock as the test, so two calls at once cannot both start a
    // thread.
    if (!s->running && !s->queue.empty()) start = s->running = true;
  }
  if (!start) return {};
  // The clock is copied because the thread outlives this call, while `app` is only referred to and
  // must outlive the thread.
  bool started = app.pr_status_thread.start([&app, clock] {
    try {
      pr_status_thread(app, clock);
    } catch (...) {
      // The guard inside has cleared `running`; nothing else to do.
    }
  });
  // No thread: the tasks stay queued for the next call, which tries again.
  if (!started) app.pr_status.lock()->running = false;
  return {};
}

}  // namespace zenta::app

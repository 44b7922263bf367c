// One pass of the agent bus, run by the status watcher every 700 ms: queued
// notices, the request files of open agent terminals, the requests in
// flight, the waits, stale turn files. The pass holds one lock at a time and
// none while it types, reads a screen or touches a file (but for the turn
// file deleted just before a request is typed).
#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/desktop/bus/bus.h"
#include "zenta-core/hooks/bus_files.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

using std::chrono::seconds;

namespace {

// How long a terminal must be silent before a notice is typed into it or its screen is taken as an
// answer.
constexpr auto kQuiet = seconds(5);
// Output this soon after typing does not count as a reply, since the terminal also redraws for the
// pasted text itself and for the Enter that follows 350 ms later.
constexpr auto kReplyAfter = std::chrono::milliseconds(800);

// What a pass works on: a copy of the state taken at its start.
struct Pass {
  // Copies, so the pass can look tasks and links up without the state lock and sees one consistent
  // picture from start to end, even if the user changes links meanwhile.
  std::vector<Task> tasks;
  std::vector<Link> links;
  bool paused = false;
  HandleMap handles;
  BusInstant now;
  std::unordered_set<std::string> open;  // tasks with an open agent terminal
  bool changed = false;                  // links-changed at the end

  const Task* task(std::string_view id) const {
    for (const Task& t : tasks)
      if (t.id == id) return &t;
    return nullptr;
  }
  std::string handle(std::string_view id) const { return handle_of(handles, id); }
  const Link* link(std::string_view from, std::string_view to) const {
    for (const Link& l : links)
      if (l.from == from && l.to == to) return &l;
    return nullptr;
  }
};

// Answers three seconds before the command's own limit, but never sooner than two seconds: a max
// of 60 gives 57, a max of 4 or 0 gives 2. The test before the subtraction keeps the unsigned
// value from wrapping round.
BusInstant wait_deadline(BusInstant from, uint64_t max) {
  return from + seconds(std::max<uint64_t>(max > 3 ? max - 3 : 0, 2));
}

// Cut to whole seconds, 4.9 s of silence is 4 and not quiet for a span of 5, while 5.0 s is. A
// task without recorded output is quiet.
bool quiet_for(std::optional<Instant> last_output, BusInstant now, seconds span) {
  // Whole seconds, as the quiet rules are stated.
  return !last_output || std::chrono::duration_cast<seconds>(now - *last_output) >= span;
}

std::optional<Instant> last_output_of(App& app, const std::string& task_id) {
  auto act = app.activity.lock();
  if (auto it = act->find(task_id); it != act->end()) return it->second.last_output;
  return std::nullopt;
}

// The agent's hooks reported the end of a turn after `since`: a turn that
// took the message typed then.
bool hook_done_since(App& app, const std::string& task_id, BusInstant since) {
  auto act = app.activity.lock();
  auto it = act->find(task_id);
  // The time must be later than `since`, or the end of the turn before the message would be taken
  // for its answer.
  return it != act->end() && it->second.hook_text == "done" && it->second.hook_change > since;
}

std::optional<std::string> terminal_of(App& app, const std::string& task_id) {
  auto ids = app.terminal_ids.lock();
  if (auto it = ids->find(task_id); it != ids->end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> status_of(App& app, const std::string& task_id) {
  auto st = app.statuses.lock();
  auto it = st->find(task_id);
  if (it == st->end()) return std::nullopt;
  return it->second;
}

// Waiting for the user: its status says so, or its screen shows a prompt.
// An agent whose hooks said its turn is done waits for nothing: the words of
// a prompt it already had answered ("You approved ...") stay on its screen
// long after.
bool waits_for_user(App& app, const std::string& task_id) {
  // An absent status equals neither word, so such a task is judged by its screen, as is one with
  // any other status.
  auto status = status_of(app, task_id);
  if (status == "waiting") return true;
  if (status == "done") return false;
  return detect_approval_prompt(terminal_screen_text(app, task_id));
}

void deliver_pending_notices(App& app, BusInstant now) {
  std::vector<std::pair<std::string, std::string>> notices;
  {
    auto bus = app.bus.lock();
    // Copied first, because the checks below take other locks and typing must not happen under the
    // bus lock.
    notices.assign(bus->pending_notices.begin(), bus->pending_notices.end());
  }
  for (auto& [task_id, text] : notices) {
    auto term = terminal_of(app, task_id);
    // A notice that cannot be typed yet stays queued and is tried again on the next pass, also
    // when the terminal opens much later.
    if (!term) continue;
    if (!quiet_for(last_output_of(app, task_id), now, kQuiet)) continue;
    if (waits_for_user(app, task_id)) continue;
    {
      // Only the text copied above goes: one merged in meanwhile waits for
      // the next pass instead of vanishing untyped.
      auto bus = app.bus.lock();
      auto it = bus->pending_notices.find(task_id);
      if (it == bus->pending_notices.end() || it->second != text) continue;
      bus->pending_notices.erase(it);
    }
    (void)type_into_terminal(app, *term, text);
  }
}

// --- Serving requests -------------------------------------------------------

struct Served {
  // References into serve_endpoint's loop: a Served handles one request and must not be kept
  // beyond it. Each operation ends in a reply or in a queued waiter, since the command blocks
  // until its reply file appears.
  App& app;
  Pass& pass;
  const std::string& requester;
  const BusEndpoint& ep;
  const BusRequest& req;
  std::vector<const Task*> linked;

  void reply(bool ok, std::string_view text) const { hooks::write_bus_reply(ep.host_dir, req.id, ok, text); }
  void refuse(std::string_view text) const { reply(false, text); }
  std::string no_such(std::string_view name) const {
    return fmt::format("No linked agent named @{}. Linked: {}.", name, linked_agents_text(linked, pass.handles));
  }

  // Every check comes before the paste, so a refusal can truthfully say that nothing was sent. The
  // counter, the in-flight entry and the log are touched only after the paste was written, so a
  // refused message costs the requester nothing.
  void send_or_ask() {
    std::string name = req.to.empty() ? std::string() : req.to.front();
    const Task* target = find_linked_agent(linked, pass.handles, name);
    if (!target) return refuse(no_such(name));
    if (pass.paused) return refuse("The user paused agent links in Zenta. Nothing was sent.");
    if (trim(req.message).empty()) return refuse("Empty message: nothing was sent.");
    {
      auto bus = app.bus.lock();
      auto it = bus->counters.find(requester);
      // The counter holds messages already typed, so the 15th still passes and the 16th is refused
      // until the user types into the requester's terminal.
      if (it != bus->counters.end() && it->second >= kMessageLimit)
        return refuse(fmt::format(
            "Limit reached: {} messages without the user. Check with the user before sending more.",
            kMessageLimit));
    }
    auto term = terminal_of(app, target->id);
    if (!term) return refuse(fmt::format("@{} is not open in Zenta. Ask the user to open that task.", name));
    {
      auto bus = app.bus.lock();
      auto it = bus->in_flight.find(target->id);
      // Only another agent's request makes the target busy; the same requester may send a
      // follow-up, which replaces its entry below.
      if (it != bus->in_flight.end() && it->second.requester != requester)
        return refuse(fmt::format("@{} is busy with another agent's request. Try again later.", name));
    }
    if (waits_for_user(app, target->id))
      return refuse(fmt::format(
          "@{} is waiting for the user (a question or a permission). Nothing was typed into it; try again later.",
          name));

    // Framed before measuring, because the limit applies to what is really pasted. The size shown
    // is rounded up: 262145 bytes read as 257 KiB, not as the 256 that would be allowed.
    std::string framed = paste_text(frame_bus_request(pass.handle(requester), req.message));
    // Refused whole: half a message typed would leave the target's input
    // in the middle of a paste.
    if (framed.size() > kPasteLimit)
      return refuse(fmt::format(
          "Message too long: {} KiB, at most {} KiB. Nothing was sent; put the text in a file and send its path.",
          (framed.size() + 1023) >> 10, kPasteLimit >> 10));
    {
      // An older turn file must not pass for this request's answer.
      auto bus = app.bus.lock();
      if (auto it = bus->endpoints.find(target->id); it != bus->endpoints.end()) hooks::remove_turn_file(it->second.turn_file);
    }
    if (!type_into_terminal(app, *term, framed))
      return refuse(fmt::format("Could not type into @{}'s terminal.", name));
    {
      auto bus = app.bus.lock();
      // With a max of 60 the deadline is 57 s after the pass began and the entry lapses at 117 s,
      // unless a later wait extends it.
      BusInstant expires = wait_deadline(pass.now, req.max) + kInFlightGrace;
      // One entry per target: a follow-up from the same requester restarts the clock and clears
      // the mark that a wait for the user was reported.
      bus->in_flight[target->id] = InFlightRequest{requester, pass.now, false, expires};
      bus->counters[requester]++;
      // Events left from an earlier request to this target would otherwise answer the next wait at
      // once, with the old answer.
      if (auto it = bus->events.find(requester); it != bus->events.end())
        std::erase_if(it->second, [&](const BusEvent& e) { return event_target(e) == target->id; });
    }
    if (const Link* l = pass.link(requester, target->id)) {
      append_link_log(app, l->id, "to", framed);
      emit_link_flow(app, l->id, "to");
    }
    pass.changed = true;
    // A send is answered now and its result stays for a later wait; an ask gets no reply here but
    // a waiter, which complete_waiters answers in this pass or a later one.
    if (req.op == "send") return reply(true, fmt::format("Sent to @{}. Run `zenta wait` for the answer.", name));
    auto bus = app.bus.lock();
    bus->waiters.push_back({requester, req.id, {target->id}, wait_deadline(pass.now, req.max)});
  }

  void wait() {
    // No names leaves the list empty, which covers() reads as every target. One unknown name
    // refuses the whole wait, so no waiter is queued for just some of the names.
    std::vector<std::string> targets;
    for (const std::string& name : req.to) {
      const Task* t = find_linked_agent(linked, pass.handles, name);
      if (!t) return refuse(no_such(name));
      targets.push_back(t->id);
    }
    auto bus = app.bus.lock();
    bus->waiters.push_back({requester, req.id, std::move(targets), wait_deadline(pass.now, req.max)});
  }

  void list() {
    if (linked.empty()) return reply(true, fmt::format("Linked agents: {}.", linked_agents_text(linked, pass.handles)));
    // Three copies, each under its own lock and never two at once; they may differ by a moment,
    // which a status list can bear.
    auto statuses = app.statuses.copy();
    BusMap<std::string> busy;
    {
      auto bus = app.bus.lock();
      for (const auto& [target, r] : bus->in_flight) busy[target] = r.requester;
    }
    auto ids = app.terminal_ids.copy();
    std::string lines;
    for (const Task* t : linked) {
      std::string state;
      // The first match wins: a closed terminal outranks a request in flight, and that outranks
      // the plain status. A target busy for someone else shows its plain status.
      if (!ids.count(t->id)) state = "not open";
      else if (auto b = busy.find(t->id); b != busy.end() && b->second == requester) state = "working on your request";
      else if (auto s = statuses.find(t->id); s != statuses.end()) state = s->second;
      else state = "idle";
      if (!lines.empty()) lines += '\n';
      lines += fmt::format("@{} ({}): {}", pass.handle(t->id), agent_display_name(t->agent), state);
    }
    reply(true, lines);
  }
};

void serve_endpoint(App& app, Pass& pass, const std::string& requester, const BusEndpoint& ep) {
  // Files are listed, read and removed through this one open folder. A task without it simply has
  // no requests.
  auto out = hooks::open_task_bus_folder(ep.host_dir, "out");
  if (!out) return;
  auto entries = list_folder(out->get());
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    // The repaired name is used for the suffix and the id; the file itself is reached by its raw
    // name, which may hold bytes that are not UTF-8.
    std::string name = utf8_repair(entry.name);
    if (!name.ends_with(".req")) continue;
    // The command only ever renames a regular file into place: a link, a
    // pipe, a device or a folder of that name is nobody's request and is
    // neither opened nor answered.
    if (entry.kind != FileKind::regular) continue;
    auto read = read_regular_at(out->get(), entry.name, hooks::kRequestLimit);
    // Checked again on what was read, because the entry may have been replaced since the folder
    // was listed.
    if (read && read->kind != FileKind::regular) continue;
    // Removed before it is served, so that the next pass does not type the same message a second
    // time.
    remove_regular_at(out->get(), entry.name);
    // Drops the four bytes of ".req": "a1.req" has the id "a1", under which the command awaits its
    // reply.
    std::string id = name.substr(0, name.size() - 4);
    if (read && !read->whole) {
      hooks::write_bus_reply(ep.host_dir, id, false,
                      fmt::format("Request too large: over {} KiB. Nothing was sent.", hooks::kRequestLimit >> 10));
      continue;
    }
    std::string text;
    // A file that could not be read or is not UTF-8 is parsed as empty text, so its id still goes
    // through the dispatch below.
    if (read && valid_utf8(read->bytes)) text = std::move(read->bytes);
    BusRequest req = parse_bus_request(id, text);
    Served s{app, pass, requester, ep, req, linked_agents(pass.links, pass.tasks, requester)};
    if (req.op == "send" || req.op == "ask") s.send_or_ask();
    else if (req.op == "wait") s.wait();
    else if (req.op == "list") s.list();
    else s.refuse("Unknown command. Run `zenta --help`.");
  }
}

// --- Requests in flight -----------------------------------------------------

void record_event(App& app, const std::string& target, const std::string& requester, BusEvent e) {
  auto bus = app.bus.lock();
  auto it = bus->in_flight.find(target);
  if (it == bus->in_flight.end() || it->second.requester != requester) return;
  bus->in_flight.erase(it);
  bus->events[requester].push_back(std::move(e));
}

// Claude Code reports its answer in a turn file, and so does Codex outside a Windows location;
// other agents are read from their screens.
bool answers_by_turn_file(const Task& t, const BusEndpoint& ep) {
  return t.agent == Agent::claude || (t.agent == Agent::codex && ep.location.kind != LocationKind::windows);
}

void check_in_flight(App& app, Pass& pass) {
  // Copied so that no bus lock is held while files and screens are read. Every later step
  // therefore looks the entry up again before changing it.
  struct Copy {
    std::string target, requester;
    BusInstant typed_at;
  };
  std::vector<Copy> copies;
  {
    auto bus = app.bus.lock();
    for (const auto& [target, r] : bus->in_flight) copies.push_back({target, r.requester, r.typed_at});
  }
  for (const Copy& c : copies) {
    const Task* target = pass.task(c.target);
    // The task itself is gone, so the request is dropped without an event; a closed terminal,
    // below, is reported to the requester.
    if (!target) {
      app.bus.lock()->in_flight.erase(c.target);
      continue;
    }
    std::optional<BusEndpoint> ep;
    {
      auto bus = app.bus.lock();
      if (auto it = bus->endpoints.find(c.target); it != bus->endpoints.end()) ep = it->second;
    }
    if (!terminal_of(app, c.target)) {
      record_event(app, c.target, c.requester, BusTerminalClosed{c.target});
      continue;
    }
    if (ep && answers_by_turn_file(*target, *ep)) {
      // Taking no file means the turn is still running: control goes on to the check for a prompt.
      if (auto r = hooks::take_turn_file(ep->turn_file)) {
        record_event(app, c.target, c.requester,
                     BusAnswer{c.target, turn_answer_text(*r, target->agent), pass.now - c.typed_at, true});
        continue;
      }
    } else {
      // The answer is on the screen once the agent falls quiet, or once its
      // hooks report the turn done: some agents keep redrawing (a spinner,
      // a cursor) and are never quiet.
      // The words of a prompt on a screen whose turn is done are history.
      auto last = last_output_of(app, c.target);
      bool done = hook_done_since(app, c.target, c.typed_at);
      // Typed at 0 s with the last output at 0.5 s, nothing counts as an answer yet; with the last
      // output at 3 s, the screen is read from 8 s on. A task with no recorded output has not
      // answered, although quiet_for would call it quiet. The hook's report needs no silence.
      if (done || (last && *last > c.typed_at + kReplyAfter && quiet_for(last, pass.now, kQuiet))) {
        std::string screen = terminal_screen_text(app, c.target);
        if (done || !detect_approval_prompt(screen)) {
          record_event(app, c.target, c.requester,
                       BusAnswer{c.target, screen_excerpt(screen), pass.now - c.typed_at, false});
          continue;
        }
      }
    }
    // Worked out before the bus lock is taken, since it takes the status and screen locks.
    bool waits = waits_for_user(app, c.target);
    auto bus = app.bus.lock();
    auto it = bus->in_flight.find(c.target);
    if (it == bus->in_flight.end() || it->second.requester != c.requester) continue;
    // The requester is told once per spell of waiting, not every 700 ms. When the prompt is gone
    // the mark is cleared, so a second prompt is reported again. The request stays in flight
    // throughout.
    if (waits && !it->second.waiting_told) {
      it->second.waiting_told = true;
      bus->events[c.requester].push_back(BusWaitingForUser{c.target});
    } else if (!waits) {
      it->second.waiting_told = false;
    }
  }
}

// --- Waits --------------------------------------------------------------------

std::string answer_block(const Pass& pass, const BusEndpoint& requester_ep, const BusAnswer& a) {
  std::string handle = pass.handle(a.target);
  auto [clipped, cut] = clip_text(a.text, kAnswerCut);
  std::string block;
  if (a.exact)
    block = fmt::format("@{} finished ({}):\n{}", handle, format_elapsed(a.elapsed),
                        clipped.empty() ? std::string("(no text)") : clipped);
  else
    block = fmt::format("@{} stopped ({}); approximate, read from its screen:\n{}", handle,
                        format_elapsed(a.elapsed), clipped);
  if (cut) {
    std::string file = fmt::format("answer-{}-{}.md", handle, unix_now_secs());
    // The pointer to the full answer is added only once the file has been written, so the reply
    // never names a file that does not exist.
    if (hooks::write_task_bus_file(requester_ep.host_dir, file, a.text)) {
      std::string_view sep = requester_ep.location.kind == LocationKind::windows ? "\\" : "/";
      block += fmt::format("\n[cut here; full answer in {}{}{}]", requester_ep.agent_dir, sep, file);
    }
  }
  return block;
}

std::string event_block(const Pass& pass, const BusEndpoint& ep, const BusEvent& e) {
  if (auto* a = std::get_if<BusAnswer>(&e)) return answer_block(pass, ep, *a);
  if (auto* w = std::get_if<BusWaitingForUser>(&e))
    return fmt::format(
        "@{} is waiting for the user (a question or a permission in its terminal); it goes on once the user "
        "answers.",
        pass.handle(w->target));
  return fmt::format("@{}'s terminal was closed before it answered.", pass.handle(event_target(e)));
}

bool covers(const BusWaiter& w, const std::string& target) {
  return w.targets.empty() || std::find(w.targets.begin(), w.targets.end(), target) != w.targets.end();
}

// Answers each waiter from the first that applies: events ready for it, nothing pending, deadline
// passed. The others go back on the list for the next pass.
void complete_waiters(App& app, Pass& pass) {
  std::vector<BusWaiter> waiters;
  {
    auto bus = app.bus.lock();
    // Swapped out whole, so the loop can write replies and logs without the bus lock.
    waiters.swap(bus->waiters);
  }
  std::vector<BusWaiter> kept;
  for (BusWaiter& w : waiters) {
    std::optional<BusEndpoint> ep;
    std::vector<BusEvent> mine;
    {
      auto bus = app.bus.lock();
      if (auto it = bus->endpoints.find(w.requester); it != bus->endpoints.end()) ep = it->second;
      // Without an endpoint there is no folder to reply into, so the waiter is dropped.
      if (!ep) continue;
      if (auto it = bus->events.find(w.requester); it != bus->events.end()) {
        std::vector<BusEvent> others;
        // Events are handed out once: if two waits of one requester cover the same target, the
        // earlier takes the event. Events about other targets stay for a later wait.
        for (BusEvent& e : it->second) (covers(w, event_target(e)) ? mine : others).push_back(std::move(e));
        it->second = std::move(others);
      }
    }
    // A prompt at the target is an event too, so a wait can end here while its request is still in
    // flight; another `zenta wait` then gets the answer.
    if (!mine.empty()) {
      std::string reply;
      for (const BusEvent& e : mine) {
        std::string block = event_block(pass, *ep, e);
        // The link may have been removed while the target worked. The answer is still delivered,
        // but not logged.
        if (const Link* l = pass.link(w.requester, event_target(e))) {
          append_link_log(app, l->id, "from", block);
          emit_link_flow(app, l->id, "from");
        }
        if (!reply.empty()) reply += "\n\n";
        reply += block;
      }
      hooks::write_bus_reply(ep->host_dir, w.request_id, true, reply);
      pass.changed = true;
      continue;
    }
    std::vector<std::pair<std::string, BusInstant>> pending;
    {
      auto bus = app.bus.lock();
      for (auto& [target, r] : bus->in_flight)
        if (r.requester == w.requester && covers(w, target)) {
          pending.emplace_back(target, r.typed_at);
          // Someone still waits for it: it keeps its target busy.
          r.expires = std::max(r.expires, w.deadline + kInFlightGrace);
        }
    }
    // Reached only when no event was ready, so an answer that has already arrived is never
    // reported as nothing pending.
    if (pending.empty()) {
      std::string text = "Nothing pending: no linked agent is working on a request from you.";
      if (!w.targets.empty()) {
        std::vector<std::string> names;
        for (const std::string& t : w.targets) names.push_back("@" + pass.handle(t));
        text = fmt::format("Nothing pending: {} is not working on a request from you.", fmt::join(names, ", "));
      }
      hooks::write_bus_reply(ep->host_dir, w.request_id, true, text);
      continue;
    }
    // Passing the deadline ends the wait, not the request: the entry stays in flight for its grace
    // time, and the reply counts as a success.
    if (pass.now >= w.deadline) {
      std::vector<std::string> items;
      for (const auto& [target, typed] : pending)
        items.push_back(fmt::format("@{} ({})", pass.handle(target), format_elapsed(pass.now - typed)));
      hooks::write_bus_reply(ep->host_dir, w.request_id, true,
                      fmt::format("Still working: {}. Run `zenta wait` again to keep waiting.", fmt::join(items, ", ")));
      continue;
    }
    kept.push_back(std::move(w));
  }
  // Added to the list rather than assigned, so waiters queued since the swap are kept.
  auto bus = app.bus.lock();
  bus->waiters.insert(bus->waiters.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}

// A target that never gives a recognisable answer would otherwise stay busy
// for every other agent for good.
void expire_in_flight(App& app, const Pass& pass) {
  auto bus = app.bus.lock();
  // No event is left behind: a wait that comes after this is told that nothing is pending.
  std::erase_if(bus->in_flight, [&](const auto& kv) { return pass.now >= kv.second.expires; });
}

// A turn that ends with no request in flight leaves a file nobody asked for, which could later
// pass for an answer. Paths are gathered under the lock and the files removed after it.
void clean_turn_files(App& app, const Pass& pass) {
  std::vector<std::string> stale;
  {
    auto bus = app.bus.lock();
    for (const auto& [task, ep] : bus->endpoints)
      if (pass.open.count(task) && !bus->in_flight.count(task)) stale.push_back(ep.turn_file);
  }
  hooks::remove_turn_files(stale);
}

}  // namespace

// The reference leads into the event, so it must not be used after the event is destroyed.
const std::string& event_target(const BusEvent& e) {
  return std::visit([](const auto& v) -> const std::string& { return v.target; }, e);
}

void bus_pump(App& app, BusInstant now) {
  Pass pass;
  pass.now = now;
  {
    auto s = app.state.lock();
    pass.tasks = s->tasks;
    pass.links = s->links;
    pass.paused = s->links_paused;
  }
  // Computed once from the copied tasks, so a handle means the same agent in every reply of this
  // pass.
  pass.handles = agent_handles(pass.tasks);

  deliver_pending_notices(app, now);

  {
    auto ids = app.terminal_ids.lock();
    for (const auto& [task, term] : *ids) pass.open.insert(task);
  }
  // Copied because serving a request takes the bus lock itself, and the mutex cannot be taken
  // twice by one thread.
  std::vector<std::pair<std::string, BusEndpoint>> endpoints;
  {
    auto bus = app.bus.lock();
    for (const auto& [task, ep] : bus->endpoints)
      if (pass.open.count(task)) endpoints.emplace_back(task, ep);
  }
  for (const auto& [task, ep] : endpoints) serve_endpoint(app, pass, task, ep);

  // The order matters: answers found here reach their waiters in the same pass, and waiters extend
  // the expiry of their requests before expire_in_flight looks at it. Turn files are cleaned last,
  // when it is settled which targets still have a request.
  check_in_flight(app, pass);
  complete_waiters(app, pass);
  expire_in_flight(app, pass);
  clean_turn_files(app, pass);
  // Sent once however many messages passed, and with no lock held, since building the payload
  // locks the state and then the bus.
  if (pass.changed) emit_links_changed(app);
}

}  // namespace zenta::app

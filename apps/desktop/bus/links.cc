// Links between agents and what travels with them: the link commands, the
// page's view of the links, each link's totals and short log, notices that
// tell a lead whom it can reach, and forgetting what belongs to nobody.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/app/state_change.h"
#include "zenta-core/hooks/bus_files.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/json/json.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta::app {

namespace {

// The pointer leads into `tasks`: use it only while that vector is unchanged, which for the shared
// state means under its lock.
const Task* task_by_id(const std::vector<Task>& tasks, std::string_view id) {
  for (const Task& t : tasks)
    if (t.id == id) return &t;
  return nullptr;
}

// The notice file of a Claude Code task, rewritten as `update` says.
template <class F>
void rewrite_notice_file(const Location& loc, std::string_view task_id, F update) {
  // Without a bus folder for the task there is nowhere to write, and the notice is dropped without
  // an error.
  if (auto dir = hooks::task_bus_dir(loc, task_id)) hooks::rewrite_notice(dir->on_host, update);
}

void queue_notice(App& app, const std::string& task_id, std::string_view text) {
  auto bus = app.bus.lock();
  // try_emplace leaves an existing entry alone, so a second notice is joined below the first. The
  // pump then types both as one paste instead of two in a row.
  auto [it, fresh] = bus->pending_notices.try_emplace(task_id, text);
  if (!fresh) it->second = fmt::format("{}\n{}", it->second, text);
}

}  // namespace

// --- Notices ----------------------------------------------------------------

void deliver_notice(App& app, const Task& task, const Location& loc, std::string_view text, bool now,
                    BusInstant at) {
  if (task.agent == Agent::shell) return;
  // Without `now` nothing is typed here: Claude Code gets the text in its notice file, below what
  // is still unread there, and other agents get it from the pump's queue.
  if (!now) {
    if (task.agent == Agent::claude) {
      rewrite_notice_file(loc, task.id, [&](const std::string& old) {
        if (trim(old).empty()) return std::string(text);
        return fmt::format("{}\n{}", trim_end(old), text);
      });
      return;
    }
    queue_notice(app, task.id, text);
    return;
  }
  // Copied out so that terminal_ids is released before the screen is read and the paste is typed,
  // which take locks of their own.
  std::optional<std::string> term;
  {
    auto ids = app.terminal_ids.lock();
    if (auto it = ids->find(task.id); it != ids->end()) term = it->second;
  }
  if (term) {
    // A task with no recorded output counts as quiet.
    bool quiet = true;
    {
      auto act = app.activity.lock();
      if (auto it = act->find(task.id); it != act->end())
        quiet = at - it->second.last_output >= std::chrono::milliseconds(2500);
    }
    // The screen is read only for a quiet terminal. When a check or the paste itself fails,
    // control falls through to the queue, so the notice is still delivered by a later pass.
    if (quiet && !detect_approval_prompt(terminal_screen_text(app, task.id)) &&
        type_into_terminal(app, *term, text))
      return;
  }
  queue_notice(app, task.id, text);
}

void notify_lead_links(App& app, std::string_view lead_id) {
  // All that the notice needs is copied under the state lock; the file is written and the bus lock
  // taken after it is released. An empty `agents` still produces a notice, since losing the last
  // link is news too.
  std::vector<std::string> agents;
  std::optional<Task> lead;
  std::optional<Location> loc;
  {
    auto s = app.state.lock();
    HandleMap handles = agent_handles(s->tasks);
    for (const Link& l : s->links) {
      if (l.from != lead_id) continue;
      if (const Task* t = task_by_id(s->tasks, l.to))
        agents.push_back(fmt::format("@{} ({})", handle_of(handles, t->id), agent_display_name(t->agent)));
    }
    if (const Task* t = task_by_id(s->tasks, lead_id)) {
      lead = *t;
      for (const Project& p : s->projects)
        if (p.id == t->project_id) loc = p.location;
    }
  }
  if (!lead || !loc || lead->agent == Agent::shell) return;
  std::string text = link_notice_text(agents);
  if (lead->agent == Agent::claude) {
    rewrite_notice_file(*loc, lead->id, [&](const std::string& old) { return merge_notice_text(old, text); });
    return;
  }
  // Merged rather than appended as queue_notice does, and under one lock, so the pump sees either
  // the old text or the finished one.
  auto bus = app.bus.lock();
  std::string& pending = bus->pending_notices[lead->id];
  pending = merge_notice_text(pending, text + std::string(kNoticeSuffix));
}

// --- Statistics, log, views -------------------------------------------------

void append_link_log(App& app, const std::string& link_id, std::string_view dir, std::string_view text) {
  // Estimated from the whole text, while the log entry keeps just the clipped part; the totals
  // therefore count what was really sent.
  uint64_t tokens = token_estimate(text);
  LinkLogEntry entry{clip_text(text, kLogCut).first, std::string(dir), tokens, unix_now_secs()};
  auto bus = app.bus.lock();
  LinkStats& st = bus->link_stats[link_id];
  st.msgs++;
  st.tokens += tokens;
  auto& log = bus->link_logs[link_id];
  log.push_back(std::move(entry));
  while (log.size() > kLinkLogKeep) log.pop_front();
}

void emit_link_flow(App& app, std::string_view link_id, std::string_view dir) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("link_id");
  w.string(link_id);
  w.key("dir");
  w.string(dir);
  w.end_object();
  emit(app, "link-flow", std::move(out));
}

std::vector<LinkView> link_views(App& app, const std::vector<Link>& links) {
  std::vector<LinkView> out;
  out.reserve(links.size());
  // Looked up with find, not [], so that showing a link creates no entry for it; a link without
  // traffic shows 0 messages and 0 tokens.
  auto bus = app.bus.lock();
  for (const Link& l : links) {
    LinkView v{l.id, l.from, l.to, 0, 0};
    if (auto it = bus->link_stats.find(l.id); it != bus->link_stats.end()) {
      v.msgs = it->second.msgs;
      v.tokens = it->second.tokens;
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::string links_changed_payload(App& app) {
  // Copies let the state lock go before link_views takes the bus lock, and the JSON is written
  // with neither held.
  std::vector<Link> links;
  std::vector<Task> tasks;
  {
    auto s = app.state.lock();
    links = s->links;
    tasks = s->tasks;
  }
  std::vector<LinkView> views = link_views(app, links);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_links_field(w, views);
  write_string_map_field(w, "handles", agent_handles(tasks));
  w.end_object();
  return out;
}

void emit_links_changed(App& app) { emit(app, "links-changed", links_changed_payload(app)); }

// Called after tasks or links are removed. The maps are keyed by task or link id, except that a
// request in flight is keyed by its target and also names its requester: it goes when either of
// the two is gone.
void prune_bus_state(App& app, const AppState& state) {
  std::unordered_set<std::string> tasks, links;
  for (const Task& t : state.tasks) tasks.insert(t.id);
  for (const Link& l : state.links) links.insert(l.id);
  // `keep` is held by reference, so the predicate must not outlive the sets above.
  auto gone = [](const std::unordered_set<std::string>& keep) {
    return [&keep](const auto& kv) { return !keep.count(kv.first); };
  };
  auto bus = app.bus.lock();
  std::erase_if(bus->endpoints, gone(tasks));
  std::erase_if(bus->in_flight,
                [&](const auto& kv) { return !tasks.count(kv.first) || !tasks.count(kv.second.requester); });
  std::erase_if(bus->events, gone(tasks));
  std::erase_if(bus->waiters, [&](const BusWaiter& w) { return !tasks.count(w.requester); });
  std::erase_if(bus->counters, gone(tasks));
  std::erase_if(bus->pending_notices, gone(tasks));
  std::erase_if(bus->link_stats, gone(links));
  std::erase_if(bus->link_logs, gone(links));
}

// A missing counter reads as zero messages, so erasing it is the reset.
void reset_message_counter(App& app, const std::string& task_id) { app.bus.lock()->counters.erase(task_id); }

// --- Commands ---------------------------------------------------------------

Result<std::string> link_create(App& app, const std::string& from, const std::string& to) {
  // apply_change instead of change_state, because the answer is built by links_changed_payload,
  // which locks the state itself and so has to run after the change has let go.
  Status made = apply_change(app, [&](Change& c) -> Status {
    AppState& s = c.state;
    const Task* a = task_by_id(s.tasks, from);
    const Task* b = task_by_id(s.tasks, to);
    if (!a || !b) return fail("tarefa não encontrada");
    // A task reaches the bus once it is no draft, before its started mark.
    if (a->draft || b->draft) return fail("tarefa ainda não começou");
    if (from == to) return fail("um agente não pode se ligar a ele mesmo");
    if (b->agent == Agent::shell) return fail("um terminal sem agente não responde mensagens; ligue a um agente");
    // Links have a direction: A to B and B to A are two links, and only the same pair in the same
    // direction is refused.
    if (std::any_of(s.links.begin(), s.links.end(), [&](const Link& l) { return l.from == from && l.to == to; }))
      return fail("esses dois já estão ligados");
    s.links.push_back({new_uuid(), from, to});
    // `from` is copied into the step. Both calls lock the state again, which would deadlock inside
    // the edit.
    c.then([&app, from] {
      notify_lead_links(app, from);
      emit_links_changed(app);
    });
    return {};
  });
  if (!made) return std::move(made).take_error();
  return links_changed_payload(app);
}

Result<std::string> link_remove(App& app, const std::string& id) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    // The lead's id is noted before the link is erased, because the step after the save needs to
    // know whom to tell.
    std::optional<std::string> lead;
    for (const Link& l : c.state.links)
      if (l.id == id) {
        lead = l.from;
        break;
      }
    if (lead) {
      std::erase_if(c.state.links, [&](const Link& l) { return l.id == id; });
      // Removing the link takes its totals and log along while the state is still locked, so the
      // pruning works from exactly the state that was saved.
      c.saved([&app](const AppState& now) { prune_bus_state(app, now); });
    } else {
      // An unknown id is no error: nothing is saved or pruned, yet the page still gets
      // links-changed and the command still answers null.
      c.unchanged();
    }
    c.then([&app, lead] {
      if (lead) notify_lead_links(app, *lead);
      emit_links_changed(app);
    });
    return std::string("null");
  });
}

Result<std::string> links_pause(App& app, bool paused) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    // Takes effect at the pump's next pass, which copies the flag: new sends and asks are refused,
    // while waits, lists and requests already in flight go on.
    c.state.links_paused = paused;
    return std::string("null");
  });
}

Result<std::string> link_log(App& app, const std::string& id) {
  // Copied so that the JSON is written without the bus lock. A link with no log, or an unknown id,
  // answers an empty array.
  std::deque<LinkLogEntry> log;
  {
    auto bus = app.bus.lock();
    if (auto it = bus->link_logs.find(id); it != bus->link_logs.end()) log = it->second;
  }
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const LinkLogEntry& e : log) {
    w.begin_object();
    w.key("dir");
    w.string(e.dir);
    w.key("text");
    w.string(e.text);
    w.key("tokens");
    w.uint(e.tokens);
    w.key("at");
    w.uint(e.at);
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace zenta::app

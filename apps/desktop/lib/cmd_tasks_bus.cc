#include "apps/desktop/lib/cmd_tasks_bus.h"

#include "apps/desktop/lib/handles.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {

void prune_bus_state(App& app, const AppState&) {
  // Nothing is kept per task or link yet; taking the lock keeps the order
  // (state, then bus) the real pruning will have.
  (void)app.bus.lock();
}

void notify_lead_links(App&, std::string_view) {}

std::string links_changed_payload(App& app) {
  std::vector<Link> links;
  std::vector<Task> tasks;
  {
    auto s = app.state.lock();
    links = s->links;
    tasks = s->tasks;
  }
  std::vector<LinkView> views;
  for (const Link& l : links) views.push_back({l.id, l.from, l.to, 0, 0});
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_links_field(w, views);
  write_string_map_field(w, "handles", agent_handles(tasks));
  w.end_object();
  return out;
}

void emit_links_changed(App& app) { emit(app, "links-changed", links_changed_payload(app)); }

}  // namespace zenta::app

// get_state: everything the page shows, read in one call when it loads.
#include <fmt/format.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/bus/handles.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {

std::string state_snapshot(App& app) {
  // Copy out under each lock and write without any; the status map is held
  // while the bus is read (the order is in app.h).
  AppState s = clone_app_state(*app.state.lock());
  TaskMap<std::string> statuses;
  std::vector<LinkView> links;
  HandleMap handles;
  {
    auto st = app.statuses.lock();
    statuses = *st;
    links = link_views(app, s.links);
    handles = agent_handles(s.tasks);
  }

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("projects");
  w.begin_array();
  for (const Project& p : s.projects) write_project(w, p);
  w.end_array();
  write_tasks_field(w, s.tasks);
  write_string_map_field(w, "statuses", statuses);
  write_string_list_field(w, "distros", {});  // no WSL on this platform
  w.key("settings");
  write_settings(w, s.settings);
  write_links_field(w, links);
  write_string_map_field(w, "handles", handles);
  write_bool_field(w, "links_paused", s.links_paused);
  write_bool_field(w, "packaged", false);
  write_text_field(w, "platform", "linux");
  w.end_object();
  return out;
}

void state_commands(CommandList& l) {
  l.add("get_state", Runs::task, kApp, [](Env& env) { return state_snapshot(*env.app); });
}

}  // namespace zenta::app

// What the task and project commands ask of the agent bus: forgetting the
// state of tasks and links that are gone, telling a lead which agents it can
// reach, and the links-changed event. The bus keeps no statistics, requests
// or endpoints yet, so these do only what needs no bus state; the bus code
// replaces this file when it lands.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/lib/app.h"
#include "zenta-core/state/state.h"

namespace zenta::app {

// Called with the state lock held, after a successful save; takes the bus lock.
void prune_bus_state(App& app, const AppState& state);
// Called with no lock held.
void notify_lead_links(App& app, std::string_view lead_task_id);
// {"links":[…],"handles":{…}} from the current state; called with no lock held.
std::string links_changed_payload(App& app);
void emit_links_changed(App& app);

}  // namespace zenta::app

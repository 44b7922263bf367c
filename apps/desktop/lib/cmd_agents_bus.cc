// Where the agent bus plugs into the opening of task terminals. The bus
// replaces these two bodies with its client script and its endpoint table.
#include "apps/desktop/lib/cmd_agents.h"

namespace zenta::app {

std::string_view bus_client_script() { return {}; }

void register_bus_endpoint(App&, const std::string&, const hooks::BothPaths&, const hooks::BothPaths&,
                           const Location&) {}

}  // namespace zenta::app

/*
 * Stores the settings sent by the page through change_state and replies null. The handler passes
 * on the decoded record whole, and nothing is merged with the settings stored before.
 */
#include "apps/desktop/lib/cmd_settings.h"

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/state_change.h"

namespace zenta::app {

Result<std::string> save_settings(App& app, const Settings& settings) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    c.state.settings = settings;
    return json_null();
  });
}

void settings_commands(CommandList& l) {
  struct Save {
    Settings settings;
  };
  l.add("save_settings", Runs::task, kApp, keys(key("settings", &Save::settings)),
        [](Env& env, const Save& a) { return save_settings(*env.app, a.settings); });
}

}  // namespace zenta::app

#include "apps/desktop/lib/cmd_settings.h"

#include "apps/desktop/lib/commands.h"

namespace zenta::app {

Result<std::string> save_settings(App& app, const Settings& settings) {
  auto s = app.state.lock();
  set_claude_usage_enabled(settings.claude_usage);
  s->settings = settings;
  if (auto saved = persist_state(app.state_path, *s); !saved) return std::move(saved).take_error();
  return json_null();
}

void settings_commands(CommandList& l) {
  struct Save {
    Settings settings;
  };
  l.add("save_settings", Runs::task, kApp, keys(key("settings", &Save::settings)),
        [](Env& env, const Save& a) { return save_settings(*env.app, a.settings); });
}

}  // namespace zenta::app

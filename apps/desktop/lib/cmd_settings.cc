#include "apps/desktop/lib/cmd_settings.h"

namespace zenta::app {

Result<std::string> save_settings(App& app, const Settings& settings) {
  auto s = app.state.lock();
  s->settings = settings;
  if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
  return json_null();
}

Result<std::string> cmd_save_settings(Env& env) { return save_settings(*env.app, env.args.settings("settings")); }

}  // namespace zenta::app

// The bodies of the page's commands, one plain function each, grouped by
// concern in cmd_*.cc. The table in commands.cc names them; a command whose
// body is not written yet has none there and answers "not available yet".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// get_state: the whole state the page shows, as one compact JSON object.
std::string state_snapshot(App& app);
Result<std::string> cmd_get_state(Env& env);

// set_language: English exactly for "en".
void set_language(App& app, std::string_view lang);
Result<std::string> cmd_set_language(Env& env);
Result<std::string> cmd_link_create(Env& env);
Result<std::string> cmd_link_remove(Env& env);
Result<std::string> cmd_links_pause(Env& env);
Result<std::string> cmd_link_log(Env& env);

// open_url: only http(s) addresses without control characters or quotes go
// to the system's opener; anything else is "endereço inválido".
bool url_acceptable(std::string_view url);
Status open_url(std::string_view url);
Result<std::string> cmd_open_url(Env& env);

Result<std::string> cmd_crash_report(Env& env);

}  // namespace zenta::app

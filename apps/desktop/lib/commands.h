// The page's commands, gathered from their concerns. Each cmd_*.cc ends with
// its `*_commands`, which describes every command of that concern beside its
// body (see the contract atop dispatch.h); command_table() joins them.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

void state_commands(CommandList& l);     // cmd_state.cc
void app_commands(CommandList& l);       // cmd_app.cc
void settings_commands(CommandList& l);  // cmd_settings.cc
void project_commands(CommandList& l);   // cmd_projects.cc
void task_commands(CommandList& l);      // cmd_tasks.cc
void board_commands(CommandList& l);     // cmd_board.cc
void git_commands(CommandList& l);       // cmd_git.cc
void open_commands(CommandList& l);      // cmd_open.cc
void agent_commands(CommandList& l);     // cmd_agents.cc
void terminal_commands(CommandList& l);  // terminal_commands.cc
void usage_commands(CommandList& l);     // cmd_usage.cc
void link_commands(CommandList& l);      // cmd_app.cc
void sync_commands(CommandList& l);      // cmd_sync.cc
void note_commands(CommandList& l);      // cmd_notes.cc
void voice_commands(CommandList& l);     // cmd_voice.cc
void pull_commands(CommandList& l);      // cmd_pulls.cc
void port_commands(CommandList& l);      // cmd_ports.cc
void paste_commands(CommandList& l);     // cmd_paste.cc
void memory_commands(CommandList& l);    // cmd_memory.cc
void update_commands(CommandList& l);    // cmd_updates.cc

// Voice input as this run uses it: the per-user data folder's identifier,
// this executable for the transcriber, the processor test, and (only with
// `automation`) the test sources and presets; a malformed test setting is
// reported on standard error and changes nothing.
void setup_voice(voice::Voice& voice, bool automation);

// Updates as this run gets them: the built-in feed and key, and (only with
// `automation`) the test settings; a malformed test setting is reported on
// standard error and changes nothing.
void setup_updates(App& app, bool automation);
// update_check: asks the feed; on success the offer (or none) replaces the
// one App holds, and the reply is {version, notes} or null.
Result<std::string> update_check(App& app);
// update_install: installs the offer App holds, with {got, total} on the
// channel after each piece and {finished: true} after the last; then asks
// the shell to restart into the new AppImage.
Result<std::string> update_install(App& app, const platform::ChannelPtr& on_event);

// get_state: the whole state the page shows, as one compact JSON object.
std::string state_snapshot(App& app);

// set_language: English exactly for "en".
void set_language(App& app, std::string_view lang);

// open_url: only http(s) addresses without control characters or quotes go
// to the system's opener; anything else is "endereço inválido".
bool url_acceptable(std::string_view url);
Status open_url(std::string_view url);

}  // namespace zenta::app

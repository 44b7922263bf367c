// The program's entry and its end: the run routine that configures and
// starts the shell, setup, the page-load hook, the second-start callback and
// the exit handler.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "platform/bridge.h"
#include "platform/shell.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// ZENTA_DATA_DIR when set and not empty, else nothing. No other check.
std::optional<std::filesystem::path> data_dir_override();

// The override, or the per-user data folder joined with the identifier.
Result<std::filesystem::path> data_folder(const std::optional<std::filesystem::path>& override);

// The files older versions left that nothing reads any more.
void delete_obsolete_files(const std::filesystem::path& data_dir);

// Prepares the data folder, installs the crash hook, loads and repairs
// state.json, builds App, hands it to the commands' environment (which owns
// everything that lives for the whole run) and starts the status watcher.
// With `automation` (the program runs under WebDriver) the settings meant
// for tests are read too.
Status setup_app(Env& env, const platform::Services& services,
                 const std::optional<std::filesystem::path>& override, bool automation = false);

// Every page load ends all terminal sessions: the old page's output
// channels are gone, so its terminals could never be shown again.
void kill_terminals_on_page_load(Env& env, platform::PageLoad load);

// A second start of the program: window "main" comes to the front (once
// setup has run).
void bring_main_window_forward(Env& env);

// The event loop ended: terminals are killed, the git helpers shut down.
void on_exit(Env& env);

// The main routine; returns the process exit code.
int run(const std::vector<std::string>& argv);

}  // namespace zenta::app

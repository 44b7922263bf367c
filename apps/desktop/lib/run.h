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

// Everything that lives for the whole run, owned in one place; the managed
// states point into it once setup has built them.
struct Program {
  Managed managed;
  std::optional<std::filesystem::path> data_dir;
  std::unique_ptr<PendingUpdate> pending;
  std::unique_ptr<App> app;
  platform::Services services;
};

// ZENTA_DATA_DIR when set and not empty, else nothing. No other check.
std::optional<std::filesystem::path> data_dir_override();

// The override, or the per-user data folder joined with the identifier.
Result<std::filesystem::path> data_folder(const std::optional<std::filesystem::path>& override);

// The files older versions left that nothing reads any more.
void delete_obsolete_files(const std::filesystem::path& data_dir);

// Prepares the data folder, installs the crash hook, loads and repairs
// state.json, builds and registers App and starts the status watcher.
Status setup_app(Program& program, const platform::Services& services,
                 const std::optional<std::filesystem::path>& override);

// Every page load ends all terminal sessions: the old page's output
// channels are gone, so its terminals could never be shown again.
void kill_terminals_on_page_load(Program& program, platform::PageLoad load);

// A second start of the program: window "main" comes to the front.
void bring_main_window_forward(Program& program);

// The event loop ended: terminals are killed, the git helpers shut down.
void on_exit(Program& program);

// The main routine; returns the process exit code.
int run(const std::vector<std::string>& argv);

}  // namespace zenta::app

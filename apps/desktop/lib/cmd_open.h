// Opening a started task's folder outside the application: in VS Code, or in
// the desktop's file manager.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// Local VS Code launchers, tried in order before the Flatpak application.
inline constexpr const char* kVscodeLaunchers[] = {"code", "/snap/bin/code", "/usr/share/code/bin/code"};

Status open_vscode(App& app, std::string_view task_id);
Status open_folder(App& app, std::string_view task_id);

Result<std::string> cmd_open_vscode(Env& env);
Result<std::string> cmd_open_folder(Env& env);

}  // namespace zenta::app

// Opening a started task's folder outside the application: in VS Code, or in
// the desktop's file manager.
#pragma once

#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// Local VS Code launchers, tried in order before the Flatpak application.
inline constexpr const char* kVscodeLaunchers[] = {"code", "/snap/bin/code", "/usr/share/code/bin/code"};

// Both take the started task the dispatcher found.
Status open_vscode(const Project& project, const Task& task);
Status open_folder(const Project& project, const Task& task);

}  // namespace zenta::app

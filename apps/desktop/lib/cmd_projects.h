// Adding a folder to the projects and taking a project off the list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// A git repository (its top-level folder), a folder of sub-repositories, a
// plain folder ("plain") or a new repository ("init"). Replies the project.
Result<std::string> add_project(App& app, std::string_view path, const std::optional<std::string>& mode);
// The folder add_project works on: trimmed, "~" and "~/…" from the home
// folder, a relative path made absolute against the current folder, no
// trailing "/" (but for "/" itself); "informe a pasta do projeto" when
// nothing was typed.
Result<std::string> project_path_from(std::string_view typed);
// Drops the project, its tasks and every link that no longer joins two
// remaining tasks. Nothing on disk is touched.
Result<std::string> remove_project(App& app, std::string_view project_id);

}  // namespace zenta::app

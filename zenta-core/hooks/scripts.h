// The helper scripts of a data folder's `bin` and the bus paths of a task,
// in both the form programs in the location see and the form this process
// opens.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenta-core/exec/paths.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta::hooks {

// A path in both forms, like DataDir.
struct BothPaths {
  std::string in_location;
  std::string on_host;
  bool operator==(const BothPaths&) const = default;
};

// "bus/<id>" under the data folder. Both refuse an id that is not the UUID
// text the program makes ("id de tarefa inválido: {}"): it becomes a part of
// a path that is written and cleaned.
Result<BothPaths> task_bus_dir(const Location& loc, std::string_view task_id);
// "bus/turns/<id>.json" under the data folder.
Result<BothPaths> turn_file_path(const Location& loc, std::string_view task_id);

// Texts of the scripts this side owns.
extern const std::string_view kStatuslineScript;  // bin/zenta-statusline
extern const std::string_view kZentaCmd;          // bin/zenta.cmd (windows)
extern const std::string_view kZentaOpen;         // bin/zenta-open (wsl)

// Writes each (name, text) as bin/<name> of a distribution's data folder
// when its content differs, then makes the written ones executable inside
// the distribution; serialised with every other writer of the scripts.
Status install_bin_scripts(std::string_view distro, const DataDir& dd,
                           const std::vector<std::pair<std::string, std::string_view>>& scripts);

// Writes a script of a local data folder whole, executable from its creation.
Status write_local_script(const std::string& path, std::string_view text);

}  // namespace zenta::hooks

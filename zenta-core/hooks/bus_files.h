// The bus's files as this process reaches them. Everything under
// ~/.zenta/bus is writable by every program the user runs, agents included,
// so nothing there is trusted: a task's folder, its `in` and `out` and the
// `turns` folder are opened from their parent without following a link;
// only regular files are read, never past a limit; temporary files are made
// exclusively; and clean-up removes only regular files of the names the bus
// itself uses. A link, a pipe or a device in place of any of them is left
// alone and never followed, read or answered.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/util/result.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::hooks {

// A request file larger than this gets one error reply and is deleted.
inline constexpr size_t kRequestLimit = size_t{1} << 20;
// Turn files and notice files are the agents' hooks' and ours; past these
// sizes they are taken as holding nothing.
inline constexpr size_t kTurnFileLimit = size_t{8} << 20;
inline constexpr size_t kNoticeLimit = size_t{1} << 20;

// The folder `sub` ("in", "out", or "" for the folder itself) of a task's
// bus folder `host_dir` (".../bus/<task id>"); with `make`, missing folders
// are created.
Result<UniqueFd> open_task_bus_folder(const std::string& host_dir, std::string_view sub, bool make = false);

// in/<id>.txt under `host_dir`, through a temporary file: "ok" or "error", a line
// feed, the text without trailing white space, a line feed. Errors are
// dropped: the command then runs into its own time limit.
void write_bus_reply(const std::string& host_dir, std::string_view request_id, bool ok, std::string_view text);

// A file written whole into the task's bus folder (the full text of a cut
// answer); false when it could not be.
bool write_task_bus_file(const std::string& host_dir, std::string_view name, std::string_view text);

// The text of a turn file (".../bus/turns/<id>.json"), which is deleted;
// nothing while there is none (the agent has not finished). An oversized
// one reads as empty.
std::optional<std::string> take_turn_file(const std::string& turn_file);
void remove_turn_file(const std::string& turn_file);
// Many at once, each folder opened once (the pump's every pass).
void remove_turn_files(const std::vector<std::string>& turn_files);

// Deletes what an earlier run left in the task's `out` folder: regular
// files named *.req or *.tmp, nothing else.
void clear_stale_requests(const std::string& host_dir);

// Rewrites the task's notice file with `update(old text)`, "" standing for a
// missing or unreadable one. Errors lose the notice, as a notice is a hint.
void rewrite_notice(const std::string& host_dir, const std::function<std::string(const std::string&)>& update);

}  // namespace zenta::hooks

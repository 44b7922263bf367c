// The persisted application state: one AppState with projects, task cards,
// settings and agent links, its records' JSON readers and the writer of
// state.json, and the state file itself (load with repairs, atomic save).
#pragma once

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenta-core/json/json.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta {

// --- Records -----------------------------------------------------------------
// The member initialisers are the values a missing key reads as (required
// keys have none that matters). Each record's JSON keys, their order and
// which are required are listed once, in the field tables of state.cc.

struct SubRepo {
  std::string dir;          // relative to the project folder, and to the task folder
  std::string base_branch;
  bool operator==(const SubRepo&) const = default;
};

enum class ColumnRule : uint8_t { note, working, waiting, done };

struct Column {
  std::string id;
  std::string name;   // empty for the default columns: the page names them
  std::string color;  // "#" and hex digits
  std::optional<ColumnRule> rule;
  bool operator==(const Column&) const = default;
};

Column make_column(std::string id, std::string color, std::optional<ColumnRule> rule);
// backlog (note), progress (working), waiting (waiting), review (done), done (none).
std::vector<Column> default_columns();

struct Board {
  std::vector<Column> columns = default_columns();
  bool operator==(const Board&) const = default;
};

struct Project {
  std::string id;
  std::string name;
  Location location;
  std::string base_branch;
  bool git = true;
  Board board;
  std::vector<SubRepo> repos;  // empty for a plain repository
  bool operator==(const Project&) const = default;
};

enum class Agent : uint8_t { claude, codex, gemini, opencode, copilot, antigravity, shell };

struct Draft {
  std::optional<std::string> branch;  // absent: no branch was given
  bool existing_branch = false;
  bool install_deps = false;
  bool operator==(const Draft&) const = default;
};

struct After {
  std::string task;  // id of the task waited for
  std::string base;  // commit of the base branch when the wait began; may be empty
  bool operator==(const After&) const = default;
};

enum class PrState : uint8_t { draft, open, merged, closed };

struct PrInfo {
  uint32_t number = 0;
  PrState state = PrState::open;
  std::string url;
  uint64_t checked_at = 0;  // 0: never checked
  bool operator==(const PrInfo&) const = default;
};

struct Task {
  std::string id;
  std::string project_id;
  std::string title;
  std::string prompt;
  std::string branch;
  std::string worktree;  // the task folder, or the project folder when in_project
  Agent agent = Agent::claude;
  uint16_t port = 0;
  bool install_deps = false;
  uint64_t created_at = 0;
  bool started = false;
  bool own_session = false;
  std::optional<Draft> draft;  // present exactly while the task is not started
  std::string column;
  uint64_t column_since = 0;
  bool pinned = false;
  std::optional<PrInfo> pr;
  bool in_project = false;
  std::optional<After> after;
  std::vector<SubRepo> repos;
  bool operator==(const Task&) const = default;
};

struct Link {
  std::string id;    // a version-4 UUID
  std::string from;  // task whose agent leads and may send
  std::string to;
  bool operator==(const Link&) const = default;
};

struct Settings {
  std::string language = "auto";
  std::string ui_font = "Inter";
  std::string term_font = "JetBrains Mono";
  uint16_t term_font_size = 13;
  Agent default_agent = Agent::claude;
  bool install_deps = true;
  bool notifications = true;
  bool auto_update = true;
  bool agent_hooks = true;
  bool claude_usage = true;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();

struct AppState {
  std::vector<Project> projects;
  std::vector<Task> tasks;  // all projects' tasks together
  Settings settings;
  std::vector<Link> links;
  bool links_paused = false;
  bool operator==(const AppState&) const = default;
};

// An independent copy, for work done without the state lock.
AppState clone_app_state(const AppState& s);

// The `input` of create_task. Only read, never written.
struct NewTask {
  std::string project_id;
  std::string prompt;
  Agent agent = Agent::claude;
  std::optional<std::string> branch;
  bool existing_branch = false;
  bool install_deps = false;
  bool draft = false;
  bool in_project = false;
  std::optional<std::string> after;  // id of a task to wait for
  bool operator==(const NewTask&) const = default;
};

// --- Enumeration names -------------------------------------------------------

const char* agent_name(Agent a);
const char* column_rule_name(ColumnRule r);
const char* pr_state_name(PrState s);
// location_kind_name is in location.h.

// Exact, case-sensitive; unknown names fail with an unknown-variant error.
Result<Agent> agent_from_name(std::string_view name);
Result<ColumnRule> column_rule_from_name(std::string_view name);
Result<PrState> pr_state_from_name(std::string_view name);
Result<LocationKind> location_kind_from_name(std::string_view name);

// --- Readers -----------------------------------------------------------------
// Each takes a parsed value (json::parse, or a member of a command's argument
// object) and yields the whole record or the reader's error text.

Result<AppState> read_app_state(const json::Value& v);
Result<std::vector<Project>> read_project_list(const json::Value& v);
Result<Project> read_project(const json::Value& v);
Result<Location> read_location(const json::Value& v);
Result<Board> read_board(const json::Value& v);
Result<std::vector<Column>> read_column_list(const json::Value& v);
Result<Column> read_column(const json::Value& v);
// A column rule: null (none), a name, or {"<name>": null}.
Result<std::optional<ColumnRule>> read_column_rule(const json::Value& v);
Result<std::vector<SubRepo>> read_sub_repo_list(const json::Value& v);
Result<std::vector<Task>> read_task_list(const json::Value& v);
Result<Task> read_task(const json::Value& v);
Result<Draft> read_draft(const json::Value& v);
Result<After> read_after(const json::Value& v);
Result<PrInfo> read_pr_info(const json::Value& v);
Result<std::vector<Link>> read_link_list(const json::Value& v);
Result<Settings> read_settings(const json::Value& v);  // missing keys from default_settings
Result<NewTask> read_new_task(const json::Value& v);
// An agent name, or {"<name>": null}.
Result<Agent> read_agent_kind(const json::Value& v);

// The whole state from text: json::parse, then read_app_state.
Result<AppState> parse_app_state(std::string_view text);

// --- Writer ------------------------------------------------------------------

// state.json: two-space indented, keys in declaration order, no final newline.
std::string write_state_json(const AppState& s);
// One record into a writer (pretty or compact), with the same keys, order,
// omissions and nulls as state.json.
void write_project(json::Writer& w, const Project& p);
void write_task(json::Writer& w, const Task& t);
void write_settings(json::Writer& w, const Settings& s);
void write_pr_info(json::Writer& w, const PrInfo& p);
void write_sub_repos(json::Writer& w, const std::vector<SubRepo>& repos);  // an array

// --- Lookups -----------------------------------------------------------------

// A copy of the first project with this id: "projeto não encontrado".
Result<Project> find_project(const AppState& s, std::string_view project_id);
// Copies of the first task with this id and of its project:
// "tarefa não encontrada", "projeto não encontrado".
Result<std::pair<Project, Task>> find_task(const AppState& s, std::string_view task_id);
// As find_task, refusing a draft with "tarefa ainda não começou".
Result<std::pair<Project, Task>> find_started_task(const AppState& s, std::string_view task_id);

// --- The state file ------------------------------------------------------------

// Seconds since the Unix epoch from the system clock; 0 before 1970.
uint64_t unix_now_secs();

// The application data folder joined with "state.json".
std::filesystem::path state_path(const std::filesystem::path& data_dir);

// What load_state waits with and what time it names side files by; tests
// replace them so they need not sleep.
struct LoadClock {
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<uint64_t()> now_secs;
};
LoadClock system_load_clock();

// The largest state file that is read: far beyond any real one (2,000 tasks
// take under 2 MB), and a bound on what a start can be made to read.
inline constexpr size_t kStateFileLimit = size_t{64} << 20;

// One state file and what its load left to do. Loading never fails. A
// missing file gives a fresh state; a file that cannot be read after 6 tries
// (250 ms apart) is moved to state.json.unreadable-<secs>: that includes
// anything but a regular file (a link, a pipe, a device, a folder: it is
// opened without following links and without blocking) and a file larger
// than kStateFileLimit; one that does not
// parse is copied to state.json.corrupt-<secs>; both then give a fresh state.
// Titles "Nova tarefa" become empty.
// When the damaged file could be neither copied nor moved aside, a save would
// replace the only copy of the user's data: this object remembers it, and each
// save first tries again to move it aside and refuses while it cannot.
// Saving writes the whole state atomically: folders created (0700), the JSON
// built in memory, written to state.json.tmp, flushed, renamed over the path,
// folder flushed; the error is the failing step's own text.
// Safe from any thread; the program keeps one for its whole run, in App.
class StateFile {
 public:
  explicit StateFile(std::filesystem::path path) : path_(std::move(path)) {}
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  AppState load(const LoadClock& clock = system_load_clock());
  Status save(const AppState& s);
  // Where the last load (or the save that finished its work) put the copy of
  // a damaged or unreadable file, once: the user is told where it lies.
  std::optional<std::filesystem::path> take_set_aside();

 private:
  const std::filesystem::path path_;
  std::mutex pending_mu_;
  std::string pending_aside_;  // side-name template of the file not yet set aside; empty: none
  std::optional<std::filesystem::path> set_aside_;
};

// One-off forms, each through a StateFile of its own (so nothing a load could
// not set aside is remembered for a later save).
AppState load_state(const std::filesystem::path& path);
AppState load_state(const std::filesystem::path& path, const LoadClock& clock);
Status save_state(const std::filesystem::path& path, const AppState& s);

// Board and column repairs of a loaded state; true when something changed
// (the caller then saves once, ignoring a failure).
bool repair_loaded_state(AppState& s);

// The save of command code, called with the state lock held.
Status persist_state(StateFile& file, const AppState& s);

// The start-up sequence: load, repair_loaded_state, and a save when a repair
// changed something (its failure ignored: the next save writes it).
AppState load_and_repair_state(StateFile& file);

}  // namespace zenta

// state.json: read once at start, written whole after every change.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "zenta-core/state/state.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace fs = std::filesystem;

namespace {

fs::path side_path(const fs::path& path, std::string_view ext) {
  fs::path p = path;
  p.replace_extension(ext);
  return p;
}

bool is_missing(const fs::path& path) {
  std::error_code ec;
  return fs::status(path, ec).type() == fs::file_type::not_found;
}

// Every missing folder is made private: the state holds prompts and paths.
Status make_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  if (errno != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir) return fail(os_error_text(errno));
  if (Status st = make_dirs(dir.parent_path()); !st) return st;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return fail(os_error_text(errno));
}

// The bytes of the state file when it is a regular file of at most
// kStateFileLimit bytes, read without blocking (a pipe or a device in its
// place would hold the start before the window shows, or grow without
// end); nothing when it is missing; a failure for anything else.
Result<std::optional<std::string>> read_state_bytes(const fs::path& path) {
  auto dir = open_folder_tail(path.parent_path(), 0);
  if (!dir) {
    if (is_missing(path.parent_path())) return std::optional<std::string>();
    return std::move(dir).take_error();
  }
  auto r = read_regular_at(dir->get(), path.filename().string(), kStateFileLimit);
  if (!r) return std::move(r).take_error();
  if (r->kind == FileKind::missing) return std::optional<std::string>();
  if (r->kind != FileKind::regular) return fail("state.json is not a regular file");
  if (!r->whole) return fail("state.json is larger than the limit");
  return std::optional<std::string>(std::move(r->bytes));
}

// Reads the file; `pending` receives the side-name template of a damaged
// file that could be neither copied nor moved aside, `aside` where the copy
// of a damaged or unreadable one lies.
AppState load_file(const fs::path& path, const LoadClock& clock, std::string& pending,
                   std::optional<fs::path>& aside_at) {
  constexpr int reads = 6;
  std::optional<std::string> bytes;
  for (int attempt = 1; attempt <= reads; ++attempt) {
    auto r = read_state_bytes(path);
    if (r) {
      if (!*r) return AppState{};
      bytes = std::move(**r);
      break;
    }
    if (attempt < reads) clock.pause(std::chrono::milliseconds(250));
  }
  uint64_t now = clock.now_secs();

  if (!bytes) {
    // The entry itself moves (a link or a pipe as much as a file).
    fs::path aside = side_path(path, fmt::format("json.unreadable-{}", now));
    if (::rename(path.c_str(), aside.c_str()) == 0) aside_at = aside;
    else if (errno != ENOENT) pending = "json.unreadable-{}";
    return AppState{};
  }

  // Invalid UTF-8 alone never makes the file damaged: it reads as U+FFFD.
  // The parser refuses invalid UTF-8, so a file that parses as it is needs
  // no repair pass.
  auto parsed = parse_app_state(*bytes);
  if (!parsed) {
    std::string repaired = utf8_repair(*bytes);
    if (repaired != *bytes) parsed = parse_app_state(repaired);
  }
  if (!parsed) {
    // The copy is flushed like a save, so the next save cannot outlive it on
    // disk. When no copy can be made (a full disk, say) the file itself is
    // moved aside; when even that fails, saves refuse until it can be.
    fs::path aside = side_path(path, fmt::format("json.corrupt-{}", now));
    fs::path aside_tmp = aside;
    aside_tmp += ".tmp";
    if (atomic_write(aside, aside_tmp, *bytes, 0600)) {
      aside_at = aside;
    } else {
      ::unlink(aside_tmp.c_str());
      if (::rename(path.c_str(), aside.c_str()) == 0) aside_at = aside;
      else if (errno != ENOENT) pending = "json.corrupt-{}";
    }
    return AppState{};
  }

  AppState s = std::move(parsed).value();
  for (Task& t : s.tasks)
    if (t.title == "Nova tarefa") t.title.clear();
  return s;
}

}  // namespace

uint64_t unix_now_secs() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

fs::path state_path(const fs::path& data_dir) { return data_dir / "state.json"; }

LoadClock system_load_clock() {
  return LoadClock{[](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, unix_now_secs};
}

AppState StateFile::load(const LoadClock& clock) {
  std::string pending;
  std::optional<fs::path> aside;
  AppState s = load_file(path_, clock, pending, aside);
  std::lock_guard lock(pending_mu_);
  pending_aside_ = std::move(pending);
  set_aside_ = std::move(aside);
  return s;
}

std::optional<fs::path> StateFile::take_set_aside() {
  std::lock_guard lock(pending_mu_);
  return std::exchange(set_aside_, std::nullopt);
}

Status StateFile::save(const AppState& s) {
  if (path_.has_parent_path())
    if (Status st = make_dirs(path_.parent_path()); !st) return st;
  // Building the text can fail only for want of memory; then nothing is written.
  std::string data;
  try {
    data = write_state_json(s);
  } catch (const std::bad_alloc&) {
    return fail(os_error_text(ENOMEM));
  }
  {
    // The damaged file the load could not set aside goes before anything
    // replaces it; one that has gone meanwhile needs nothing.
    std::lock_guard lock(pending_mu_);
    if (!pending_aside_.empty()) {
      fs::path aside = side_path(path_, fmt::format(fmt::runtime(pending_aside_), unix_now_secs()));
      if (::rename(path_.c_str(), aside.c_str()) == 0) set_aside_ = aside;
      else if (errno != ENOENT)
        return fail(fmt::format("o state.json anterior não pôde ser guardado à parte: {}", os_error_text(errno)));
      pending_aside_.clear();
    }
  }
  return atomic_write(path_, side_path(path_, "json.tmp"), data, 0600);
}

AppState load_state(const fs::path& path) { return load_state(path, system_load_clock()); }

AppState load_state(const fs::path& path, const LoadClock& clock) { return StateFile(path).load(clock); }

Status save_state(const fs::path& path, const AppState& s) { return StateFile(path).save(s); }

bool repair_loaded_state(AppState& s) {
  bool changed = false;
  for (Project& p : s.projects) {
    if (p.board.columns.empty()) {
      p.board.columns = default_columns();
      changed = true;
    }
  }
  for (Task& t : s.tasks) {
    const Project* p = nullptr;
    for (const Project& q : s.projects)
      if (q.id == t.project_id) {
        p = &q;
        break;
      }
    if (!p) continue;

    // Older files did not record in_project; a task that works in the
    // project folder itself shows it by its worktree.
    if (!t.in_project && !t.draft && t.repos.empty() && t.worktree == p->location.path) {
      t.in_project = true;
      changed = true;
    }

    const auto& cols = p->board.columns;
    bool on_board = false;
    if (!t.column.empty())
      for (const Column& c : cols)
        if (c.id == t.column) on_board = true;
    if (on_board || cols.empty()) continue;
    ColumnRule want = t.draft ? ColumnRule::note : t.started ? ColumnRule::done : ColumnRule::working;
    const Column* dest = &cols.front();
    for (const Column& c : cols)
      if (c.rule == want) {
        dest = &c;
        break;
      }
    t.column = dest->id;
    t.column_since = t.created_at;
    t.pinned = false;
    changed = true;
  }
  return changed;
}

Status persist_state(StateFile& file, const AppState& s) { return file.save(s); }

AppState load_and_repair_state(StateFile& file) {
  AppState s = file.load();
  if (repair_loaded_state(s)) (void)file.save(s);
  return s;
}

}  // namespace zenta

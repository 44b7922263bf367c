/*
 * Exercises loading, repairing and saving of an AppState, mostly against real files in a temporary
 * folder. Load tests plant a damaged, unreadable or unusual state.json, run the load with a clock
 * that does not wait, then check the returned state, the number of pauses and the exact names left
 * in the folder. A StateFile carries memory between calls: a load that could not set a bad file
 * aside leaves that work to the next save on the same object. Repair tests run on states in
 * memory, and the last test kills a saving child process to check that state.json stays whole.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/kit.h"
#include "zenta-core/state/state.h"
#include "zenta-core/tests/state/fixture.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// The time the fake clock reports, in seconds. It ends up in the names of files set aside, so
// tests can compare against exact names.
constexpr uint64_t kNow = 1767225600;

// A clock that never sleeps: it counts the pauses, and can act on the n-th.
struct FakeClock {
  // One entry for each pause the load asked for. An empty list means the first try settled the
  // result.
  std::vector<std::chrono::milliseconds> pauses;
  // Runs after the pause is recorded, so its argument counts from 1. Tests use it to change the
  // folder between two tries.
  std::function<void(size_t)> on_pause;
  // The returned clock keeps a pointer to this object, which must outlive its use. Calling clock()
  // on a temporary works only inside the same full expression as the load.
  LoadClock clock() {
    return LoadClock{[this](std::chrono::milliseconds d) {
                       pauses.push_back(d);
                       if (on_pause) on_pause(pauses.size());
                     },
                     [] { return kNow; }};
  }
};

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // an exact list. "state.json" sorts ahead of "state.json.corrupt-..." because it is a prefix of
  // it, which is the order the expected lists use.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Both names hold only for loads that run with FakeClock. A load or save on the system clock puts
// the real second in the name instead.
const std::string corrupt_name = "state.json.corrupt-" + std::to_string(kNow);
const std::string unreadable_name = "state.json.unreadable-" + std::to_string(kNow);

// The extra text goes in just before the closing brace, so it must bring its own leading comma:
// ,"git":null gives a project object with that one more key.
std::string minimal_project(std::string_view extra = "") {
  return std::string(R"({"id":"p","name":"P","location":{"kind":"local","path":"/p"},"base_branch":"main")") +
         std::string(extra) + "}";
}

// A missing file is a final answer and not a failed read, hence no pause. The empty folder
// afterwards shows that loading does not create state.json by itself.
TEST(LoadState, MissingFileIsAFreshStateWithoutRetries) {
  TempDir dir;
  FakeClock fc;
  AppState s = load_state(dir / "state.json", fc.clock());
  EXPECT_EQ(s, AppState{});
  EXPECT_TRUE(fc.pauses.empty());
  EXPECT_TRUE(names_in(dir.path()).empty());
  // A missing data folder is the same.
  EXPECT_EQ(load_state(dir / "no" / "state.json", fc.clock()), AppState{});
}

// Content that was read but does not parse yields the default state as a whole, never the part
// that was understood. The damaged bytes must then exist twice: in state.json and in the copy
// named after the clock.
TEST(LoadState, DamagedFilesAreCopiedAsideAndLeftInPlace) {
  std::string valid = write_state_json(testfix::full_state());
  // 200 nested arrays, and the object around them makes 201 levels. That is well past the 128
  // levels that OlderAndUnusualContentLoads still accepts.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    const char* name;
    std::string content;
  };
  // Several of these are well-formed JSON and fail on a stricter rule: a repeated key at any
  // depth, nesting under a key that is otherwise ignored, a null where a default exists only for
  // an absent key, or a port of 70000, above the 65535 maximum. In the missing key case the first
  // project is valid, so one bad element is enough to reject the file.
  const Case cases[] = {
      {"empty", ""},
      {"blank", " \n\t "},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"text after the closing brace", "{}\n}"},
      {"second value", "{} []"},
      {"trailing comma", R"({"links_paused":true,})"},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"same top-level key twice", R"({"tasks":[],"tasks":[]})"},
      {"same key twice inside a task", R"({"tasks":[{"id":"a","id":"b"}]})"},
      {"nested too deep under an unknown key", R"({"x":)" + deep + "}"},
      {"wrong type", R"({"projects":{}})"},
      {"missing required key", "{\"projects\":[" + minimal_project() + ",{\"id\":\"q\"}]}"},
      {"null for a bool with a default", "{\"projects\":[" + minimal_project(R"(,"git":null)") + "]}"},
      {"port out of range", R"({"tasks":[["t","p","T","","b","/w","claude",70000,true,1]]})"},
      {"not JSON at all", "\x01\x02garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path path = dir / "state.json";
    write_file(path, c.content);
    FakeClock fc;
    AppState s = load_state(path, fc.clock());
    EXPECT_EQ(s, AppState{});
    // The read itself worked, and reading the same bytes again would not help, so damage is not
    // retried.
    EXPECT_TRUE(fc.pauses.empty());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"state.json", corrupt_name}));
    EXPECT_EQ(read_file(path), c.content);
    EXPECT_EQ(read_file(dir / corrupt_name), c.content);
  }
}

// The counterpart of the damaged cases: input that must load without being set aside. Tightening
// the parser so that one of these fails would cost users with older files their state.
TEST(LoadState, OlderAndUnusualContentLoads) {
  struct Case {
    const char* name;
    std::string content;
    std::function<void(const AppState&)> check;
  };
  // Absent keys take their defaults, and an array is read by position, so the third element is the
  // settings. The nesting case sits on the limit: 127 arrays plus the enclosing object make
  // exactly 128 levels.
  const Case cases[] = {
      {"an older file without the newer keys",
       R"({"projects":[{"id":"p","name":"P","location":{"kind":"local","path":"/p"},"base_branch":"main"}],)"
       R"("tasks":[{"id":"t","project_id":"p","title":"T","branch":"b","worktree":"/w","agent":"claude",)"
       R"("port":3000,"install_deps":false,"created_at":7}],"settings":{"language":"en"}})",
       [](const AppState& s) {
         ASSERT_EQ(s.projects.size(), 1u);
         EXPECT_TRUE(s.projects[0].git);
         EXPECT_EQ(s.projects[0].board.columns, default_columns());
         ASSERT_EQ(s.tasks.size(), 1u);
         EXPECT_FALSE(s.tasks[0].own_session);
         EXPECT_EQ(s.tasks[0].column, "");
         EXPECT_EQ(s.settings.language, "en");
         EXPECT_EQ(s.settings.term_font, "JetBrains Mono");
         EXPECT_TRUE(s.links.empty());
       }},
      {"an array instead of an object", "[[],[],{\"claude_usage\":false}]",
       [](const AppState& s) { EXPECT_FALSE(s.settings.claude_usage); }},
      {"invalid UTF-8 inside a string", "{\"settings\":{\"ui_font\":\"A\xFFZ\"}}",
       [](const AppState& s) { EXPECT_EQ(s.settings.ui_font, "A\uFFFDZ"); }},
      {"JSON white space around the value", " \r\n\t{}\n\n", [](const AppState& s) { EXPECT_EQ(s, AppState{}); }},
      {"nested exactly 128 levels under an unknown key",
       "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}",
       [](const AppState& s) { EXPECT_EQ(s, AppState{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path path = dir / "state.json";
    write_file(path, c.content);
    FakeClock fc;
    AppState s = load_state(path, fc.clock());
    c.check(s);
    // A copy next to state.json would mean that the content was taken for damaged, even if the
    // returned state looked right.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
  }
}

TEST(LoadState, ReplacementCharacterIsWrittenBackBySave) {
  TempDir dir;
  fs::path path = dir / "state.json";
  // The byte C3 opens a two-byte sequence that Z cannot complete. Only that byte is replaced, by
  // EF BF BD, and the Z after it survives.
  write_file(path, "{\"settings\":{\"ui_font\":\"A\xC3Z\"}}");
  AppState s = load_state(path, FakeClock().clock());
  ASSERT_TRUE(save_state(path, s));
  EXPECT_NE(read_file(path).find("\"ui_font\": \"A\xEF\xBF\xBDZ\""), std::string::npos);
}

TEST(LoadState, TheCopyOfADamagedFileIsToldOnce) {
  TempDir dir;
  fs::path path = dir / "state.json";
  write_file(path, "{ not json");
  StateFile file(path);
  FakeClock fc;
  EXPECT_EQ(file.load(fc.clock()), AppState{});
  // Taking the path also clears it, so a second call gives nullopt. Whoever takes it first is the
  // only one who can report it.
  EXPECT_EQ(file.take_set_aside(), dir / corrupt_name);
  EXPECT_EQ(file.take_set_aside(), std::nullopt);
  write_file(path, "{}");
  EXPECT_EQ(file.load(fc.clock()), AppState{});
  EXPECT_EQ(file.take_set_aside(), std::nullopt) << "a file that reads sets nothing aside";
}

// A failed read may be temporary, so it is tried six times with five pauses of 250 ms between the
// tries. Only then is the entry moved, not copied, since its content could not be read.
TEST(LoadState, UnreadableFileIsRetriedThenMovedAside) {
  TempDir dir;
  fs::path path = dir / "state.json";
  fs::create_directories(path / "inner");  // a folder cannot be read as a file
  FakeClock fc;
  EXPECT_EQ(load_state(path, fc.clock()), AppState{});
  EXPECT_EQ(fc.pauses, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(250)));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{unreadable_name});
  // The inner folder proves that the whole entry was renamed and nothing in it was dropped.
  EXPECT_TRUE(fs::is_directory(dir / unreadable_name / "inner"));
}

// What another program may put in place of the file: none of it holds up
// the start, makes it read without end or is followed elsewhere; each is
// set aside whole, and the file object says once where it went.
TEST(LoadState, AnythingButARegularFileOfSaneSizeIsSetAsideAsUnreadable) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& path, const fs::path& outside)> plant;
  };
  // Opening a pipe for reading can block until a writer appears, and /dev/zero never reaches an
  // end. The link to a valid state would load if it were followed, so the default result shows
  // that it was not. The last case is one byte past kStateFileLimit.
  const Case cases[] = {
      {"a pipe", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a state elsewhere",
       [](const fs::path& p, const fs::path& outside) { fs::create_symlink(outside, p); }},
      {"a file past the limit",
       [](const fs::path& p, const fs::path&) {
         write_file(p, "{}");
         fs::resize_file(p, kStateFileLimit + 1);  // sparse: costs no disk
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path data = dir / "data", path = data / "state.json", outside = dir / "elsewhere.json";
    write_file(outside, R"({"links_paused":true})");
    fs::create_directories(data);
    c.plant(path, outside);
    FakeClock fc;
    StateFile file(path);
    EXPECT_EQ(file.load(fc.clock()), AppState{});
    EXPECT_EQ(fc.pauses.size(), 5u);
    EXPECT_EQ(names_in(data), std::vector<std::string>{unreadable_name});
    EXPECT_EQ(file.take_set_aside(), data / unreadable_name);
    EXPECT_EQ(file.take_set_aside(), std::nullopt) << "told once";
    // For the link case this shows that the link itself was moved and its target was left
    // untouched.
    EXPECT_EQ(read_file(outside), R"({"links_paused":true})");
    // The next save writes a new file and leaves the copy alone.
    ASSERT_TRUE(file.save(AppState{}));
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"state.json", unreadable_name}));
  }
}

// The first two tries meet a folder. The second pause swaps it for a valid file, so the third try
// reads it and the remaining pauses do not happen.
TEST(LoadState, ReadThatSucceedsOnTheThirdTryIsUsed) {
  TempDir dir;
  fs::path path = dir / "state.json";
  fs::create_directory(path);
  FakeClock fc;
  fc.on_pause = [&](size_t n) {
    if (n == 2) {
      fs::remove(path);
      write_file(path, R"({"links_paused":true})");
    }
  };
  AppState s = load_state(path, fc.clock());
  EXPECT_TRUE(s.links_paused);
  EXPECT_EQ(fc.pauses.size(), 2u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(LoadState, FileThatVanishesBetweenTriesIsAFreshState) {
  TempDir dir;
  fs::path path = dir / "state.json";
  fs::create_directory(path);
  FakeClock fc;
  // The second try finds nothing at the path, which counts as a missing file from then on: no
  // further pause and nothing to set aside.
  fc.on_pause = [&](size_t) { fs::remove(path); };
  EXPECT_EQ(load_state(path, fc.clock()), AppState{});
  EXPECT_EQ(fc.pauses.size(), 1u);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// Runs without a fake clock, so it really waits five times 250 ms, that is 1.25 seconds.
TEST(LoadState, SystemClockPausesAndNamesBySeconds) {
  TempDir dir;
  fs::path path = dir / "state.json";
  fs::create_directory(path);
  // Reading the time on both sides of the load brackets the second used in the name, which cannot
  // be known beforehand.
  uint64_t before = unix_now_secs();
  EXPECT_EQ(load_state(path), AppState{});
  uint64_t after = unix_now_secs();
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 1u);
  ASSERT_TRUE(names[0].starts_with("state.json.unreadable-"));
  uint64_t secs = std::stoull(names[0].substr(std::string("state.json.unreadable-").size()));
  EXPECT_GE(secs, before + 1);  // the name is taken after five 250 ms pauses
  EXPECT_LE(secs, after);
}

// Only the exact title "Nova tarefa" is emptied. Another case, a trailing space or a shorter text
// is taken as the user's own title and kept.
TEST(LoadState, TitleCleanupAndClaudeUsage) {
  TempDir dir;
  fs::path path = dir / "state.json";
  AppState s;
  Project p;
  p.id = "p";
  p.location = Location::local("/p");
  s.projects = {p};
  for (const char* title : {"Nova tarefa", "nova tarefa", "Nova tarefa ", "Nova"}) {
    Task t = testfix::base_task(title, "p");
    t.title = title;
    s.tasks.push_back(t);
  }
  s.settings.claude_usage = false;
  ASSERT_TRUE(save_state(path, s));
  // The bytes before the load, compared later to show that load_and_repair_state did not write.
  std::string before = read_file(path);

  StateFile file(path);
  AppState loaded = load_and_repair_state(file);
  EXPECT_FALSE(loaded.settings.claude_usage);
  ASSERT_EQ(loaded.tasks.size(), 4u);
  EXPECT_EQ(loaded.tasks[0].title, "");
  EXPECT_EQ(loaded.tasks[1].title, "nova tarefa");
  EXPECT_EQ(loaded.tasks[2].title, "Nova tarefa ");
  EXPECT_EQ(loaded.tasks[3].title, "Nova");
  // The title cleanup alone does not save.
  EXPECT_EQ(read_file(path), before);
  // A second repair must find nothing left to do; otherwise every start would save again.
  AppState again = loaded;
  EXPECT_FALSE(repair_loaded_state(again));
}

// A project with the given columns and a task on column `col`.
struct RepairCase {
  const char* name;
  std::vector<Column> columns;
  std::function<void(Task&)> setup;
  std::string want_column;
  // Whether the task is expected to count as working directly in the project folder.
  bool want_in_project;
  bool want_replaced;  // column_since and pinned reset
  // The expected return value of repair_loaded_state. It can be true while want_replaced is false,
  // as when only in_project was inferred.
  bool want_changed;
};

// A task whose column is gone goes by its condition: on the default board a draft lands in
// backlog, a started task in review and the others in progress. Without a column of the wanted
// rule the first column of the board is used, here "a".
TEST(RepairLoadedState, PlacesTasksAndInfersInProject) {
  const std::vector<Column> defaults = default_columns();
  const std::vector<Column> no_rules = {make_column("a", "#1", {}), make_column("b", "#2", {})};
  const std::vector<Column> two_done = {make_column("x", "#1", {}), make_column("d1", "#2", ColumnRule::done),
                                        make_column("d2", "#3", ColumnRule::done)};
  // The task ends on the same empty id it had, because that column has the working rule. It still
  // counts as a new placement, so column_since and pinned are reset.
  const std::vector<Column> empty_id = {make_column("", "#1", ColumnRule::working), make_column("w", "#2", {})};
  // The worktree must equal the project path character for character, so a trailing slash is
  // enough to miss. A draft or a task with sub-repositories is not marked as in the project even
  // when the paths match.
  const RepairCase cases[] = {
      {"on a column of the board", defaults, [](Task& t) { t.column = "review"; }, "review", false, false, false},
      {"gone column, draft", defaults, [](Task& t) { t.column = "old"; t.draft = Draft{}; }, "backlog", false, true, true},
      {"gone column, started", defaults, [](Task& t) { t.column = "old"; t.started = true; }, "review", false, true, true},
      {"gone column, not started", defaults, [](Task& t) { t.column = "old"; }, "progress", false, true, true},
      {"no column of the wanted rule", no_rules, [](Task& t) { t.column = "old"; }, "a", false, true, true},
      {"first of two columns with the rule", two_done, [](Task& t) { t.started = true; }, "d1", false, true, true},
      {"empty column even when the board has an empty id", empty_id, [](Task& t) { t.column = ""; }, "", false, true, true},
      {"worktree is the project folder", defaults, [](Task& t) { t.worktree = "/home/u/app"; }, "progress", true,
       false, true},
      {"worktree with a trailing slash", defaults, [](Task& t) { t.worktree = "/home/u/app/"; }, "progress", false,
       false, false},
      {"worktree of the project, but a draft", defaults,
       [](Task& t) {
         t.worktree = "/home/u/app";
         t.draft = Draft{};
         t.column = "backlog";
       },
       "backlog", false, false, false},
      {"worktree of the project, but sub-repositories", defaults,
       [](Task& t) {
         t.worktree = "/home/u/app";
         t.repos = {{"api", "main"}};
       },
       "progress", false, false, false},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s;
    Project p;
    p.id = "p";
    p.location = Location::local("/home/u/app");
    p.board.columns = c.columns;
    s.projects = {p};
    Task t = testfix::base_task("t", "p");
    // Pinned is set before the setup runs so that a reset shows. The local t stays as it was
    // before the repair and serves as the reference below.
    t.pinned = true;
    c.setup(t);
    s.tasks = {t};
    EXPECT_EQ(repair_loaded_state(s), c.want_changed);
    const Task& r = s.tasks[0];
    EXPECT_EQ(r.column, c.want_column);
    EXPECT_EQ(r.in_project, c.want_in_project);
    if (c.want_replaced) {
      EXPECT_EQ(r.column_since, t.created_at);
      EXPECT_FALSE(r.pinned);
    } else {
      EXPECT_EQ(r.column_since, t.column_since);
      EXPECT_TRUE(r.pinned);
    }
  }
}

TEST(RepairLoadedState, EmptyBoardsAndUnknownProjects) {
  AppState s;
  Project wsl;
  wsl.id = "w";
  wsl.location = Location::wsl("Ubuntu", "/home/u/svc");
  wsl.board.columns.clear();
  s.projects = {wsl};
  Task in_wsl = testfix::base_task("a", "w");
  in_wsl.worktree = "/home/u/svc";  // the path inside the distribution
  in_wsl.column = "progress";
  // With no project of that id there is no board to place the task on. It must come back
  // unchanged, though its column is unknown and its worktree equals the other project's folder.
  Task orphan = testfix::base_task("b", "nobody");
  orphan.column = "gone";
  orphan.worktree = "/home/u/svc";
  s.tasks = {in_wsl, orphan};
  EXPECT_TRUE(repair_loaded_state(s));
  EXPECT_EQ(s.projects[0].board.columns, default_columns());
  EXPECT_TRUE(s.tasks[0].in_project);
  // The column stays because "progress" belongs to the default board that replaces the empty one.
  EXPECT_EQ(s.tasks[0].column, "progress");
  EXPECT_EQ(s.tasks[1], orphan);
}

TEST(LoadAndRepair, SavesAtOnceWhenARepairChangedSomething) {
  TempDir dir;
  fs::path path = dir / "state.json";
  // The empty column list is valid JSON that parses, so the file is not damaged. It is the repair
  // that fills the board and thereby triggers the save.
  write_file(path, "{\"projects\":[" + minimal_project(R"(,"board":{"columns":[]})") + "]}");
  StateFile file(path);
  AppState s = load_and_repair_state(file);
  EXPECT_EQ(s.projects[0].board.columns, default_columns());
  EXPECT_EQ(read_file(path), write_state_json(s));
}

TEST(SaveState, CreatesPrivateFoldersAndWritesAtomically) {
  TempDir dir;
  fs::path path = dir / "a" / "b" / "state.json";
  AppState s = testfix::full_state();
  ASSERT_TRUE(save_state(path, s));
  EXPECT_EQ(read_file(path), write_state_json(s));
  // A lone state.json shows that the temporary file was renamed into place and not left behind.
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"state.json"});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  // The mask 0077 covers every permission bit of group and others. Each folder the save had to
  // create is checked, not only the innermost one.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  ASSERT_EQ(::stat((dir / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  s.links_paused = false;
  StateFile file(path);
  ASSERT_TRUE(persist_state(file, s));
  EXPECT_EQ(*parse_app_state(read_file(path)), s);
  // A path without a folder part saves into the working folder.
  EXPECT_EQ(state_path("/data"), fs::path("/data/state.json"));
}

TEST(SaveState, FailuresReturnTheStepsOwnErrorAndKeepTheOldFile) {
  TempDir dir;
  // The folder cannot be created: a file stands in its way.
  write_file(dir / "file", "x");
  auto st = save_state(dir / "file" / "sub" / "state.json", AppState{});
  ASSERT_FALSE(st);
  // The text comes from the failing step itself; 20 is ENOTDIR on Linux.
  EXPECT_EQ(st.error(), "Not a directory (os error 20)");

  // The rename fails: state.json is a folder that is not empty.
  fs::path path = dir / "data" / "state.json";
  // A file cannot be renamed over a folder, so the save gets as far as writing its temporary file
  // and fails at the last step.
  fs::create_directories(path / "keep");
  AppState s = testfix::full_state();
  StateFile file(path);
  auto failed = persist_state(file, s);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_TRUE(fs::is_directory(path / "keep"));
  // The complete new content stays in the temporary file after the failed rename, while the old
  // entry at the path is untouched.
  EXPECT_EQ(read_file(dir / "data" / "state.json.tmp"), write_state_json(s));
  // The next successful save replaces both.
  fs::remove_all(path);
  ASSERT_TRUE(save_state(path, s));
  EXPECT_EQ(names_in(dir / "data"), std::vector<std::string>{"state.json"});
}

// When the damaged file cannot be copied aside, it must not be lost to the
// next save.
TEST(DamagedFileProtection, MovedAsideWhenTheCopyFails) {
  TempDir dir;
  fs::path path = dir / "state.json";
  write_file(path, "{broken");
  // The copy is written under a .tmp name first, so a folder there stops the copy but leaves the
  // final name free for a move.
  fs::create_directories(dir / (corrupt_name + ".tmp") / "x");  // the copy cannot be written
  EXPECT_EQ(load_state(path, FakeClock().clock()), AppState{});
  // Here the damaged file itself was renamed, unlike the usual copy that leaves state.json in
  // place.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(dir / corrupt_name), "{broken");
}

TEST(DamagedFileProtection, SetAsideAtTheNextSaveWhenNeitherCopyNorMoveWorked) {
  TempDir dir;
  fs::path path = dir / "state.json";
  write_file(path, "{broken");
  fs::create_directories(dir / corrupt_name / "x");  // neither a copy nor a move can take this name
  // The load and the later saves must share this object, because it remembers that the damaged
  // file is still unprotected.
  StateFile file(path);
  EXPECT_EQ(file.load(FakeClock().clock()), AppState{});
  EXPECT_EQ(read_file(path), "{broken");

  // While every name the save could use is taken too, the save refuses.
  uint64_t now = unix_now_secs();
  std::vector<fs::path> blockers;
  for (uint64_t t = now; t < now + 30; ++t) {
    blockers.push_back(dir / ("state.json.corrupt-" + std::to_string(t)));
    fs::create_directories(blockers.back() / "x");
  }
  auto st = file.save(testfix::full_state());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("não pôde ser guardado à parte"), std::string::npos) << st.error();
  // Refusing to save is the point: writing now would overwrite the only copy of the damaged bytes.
  EXPECT_EQ(read_file(path), "{broken");

  // The folder at corrupt_name is not among the blockers and may remain, which is why the count
  // below looks at regular files only.
  for (const fs::path& b : blockers) fs::remove_all(b);
  ASSERT_TRUE(file.save(testfix::full_state()));
  EXPECT_EQ(read_file(path), write_state_json(testfix::full_state()));
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.is_regular_file() && e.path().filename().string().starts_with("state.json.corrupt-"))
      kept += read_file(e.path()) == "{broken";
  // Exactly one copy: zero would mean the damaged bytes were lost, and more would mean they were
  // set aside again.
  EXPECT_EQ(kept, 1);
  // Once set aside, later saves go ahead as usual.
  ASSERT_TRUE(file.save(AppState{}));
}

TEST(DamagedFileProtection, UnreadableFileThatCouldNotBeMoved) {
  TempDir dir;
  fs::path path = dir / "state.json";
  fs::create_directories(path / "mine");
  // A rename can replace an empty folder, so the child is what makes the move fail.
  fs::create_directories(dir / unreadable_name / "x");  // a full folder: the move fails
  StateFile file(path);
  EXPECT_EQ(file.load(FakeClock().clock()), AppState{});
  EXPECT_TRUE(fs::is_directory(path / "mine"));
  ASSERT_TRUE(file.save(AppState{}));
  EXPECT_TRUE(fs::is_regular_file(path));
  // The save picks a name from the real clock, so the moved folder is recognised by its "mine"
  // child and not by its name.
  bool moved = false;
  for (const auto& e : fs::directory_iterator(dir.path()))
    moved |= fs::is_directory(e.path() / "mine");
  EXPECT_TRUE(moved);
}

// A process killed at any moment of a save leaves a state.json that loads.
TEST(SaveState, SurvivesBeingKilledMidSave) {
  TempDir dir;
  fs::path path = dir / "state.json";
  AppState big = testfix::full_state();
  for (int i = 0; i < 300; ++i) big.tasks.push_back(testfix::base_task("x" + std::to_string(i), "p1"));
  // Guarantees a complete file even when the first child dies before it finishes a save.
  ASSERT_TRUE(save_state(path, big));

  // A fixed seed repeats the same delays in each run, though the moment a kill hits still depends
  // on scheduling.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(200, 20000);
  for (int kill_no = 0; kill_no < 30; ++kill_no) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      AppState s = big;
      // The child never leaves this loop and ends only by SIGKILL, so it cannot run the parent's
      // checks.
      for (uint64_t n = 0;; ++n) {
        // The number of tasks runs from 1 at n = 0 to 300 at n = 299 and starts again at 1. Files
        // of changing length make a mix of old and new bytes likely to fail the parse.
        s.tasks.resize(1 + n % 300, testfix::base_task("y", "p1"));
        s.tasks[0].created_at = n;
        (void)save_state(path, s);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    // Waiting reaps the child and also makes sure that it is gone, so nothing writes to the folder
    // during the checks below.
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::string bytes = read_file(path);
    auto parsed = parse_app_state(bytes);
    ASSERT_TRUE(parsed) << "kill " << kill_no << ": " << parsed.error();
    FakeClock fc;
    // Comparing with the direct parse shows that the load took the file as it stands and did not
    // fall back to a fresh state.
    EXPECT_EQ(load_state(path, fc.clock()), *parsed);
    // A kill may leave a partial state.json.tmp, and the next round's saves must cope with it. Any
    // other name would mean that the load set something aside.
    for (const auto& name : names_in(dir.path()))
      ASSERT_TRUE(name == "state.json" || name == "state.json.tmp") << name;
  }
}

}  // namespace
}  // namespace zenta

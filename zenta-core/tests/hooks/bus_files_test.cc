// The bus's files under hostile folders: a link, a pipe or a device where
// a task's folder, its `in` or `out`, the turns folder or one of their files
// should be. Nothing outside is written, read or removed.
#include "zenta-core/hooks/bus_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/kit/kit.h"

namespace zenta::hooks {
namespace {

namespace fs = std::filesystem;

// Members are built in the order they are declared, so `tmp` has to stay first: the other paths
// are joined onto it. The turn file lies in a folder beside the task's, not inside it.
class BusFiles : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  fs::path bus = tmp / "home/.zenta/bus";
  fs::path task = bus / "00000000-0000-4000-8000-000000000001";
  fs::path turn = bus / "turns/00000000-0000-4000-8000-000000000001.json";
  fs::path outside = tmp / "outside";

  // Called again for each row of the link test, after gtest's own call, so it has to work on a
  // tree that is partly there. create_directories accepts folders that exist, and the outside
  // files get the same bytes again, which keeps an earlier snapshot of them valid.
  void SetUp() override {
    testkit::write_file(outside / "secret", "outside bytes");
    testkit::write_file(outside / "x.req", "op=list\n");
    testkit::write_file(outside / "sub/y.req", "op=list\n");
    fs::create_directories(task / "out");
    fs::create_directories(task / "in");
    fs::create_directories(bus / "turns");
  }
};

TEST_F(BusFiles, LinksInPlaceOfFoldersAndFilesAreNeverFollowed) {
  // Taken once, after gtest has run SetUp. Each row is compared with it, so a row that writes
  // outside on purpose has to undo that itself.
  const auto before = testkit::tree_files(outside);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::function<void()> act;
  };
  const std::string id = "1-1";
  // Each row plants one link, then calls the functions whose path would run through it.
  // `outside/x.req` is bait for the row where `out` is a link: a sweep that followed it would find
  // a file with a fitting name to delete.
  const Case cases[] = {
      {"a link at the reply's temporary name", [&] { fs::create_symlink(outside / "secret", task / "in/1-1.tmp"); },
       [&] { write_bus_reply(task.string(), id, true, "hello"); }},
      {"a link at the reply itself", [&] { fs::create_symlink(outside / "secret", task / "in/1-1.txt"); },
       [&] { write_bus_reply(task.string(), id, true, "hello"); }},
      {"in is a link", [&] { testkit::replace_with_link(task / "in", outside); },
       [&] { write_bus_reply(task.string(), id, true, "x"); }},
      {"the task folder is a link", [&] { testkit::replace_with_link(task, outside); },
       [&] {
         // With the task folder itself a link, `in`, `out` and the notice would resolve inside
         // `outside`, so the four functions that take a task folder are tried in one row.
         write_bus_reply(task.string(), id, true, "x");
         clear_stale_requests(task.string());
         write_task_bus_file(task.string(), "answer.md", "x");
         rewrite_notice(task.string(), [](const std::string& old) { return old + "x"; });
       }},
      {"out is a link", [&] { testkit::replace_with_link(task / "out", outside); },
       [&] { clear_stale_requests(task.string()); }},
      {"the turn file is a link", [&] { fs::create_symlink(outside / "secret", turn); },
       [&] {
         EXPECT_FALSE(take_turn_file(turn.string()));
         remove_turn_file(turn.string());
         EXPECT_TRUE(fs::is_symlink(turn)) << "not ours to remove";
       }},
      {"the turns folder is a link", [&] { testkit::replace_with_link(bus / "turns", outside); },
       [&] {
         // Gives the turn's path something real to reach through the link. Without it
         // take_turn_file could report nothing merely because no file is there. It is removed
         // again before the comparison with `before`.
         testkit::write_file(outside / "00000000-0000-4000-8000-000000000001.json", "{}");
         EXPECT_FALSE(take_turn_file(turn.string()));
         fs::remove(outside / "00000000-0000-4000-8000-000000000001.json");
       }},
      {"the notice file is a link", [&] { fs::create_symlink(outside / "secret", task / "notice"); },
       [&] {
         rewrite_notice(task.string(), [](const std::string& old) {
           EXPECT_EQ(old, "") << "a link reads as no notice";
           return std::string("new");
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a symlink and not what it points to, so clearing away the last row's
    // plant leaves `outside` intact.
    fs::remove_all(bus);
    SetUp();
    c.plant();
    c.act();
    EXPECT_EQ(testkit::tree_files(outside), before);
  }
}

TEST_F(BusFiles, RepliesAndNoticesInPlainFolders) {
  // A file of the old temporary name (an earlier run's) is no obstacle.
  testkit::write_file(task / "in/1-1.tmp", "half");
  // The first line of a reply is its status, `error` for false and `ok` for true. White space at
  // the end of the text is cut and one newline added, so "nope", two spaces and a newline are
  // stored as "nope" and a newline.
  write_bus_reply(task.string(), "1-1", false, "nope  \n");
  EXPECT_EQ(testkit::read_file(task / "in/1-1.txt"), "error\nnope\n");
  // The folders are made when missing.
  fs::remove_all(task);
  write_bus_reply(task.string(), "1-2", true, "ok");
  EXPECT_EQ(testkit::read_file(task / "in/1-2.txt"), "ok\nok\n");

  // The task folder was wiped above and no notice written since, so the first callback gets an
  // empty text and the second gets "one".
  rewrite_notice(task.string(), [](const std::string& old) { return old + "one"; });
  rewrite_notice(task.string(), [](const std::string& old) { return old + "+two"; });
  EXPECT_EQ(testkit::read_file(task / "notice"), "one+two");

  testkit::write_file(turn, R"({"last_assistant_message":"done"})");
  // Taking consumes the file: this call returns the bytes and deletes it, so the next call finds
  // nothing and gives nullopt.
  EXPECT_EQ(take_turn_file(turn.string()), R"({"last_assistant_message":"done"})");
  EXPECT_FALSE(fs::exists(turn));
  EXPECT_EQ(take_turn_file(turn.string()), std::nullopt) << "not finished yet";
}

TEST_F(BusFiles, StaleRequestsAreOnlyTheBusOwnFiles) {
  for (const char* f : {"1-1.req", "1-2.tmp", "notes.txt"}) testkit::write_file(task / "out" / f, "x");
  // A folder with content, a link and a pipe, each with a name ending in .req: the sweep has to go
  // by the type of an entry as well as its name.
  fs::create_directories(task / "out/folder.req/inner");
  testkit::write_file(task / "out/folder.req/inner/keep", "x");
  fs::create_symlink(outside / "x.req", task / "out/link.req");
  ASSERT_EQ(::mkfifo((task / "out/pipe.req").c_str(), 0600), 0);
  // Of six entries two go, 1-1.req and 1-2.tmp, which are plain files with the bus's endings.
  // notes.txt is plain too but has another ending.
  clear_stale_requests(task.string());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(task / "out")) left.push_back(e.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.req", "link.req", "notes.txt", "pipe.req"}));
  EXPECT_TRUE(fs::exists(task / "out/folder.req/inner/keep"));
  EXPECT_TRUE(fs::exists(outside / "x.req"));
}

TEST_F(BusFiles, OversizedTurnFileReadsAsEmptyAndGoes) {
  testkit::write_file(turn, std::string(kTurnFileLimit + 1, ' '));
  // An empty string, not nullopt: the caller can tell a turn that ended with an unusable record
  // from one that has left no record yet.
  EXPECT_EQ(take_turn_file(turn.string()), std::string());
  EXPECT_FALSE(fs::exists(turn));
  // mkfifo fails when the name is taken, so this step relies on the removal just checked. A plain
  // open of a pipe for reading waits for a writer, and there is none here, so the test would hang.
  ASSERT_EQ(::mkfifo(turn.c_str(), 0600), 0);
  EXPECT_EQ(take_turn_file(turn.string()), std::nullopt) << "a pipe is never opened";
}

}  // namespace
}  // namespace zenta::hooks

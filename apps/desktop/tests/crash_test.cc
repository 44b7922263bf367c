/*
 * Covers the life of a crash entry: its text, how it is appended and rotated, how the next start
 * reports it, and how the hook writes it when a process dies. Appending leaves a crash.new marker
 * beside the log; crash_report needs that marker and removes it, which is what makes a report
 * appear once. Entries end in a blank line, and the report relies on that to find the last one.
 * Fatal endings are run in a forked child, and the parent then reads the log from the shared
 * folder.
 */
#include "apps/desktop/app/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/kit/kit.h"
#include "zenta-core/util/thread_name.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::read_file;
using testkit::write_file;

TEST(CrashLog, EntryFormat) {
  EXPECT_EQ(crash_entry(1700000000, "pty-read-t1", "src/a.cc:12", "boom"),
            "[1700000000] Zenta 0.8.6 \u00b7 thread pty-read-t1 \u00b7 src/a.cc:12\nboom\n\n");
}

TEST(CrashLog, AppendsAndRotatesPastTheLimit) {
  struct Case {
    size_t existing;
    bool rotated;
  };
  // The size is checked before the new entry is added: a log of exactly 65536 bytes still takes
  // the entry and grows past the limit, while one byte more moves it to crash.old.log first.
  for (Case c : {Case{0, false}, Case{65536, false}, Case{65537, true}}) {
    TempDir tmp;
    std::string before(c.existing, 'x');
    // With size 0 no log is written at all, so the append has to create it.
    if (c.existing) write_file(tmp / "crash.log", before);
    // An old log is already there, so rotation is seen to replace it and not to add to it.
    write_file(tmp / "crash.old.log", "older");
    CrashFiles files = crash_files(tmp.path());
    std::string entry = crash_entry(1, "main", "a:1", "m");
    append_crash_entry(files, entry.data(), entry.size());
    // The marker is expected whether or not the log was rotated.
    EXPECT_TRUE(fs::exists(tmp / "crash.new"));
    if (c.rotated) {
      EXPECT_EQ(read_file(tmp / "crash.old.log"), before);
      EXPECT_EQ(read_file(tmp / "crash.log"), entry);
    } else {
      EXPECT_EQ(read_file(tmp / "crash.old.log"), "older");
      EXPECT_EQ(read_file(tmp / "crash.log"), before + entry) << c.existing;
    }
  }
}

TEST(CrashLog, AppendIgnoresAFolderThatIsNotThere) {
  TempDir tmp;
  CrashFiles files = crash_files(tmp / "missing");
  append_crash_entry(files, "x", 1);  // must simply return
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST(CrashReport, ReportsTheLastEntryOnce) {
  TempDir tmp;
  // Two entries, of which the report must hold the second alone, without its closing blank line
  // and followed by the path of the log.
  std::string log = crash_entry(1, "main", "a.cc:1", "first") + crash_entry(2, "?", "b.cc:2", "second");
  write_file(tmp / "crash.log", log);
  EXPECT_EQ(crash_report(tmp.path()), std::nullopt);  // no marker: nothing new
  write_file(tmp / "crash.new", "");
  std::string path = (tmp / "crash.log").string();
  EXPECT_EQ(crash_report(tmp.path()),
            "[2] Zenta 0.8.6 \u00b7 thread ? \u00b7 b.cc:2\nsecond\n(" + path + ")");
  // With the marker gone the next call finds nothing new, although the log is unchanged.
  EXPECT_FALSE(fs::exists(tmp / "crash.new"));
  EXPECT_EQ(crash_report(tmp.path()), std::nullopt);
  EXPECT_EQ(read_file(tmp / "crash.log"), log);  // the log itself stays
}

TEST(CrashReport, OddLogs) {
  struct Case {
    const char* name;
    std::optional<std::string> log;  // nullopt: no crash.log
    // An empty text and nullopt differ: the first still gives a report made of an empty entry and
    // the path, the second gives no report.
    std::optional<std::string> expect_entry;
  };
  const Case cases[] = {
      {"marker without a log", std::nullopt, std::nullopt},
      {"only white space", std::string(" \n\n \t\n"), std::string("")},
      {"not UTF-8", std::string("[1] x\n\xff\xfe\n\n"), std::nullopt},
      {"no blank line at all", std::string("  single entry  \n"), std::string("single entry")},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    if (c.log) write_file(tmp / "crash.log", *c.log);
    write_file(tmp / "crash.new", "");
    auto got = crash_report(tmp.path());
    if (c.expect_entry) {
      EXPECT_EQ(got, *c.expect_entry + "\n(" + (tmp / "crash.log").string() + ")") << c.name;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.name;
    }
    // The marker goes even when there was nothing to report, so an unreadable log is not tried
    // again on every start.
    EXPECT_FALSE(fs::exists(tmp / "crash.new")) << c.name;
  }
}

// Runs `body` in a child process with the hook installed on `dir`, and
// waits for the child to end however it ends.
void in_child(const fs::path& dir, void (*body)()) {
  // The bodies end the process they run in, so each gets a process of its own and the test runner
  // survives.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    install_crash_hook(dir);
    body();
    // Ends the child without returning into the test code and without flushing output buffers
    // copied from the parent, which would print them twice.
    _exit(0);
  }
  int status = 0;
  // The exit status is not looked at; the callers judge by the log the child left.
  waitpid(pid, &status, 0);
}

TEST(CrashHook, FatalEndsAreLoggedWithTheirThread) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*body)();
    const char* thread;
    const char* message_line;
  };
  // An int carries no message, so its entry shows "?" as text, just as an unnamed thread shows "?"
  // as its name. The main thread is called main without having been named.
  const Case cases[] = {
      {"uncaught exception on a named thread",
       [] {
         // At 25 characters the name is longer than the 15 Linux keeps for a thread, so the full
         // name in the log cannot come from the kernel.
         std::thread([] {
           set_thread_name("pty-read-0123456789abcdef");
           throw std::runtime_error("reader failed");
         }).join();
       },
       "pty-read-0123456789abcdef", "reader failed"},
      {"uncaught non-text exception on an unnamed thread",
       [] { std::thread([] { throw 42; }).join(); }, "?", "?"},
      {"terminate on the main thread", [] { std::terminate(); }, "main",
       "terminate called without an active exception"},
      {"fatal signal on the main thread", [] { raise(SIGSEGV); }, "main",
       "fatal signal 11 (SIGSEGV)"},
      {"abort on an unnamed thread", [] { std::thread([] { abort(); }).join(); }, "?",
       "fatal signal 6 (SIGABRT)"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    in_child(tmp.path(), c.body);
    std::string log = read_file(tmp / "crash.log");
    EXPECT_TRUE(fs::exists(tmp / "crash.new")) << c.what;
    // Exactly one entry, even where terminate ends in abort.
    EXPECT_EQ(log.find("Zenta 0.8.6"), log.rfind("Zenta 0.8.6")) << c.what << "\n" << log;
    EXPECT_NE(log.find(std::string(" \u00b7 thread ") + c.thread + " \u00b7 "), std::string::npos)
        << c.what << "\n" << log;
    // The message must fill a whole line and be followed by the blank line that closes the entry.
    EXPECT_NE(log.find(std::string("\n") + c.message_line + "\n\n"), std::string::npos)
        << c.what << "\n" << log;
    EXPECT_TRUE(log.starts_with("[")) << c.what;
  }
}

TEST(CrashHook, InternalErrorNamesItsPlace) {
  TempDir tmp;
  // The place is that of the caller. The file name is checked but not the line number, which would
  // move with every edit above.
  in_child(tmp.path(), [] { report_internal_error("kaput"); });
  std::string log = read_file(tmp / "crash.log");
  EXPECT_NE(log.find("crash_test.cc:"), std::string::npos) << log;
  EXPECT_NE(log.find("\nkaput\n\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace zenta::app

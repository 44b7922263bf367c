// memory_mb: which processes count, and how each one's figure is read.
#include "apps/desktop/lib/cmd_memory.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Memory, ThePssLine) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"Rss:  900 kB\nPss:   12345 kB\nPss_Anon:  7 kB\n", 12345 * 1024ull},
      {"Pss_Anon: 7 kB\nPss: 10 kB\n", 10 * 1024ull},
      {"Pss: +10 kBkB\n", 10 * 1024ull},
      {"Pss:\t3\n", 3 * 1024ull},
      {"Pss: ten kB\nPss: 10 kB\n", std::nullopt},  // a later line is not tried
      {"Pss: -1 kB\n", std::nullopt},
      {"Pss_Dirty: 10 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pss_bytes(c.text), c.bytes) << c.text;
}

TEST(Memory, Names) {
  for (const char* yes : {"WebKitWebProcess", "webkitnetworkprocess", "WEBKIT", "msedgewebview2.exe", "MSEdgeWebView2"})
    EXPECT_TRUE(webview_name(yes)) << yes;
  for (const char* no : {"zenta", "web", "xwebkit", "msedge", ""}) EXPECT_FALSE(webview_name(no)) << no;
}

// A /proc of our own making: which processes count and where each figure
// comes from.
TEST(Memory, WhoCountsAndWithWhatFigure) {
  testkit::TempDir proc;
  const uint64_t MiB = 1024 * 1024;
  auto pss = [&](pid_t pid, std::string text) { testkit::write_file(proc / std::to_string(pid) / "smaps_rollup", text); };
  std::vector<ProcInfo> list = {
      {100, "zenta", 1, 50 * MiB},
      {101, "WebKitWebProcess", 100, 70 * MiB},        // a child: Pss
      {102, "bwrap", 100, 1 * MiB},                    // not a web-view process
      {103, "WebKitNetworkProcess", 102, 9 * MiB},     // a grandchild: no smaps_rollup, resident size
      {104, "WebKitWebProcess", 1, 500 * MiB},         // another program's
      {105, "webkitgpu", 999, 500 * MiB},              // a parent not in the list
  };
  pss(100, "Pss: 2048 kB\n");
  pss(101, "Pss: 3072 kB\n");
  pss(102, "Pss: 999999 kB\n");
  pss(104, "Pss: 999999 kB\n");
  fs::create_directories(proc / "103" / "smaps_rollup");  // unreadable as a file
  EXPECT_EQ(memory_bytes(100, list, proc.path()), 2 * MiB + 3 * MiB + 9 * MiB);

  std::vector<pid_t> pids;
  for (const ProcInfo* p : counted_processes(100, list)) pids.push_back(p->pid);
  EXPECT_EQ(pids, (std::vector<pid_t>{100, 101, 103}));

  // A chain of 16 parents reaches us; one of 17 does not.
  std::vector<ProcInfo> chain = {{1000, "zenta", std::nullopt, MiB}};
  for (pid_t i = 1; i <= 17; i++) chain.push_back({1000 + i, i >= 16 ? "WebKitDeep" : "sh", 1000 + i - 1, MiB});
  EXPECT_EQ(memory_bytes(1000, chain, proc.path()), 2 * MiB);

  EXPECT_EQ(memory_bytes(7, {}, proc.path()), 0u);
  EXPECT_EQ(memory_bytes(7, {{7, "zenta", 1, MiB - 1}}, proc.path()) / MiB, 0u);
  EXPECT_EQ(memory_bytes(7, {{7, "zenta", 1, MiB}}, proc.path()) / MiB, 1u);
}

// Real processes under the real /proc: children named like the web view's
// count, a grandchild too; one that another process owns does not.
TEST(Memory, RealChildren) {
  testkit::TempDir tmp;
  fs::path fake = tmp / "WebKitFake";
  fs::copy_file("/bin/sleep", fake);
  fs::permissions(fake, fs::perms::owner_all);
  auto spawn = [&](std::vector<std::string> argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      ::_exit(127);
    }
    return pid;
  };
  pid_t child = spawn({fake.string(), "30"});
  // A shell whose own child is the grandchild.
  pid_t shell = spawn({"/bin/sh", "-c", "'" + fake.string() + "' 30; :"});
  // Started by a shell that ends at once: it belongs to init, not to us.
  testkit::run_sh("'" + fake.string() + "' 30 >/dev/null 2>&1 & echo $! > '" + (tmp / "orphan").string() + "'");
  pid_t orphan = std::stoi(testkit::read_file(tmp / "orphan"));

  auto counted = [&] {
    std::vector<ProcInfo> list = list_processes("/proc");
    std::set<pid_t> in;
    for (const ProcInfo* p : counted_processes(::getpid(), list))
      if (p->pid != ::getpid()) in.insert(p->pid);
    return in;
  };
  std::set<pid_t> in;
  for (int i = 0; i < 100; i++) {  // until the grandchild has started
    in = counted();
    if (in.size() >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(in.count(child));
  EXPECT_FALSE(in.count(shell));  // its name is sh
  EXPECT_FALSE(in.count(orphan));
  EXPECT_EQ(in.size(), 2u);

  Env env;
  std::string mb = dispatch_call(env, platform::Call{"memory_mb", "{}", {}, {}, {}});
  ASSERT_TRUE(mb.starts_with("ok:")) << mb;
  EXPECT_GT(std::stoull(mb.substr(3)), 0u);

  for (pid_t p : in) ::kill(p, SIGKILL);
  for (pid_t p : {shell, orphan}) ::kill(p, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::waitpid(shell, nullptr, 0);
}

}  // namespace
}  // namespace zenta::app

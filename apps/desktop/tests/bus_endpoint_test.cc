// The bus as a task terminal's opening leaves it: the `zenta` command on the
// terminal's PATH, the task's endpoint registered once however often the
// terminal opens, and requests of an earlier run never served.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/cmd_agents.h"
#include "apps/desktop/tests/task_harness.h"
#include "apps/desktop/tests/terminal_fixture.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::PageChannel;
using testkit::ScopedEnv;

class BusEndpoints : public testing_tasks::TaskHarness {
 protected:
  std::string pid;
  std::unique_ptr<ScopedEnv> env_shell;

  void SetUp() override {
    TaskHarness::SetUp();
    testkit::write_file(home / ".bash_profile", "export PATH='" + testkit::fakes_dir().string() + "':\"$PATH\"\n");
    env_shell = std::make_unique<ScopedEnv>("SHELL", "/bin/bash");
    pid = add_project(make_repo(tmp / "src" / "shop"));
  }
  void TearDown() override {
    app->terminals.kill_all_terminals();
    wait_for_enter_keys(*app);
    app->terminals.wait_idle();
    env.app = nullptr;
    testing_tasks::keep_until_exit(std::move(app));
  }
  std::string create(std::string_view agent, std::string title) {
    json::Value t = ok("create_task", R"({"input":{"project_id":")" + pid + R"(","prompt":)" + quoted(title) +
                                          R"(,"agent":")" + std::string(agent) + "\"}}");
    return text_of(t, "id");
  }
  std::shared_ptr<PageChannel> open(const std::string& task, const std::string& term) {
    auto ch = std::make_shared<PageChannel>();
    platform::Call c;
    c.name = "open_task_terminal";
    c.args_json = R"({"taskId":")" + task + R"(","termId":")" + term + R"(","cols":100,"rows":30})";
    c.channels["onData"] = ch;
    auto done = std::make_shared<std::promise<std::string>>();
    auto f = done->get_future();
    invoke(env, std::move(c), [done](Result<std::string> r) { done->set_value(r.ok() ? "ok" : r.error()); });
    EXPECT_EQ(f.get(), "ok");
    return ch;
  }
  bool pump_until(const std::shared_ptr<PageChannel>& ch, const std::string& text) {
    for (int i = 0; i < 300; i++) {
      bus_pump(*app);
      if (ch->text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

TEST_F(BusEndpoints, TheCommandReachesTheBusFromATaskTerminal) {
  std::string lead = create("shell", "Lead the work");
  std::string helper = create("claude", "Helper");
  ASSERT_TRUE(call("link_create", R"({"from":")" + lead + R"(","to":")" + helper + R"("})").starts_with("ok:"));

  // A request left over from an earlier run.
  testkit::write_file(home / ".zenta/bus" / lead / "out/1-1.req", "op=send\nto=helper\nmax=540\n\nstale");
  auto sh = open(lead, "t-lead");
  EXPECT_FALSE(fs::exists(home / ".zenta/bus" / lead / "out/1-1.req"));
  EXPECT_EQ(testkit::read_file(home / ".zenta/bin/zenta"), std::string(bus_client_script()));
  EXPECT_EQ(fs::status(home / ".zenta/bin/zenta").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // By its path: the login shell of a plain shell task starts from Debian's
  // /etc/profile, which sets PATH anew.
  ASSERT_TRUE(app->terminals.write_terminal("t-lead", "\"$HOME/.zenta/bin/zenta\" list; echo \"rc=$?\"\n").ok());
  ASSERT_TRUE(pump_until(sh, "rc=0")) << sh->text();
  EXPECT_NE(sh->text().find("@helper (Claude Code): not open"), std::string::npos) << sh->text();

  // Opening again replaces the endpoint; there is still one per task.
  auto again = open(lead, "t-lead");
  auto bus = app->bus.lock();
  EXPECT_EQ(bus->endpoints.size(), 1u);
  EXPECT_EQ(bus->endpoints.at(lead).host_dir, (home / ".zenta/bus" / lead).string());
  EXPECT_EQ(bus->endpoints.at(lead).turn_file, (home / ".zenta/bus/turns" / (lead + ".json")).string());
}

}  // namespace
}  // namespace zenta::app

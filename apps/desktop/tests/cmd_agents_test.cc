// Agents in real terminals: the fake agents are found on PATH only through
// the login shell's start files of a temporary home, as real ones would be,
// and they run the hooks Zenta wrote, so the status file changes as a real
// agent would change it.
#include "apps/desktop/lib/cmd_agents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "apps/desktop/lib/cmd_open.h"
#include "apps/desktop/tests/task_harness.h"
#include "apps/desktop/tests/terminal_fixture.h"
#include "zenta-core/hooks/agent_hooks.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::PageChannel;
using testkit::ScopedEnv;

// Tests go through the same dispatch as the page: create makes a task, call_with opens its
// terminal with a channel for the output, and agent_record waits for the line the fake agent
// appends to the log. That line holds the arguments, environment and statuses the agent saw, which
// most checks read.
class AgentTerminals : public testing_tasks::ProjectHarness {
 protected:
  fs::path log = tmp / "agents.log";
  // Held by pointer because they can only be set in SetUp, once the base has run, and must last
  // until the fixture goes away.
  std::unique_ptr<ScopedEnv> env_shell, env_log, env_copilot;

  void SetUp() override {
    ProjectHarness::SetUp();
    // Debian's /etc/profile sets PATH anew in login shells: the fakes come
    // from the home folder's own profile, as a user's agents would.
    testkit::write_file(home / ".bash_profile",
                        "export PATH='" + testkit::fakes_dir().string() + "':\"$PATH\"\n");
    // The profile above is one that bash reads as a login shell, so the shell must not depend on
    // who runs the tests.
    env_shell = std::make_unique<ScopedEnv>("SHELL", "/bin/bash");
    env_log = std::make_unique<ScopedEnv>("FAKE_AGENT_LOG", log.string());
    // No value at all, so a Copilot folder set on the developer's machine cannot take the place of
    // the one in the temporary home.
    env_copilot = std::make_unique<ScopedEnv>("COPILOT_HOME", std::nullopt);
  }
  // Terminals are killed and waited for before the app is given up, so no child process is still
  // reporting to it. env.app is cleared because the app leaves the fixture on the next line.
  void TearDown() override {
    app->terminals.kill_all_terminals();
    app->terminals.wait_idle();
    env.app = nullptr;
    testing_tasks::keep_until_exit(std::move(app));
  }

  // extra is raw JSON placed inside the input object, so it has to start with its own comma, as in
  // ,"draft":true. The prompt is escaped; the agent name is inserted as it is.
  std::string create(std::string_view agent, std::string prompt, std::string extra = "") {
    json::Value t = ok("create_task", R"({"input":{"project_id":")" + pid + R"(","prompt":)" + quoted(prompt) +
                                          R"(,"agent":")" + std::string(agent) + "\"" + extra + "}}");
    return text_of(t, "id");
  }

  // The result is one string, "ok:" with JSON or "err:" with a message, which the tests compare
  // whole. Terminal output arrives separately, through ch.
  std::string call_with(std::string name, std::string args, std::shared_ptr<PageChannel> ch) {
    platform::Call c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    c.channels["onData"] = ch;
    return dispatch_call(env, std::move(c));
  }

  // The record the fake agent wrote, once it is there; of the given task's
  // terminal when `task` is not empty.
  std::optional<json::Value> agent_record(std::string_view agent, std::string_view task = {}) {
    // 2000 rounds of 10 ms give a login shell and an agent about 20 seconds to get going.
    for (int i = 0; i < 2000; i++) {
      if (fs::exists(log)) {
        std::string text = testkit::read_file(log);
        for (size_t at = 0; at < text.size();) {
          size_t end = text.find('\n', at);
          // A last line without its newline is still being written; the next round reads the file
          // again from the start.
          if (end == std::string::npos) break;
          auto v = json::parse(text.substr(at, end - at));
          // The agent is checked first, so env is looked up only in a record of the right program.
          // A line that does not parse is passed over.
          if (v && text_of(*v, "agent") == agent &&
              (task.empty() || text_of(*v->find("env"), "ZENTA_TASK_ID") == task))
            return std::move(v).value();
          at = end + 1;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    // Nothing is asserted here, so that the caller can print the terminal's text along with its
    // own failure.
    return std::nullopt;
  }

  // A missing list gives an empty one. An entry that is not a string becomes "<null>", which is
  // how the expected tables write "no status file at that moment".
  static std::vector<std::string> strings(const json::Value* list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (const auto& v : list->items) out.push_back(v.is_string() ? v.text : "<null>");
    return out;
  }
};

// Carries both kinds of quotes, two forms of command substitution and a semicolon. If a shell on
// the way expanded it, the arguments would differ or a file named pwned would appear in the
// worktree.
const std::string kPrompt = "fix \"it\" $(touch pwned) `id` ; it's done";

TEST_F(AgentTerminals, EveryAgentStartsWithItsCommandLineEnvironmentAndHooks) {
  // program is the executable's name, which differs from the agent's for antigravity (agy). Each
  // status is what the file held after that event, so an agent that reports only the end of a turn
  // has "<null>" three times and then "done".
  struct Case {
    const char* agent;
    const char* program;
    std::vector<std::string> args_tail;  // the end of its arguments
    std::vector<std::string> statuses;   // after prompt, tool, notify, stop
  };
  // The prompt is passed either after "--", which ends the options, or joined to its option with
  // "=", so in neither form can it be taken for an option of its own.
  const std::vector<Case> cases = {
      {"claude", "claude", {"--", kPrompt}, {"working", "working", "waiting", "done"}},
      {"codex", "codex", {"--", kPrompt}, {"<null>", "<null>", "<null>", "done"}},
      {"gemini", "gemini", {"--prompt-interactive=" + kPrompt}, {"working", "working", "waiting", "done"}},
      {"opencode", "opencode", {"--prompt=" + kPrompt}, {"working", "working", "waiting", "done"}},
      {"copilot", "copilot", {"--interactive=" + kPrompt}, {"working", "working", "waiting", "done"}},
      {"antigravity", "agy", {"--prompt-interactive=" + kPrompt}, {"<null>", "<null>", "<null>", "done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    std::string id = create(c.agent, kPrompt);
    // The task just created is the last one in the state.
    fs::path worktree = fs::path(state().tasks.back().worktree);
    auto ch = std::make_shared<PageChannel>();
    std::string term = std::string("term-") + c.agent;
    ASSERT_EQ(call_with("open_task_terminal",
                        R"({"taskId":")" + id + R"(","termId":")" + term + R"(","cols":100,"rows":30})", ch),
              "ok:null");
    auto rec = agent_record(c.program);
    ASSERT_TRUE(rec) << ch->text();

    std::vector<std::string> args = strings(rec->find("args"));
    // Must hold before the next line, which steps back from end() by the length of the tail.
    ASSERT_GE(args.size(), c.args_tail.size());
    // Only the end is compared; options in front of the prompt may vary by agent.
    EXPECT_EQ(std::vector<std::string>(args.end() - c.args_tail.size(), args.end()), c.args_tail);
    EXPECT_EQ(text_of(*rec, "cwd"), worktree.string());
    // Hides the fixture's env within the loop body. call_with is a member and still uses the
    // fixture's.
    const json::Value& env = *rec->find("env");
    EXPECT_EQ(text_of(env, "ZENTA_TASK_ID"), id);
    EXPECT_EQ(text_of(env, "ZENTA_AGENT"), c.program);
    EXPECT_EQ(text_of(env, "ZENTA_STATUS_FILE"), (home / ".zenta/status" / id).string());
    EXPECT_EQ(text_of(env, "ZENTA_PROMPT"), "<none>");  // read once and unset before the agent runs
    EXPECT_EQ(text_of(env, "TERM"), "xterm-256color");
    EXPECT_EQ(text_of(env, "COLORTERM"), "truecolor");
    EXPECT_EQ(text_of(env, "PORT"), std::to_string(state().tasks.back().port));
    // The profile puts the fakes folder at the front of PATH, so finding Zenta's bin folder before
    // it shows that it was added after the start files had run.
    EXPECT_TRUE(text_of(env, "PATH").starts_with((home / ".zenta/bin").string() + ":")) << text_of(env, "PATH");
    EXPECT_EQ(strings(rec->find("statuses")), c.statuses);
    // The file still holds the last status after the agent has stopped.
    EXPECT_EQ(testkit::read_file(home / ".zenta/status" / id), "done");
    EXPECT_FALSE(fs::exists(worktree / "pwned"));

    EXPECT_EQ((*app->status_files.lock())[id], home / ".zenta/status" / id);
    EXPECT_EQ((*app->terminal_ids.lock())[id], term);
    // Of the agents in the table, Claude alone gets no activity entry when its terminal opens.
    EXPECT_EQ(app->activity.lock()->count(id), std::string_view(c.agent) == "claude" ? 0u : 1u);
  }
  // The shared skill text is in place for every agent.
  EXPECT_EQ(testkit::read_file(home / ".agents/skills/zenta/SKILL.md"), hooks::kSkillText);
  EXPECT_EQ(testkit::read_file(home / ".claude/skills/zenta/SKILL.md"), hooks::kSkillText);
}

TEST_F(AgentTerminals, HomeFolderWithAQuote) {
  // Every path written into a hook or a command line is quoted for its
  // shell, so the hooks still reach the status and turn files.
  fs::path odd = tmp / "o'brien";
  testkit::write_file(odd / ".bash_profile", "export PATH='" + testkit::fakes_dir().string() + "':\"$PATH\"\n");
  // Replaces the home the fixture set up, so the hooks, status and turn files of this test all
  // land under the folder with the quote.
  ScopedEnv h("HOME", odd.string());
  for (const char* agent : {"claude", "codex"}) {
    SCOPED_TRACE(agent);
    std::string id = create(agent, "go");
    auto ch = std::make_shared<PageChannel>();
    ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + id + R"(","termId":")" + agent +
                                                   R"(","cols":80,"rows":24})",
                        ch),
              "ok:null");
    // Each agent runs once in this test, so the first record of the program is the right one and
    // no task id is needed.
    auto rec = agent_record(agent);
    ASSERT_TRUE(rec) << ch->text();
    // Both agents take the prompt as their last argument.
    EXPECT_EQ(strings(rec->find("args")).back(), "go");
    EXPECT_EQ(testkit::read_file(odd / ".zenta/status" / id), "done");
    EXPECT_TRUE(fs::exists(odd / ".zenta/bus/turns" / (id + ".json")));
  }
}

TEST_F(AgentTerminals, SettingsWithCommentsKeepThemAndARefusedFileIsToldOnce) {
  // Gemini CLI's settings with a comment: the hooks go in, the comment stays.
  const std::string commented = "{\n  // my theme\n  \"ui\": {\"theme\": \"dark\"}\n}\n";
  testkit::write_file(home / ".gemini/settings.json", commented);
  std::string id = create("gemini", "go");
  auto ch = std::make_shared<PageChannel>();
  ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + id + R"(","termId":"g1","cols":80,"rows":24})", ch),
            "ok:null");
  // The task id picks this run's record, whatever else the log holds.
  auto rec = agent_record("gemini", id);
  ASSERT_TRUE(rec) << ch->text();
  EXPECT_EQ(strings(rec->find("statuses")), (std::vector<std::string>{"working", "working", "waiting", "done"}));
  EXPECT_NE(testkit::read_file(home / ".gemini/settings.json").find("// my theme"), std::string::npos);

  // One Zenta cannot edit is left as it is; the terminal opens all the same
  // and the page hears why, once.
  const std::string refused = "{\"hooks\": []}";
  // Valid JSON, but hooks is a list where an object is needed, so there is no place to add an
  // entry.
  testkit::write_file(home / ".gemini/settings.json", refused);
  // Throws away what the first opening queued, so that only the two below are counted.
  take_events();
  // Two openings with different terminal ids, yet the list below must hold a single message.
  for (const char* term : {"g2", "g3"})
    ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + id + R"(","termId":")" + term +
                                                   R"(","cols":80,"rows":24})",
                        std::make_shared<PageChannel>()),
              "ok:null");
  std::vector<std::string> told;
  for (const auto& e : take_events())
    if (e.name == "agent-hooks-refused") told.push_back(e.payload);
  EXPECT_EQ(told, (std::vector<std::string>{R"({"agent":"gemini","error":"hooks is not an object"})"}));
  EXPECT_EQ(testkit::read_file(home / ".gemini/settings.json"), refused);
}

TEST_F(AgentTerminals, HooksReportOnlyWhatTheyShould) {
  // events names what the fake agent acts out, in order, and statuses has one entry for each. An
  // empty turn skips the check of the turn file.
  struct Case {
    const char* agent;
    const char* program;
    const char* events;
    std::vector<std::string> statuses;
    std::string turn = {};  // the turn file's answer afterwards, when the agent has one
  };
  const Case cases[] = {
      // A notification that asks nothing of the user leaves the status alone.
      {"claude", "claude", "prompt,other-notify", {"working", "working"}},
      {"copilot", "copilot", "prompt,other-notify", {"working", "working"}},
      // OpenCode is done only when its last busy session goes idle.
      {"opencode", "opencode", "prompt,prompt2,stop,stop2", {"working", "working", "working", "done"}},
      // A turn that an API error or the user's Esc ends is over too.
      {"claude", "claude", "prompt,stop-failure", {"working", "done"}, "ok"},
      {"claude", "claude", "prompt,interrupt", {"working", "done"}, "ok"},
      // Codex's notify for its own title request, early in the turn or
      // after the answer, neither ends the turn nor takes the turn file.
      {"codex", "codex", "prompt,title,stop", {"<null>", "<null>", "done"}, "turn ok"},
      {"codex", "codex", "prompt,stop,title", {"<null>", "done", "done"}, "turn ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    // Set inside the loop, so each case ends with the variable put back.
    ScopedEnv events("FAKE_AGENT_EVENTS", c.events);
    std::string id = create(c.agent, "go");
    auto ch = std::make_shared<PageChannel>();
    // Agents repeat in the table, so the events are part of the terminal id to keep it unique.
    ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + id + R"(","termId":")" + c.agent + "-" +
                                                   c.events + R"(","cols":80,"rows":24})",
                        ch),
              "ok:null");
    // The log already holds earlier runs of the same program; without the task id the first of
    // those would match.
    auto rec = agent_record(c.program, id);
    ASSERT_TRUE(rec) << ch->text();
    EXPECT_EQ(strings(rec->find("statuses")), c.statuses);
    if (!c.turn.empty()) {
      auto turn = json::parse(testkit::read_file(home / ".zenta/bus/turns" / (id + ".json")));
      ASSERT_TRUE(turn);
      // Codex's turn file has its answer under the dashed key, while the one left by the fake
      // Claude is read under "turn".
      const char* key = std::string_view(c.agent) == "codex" ? "last-assistant-message" : "turn";
      EXPECT_EQ(text_of(*turn, key), c.turn);
    }
  }
}

TEST_F(AgentTerminals, ShellTaskAndHooksSwitchedOff) {
  // The lock lasts only for this statement, so the commands below can take it themselves.
  app->state.lock()->settings.agent_hooks = false;
  std::string id = create("gemini", "hello");
  auto ch = std::make_shared<PageChannel>();
  ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + id + R"(","termId":"g","cols":80,"rows":24})", ch),
            "ok:null");
  auto rec = agent_record("gemini");
  ASSERT_TRUE(rec);
  // The agent runs through the same events, but with no hooks written nothing ever creates its
  // status file.
  EXPECT_EQ(strings(rec->find("statuses")), (std::vector<std::string>{"<null>", "<null>", "<null>", "<null>"}));
  // Switched off means that nothing is written to the user's folders, neither settings nor the
  // skill text.
  EXPECT_FALSE(fs::exists(home / ".gemini/settings.json"));
  EXPECT_FALSE(fs::exists(home / ".agents/skills/zenta/SKILL.md"));

  app->state.lock()->settings.agent_hooks = true;
  std::string sid = create("shell", "");
  auto sh = std::make_shared<PageChannel>();
  ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + sid + R"(","termId":"s","cols":80,"rows":24})", sh),
            "ok:null");
  // The terminal also echoes the typed line, which holds $((1+1)). Only the output of the command
  // that ran can contain "up-2".
  ASSERT_TRUE(app->terminals.write_terminal("s", "echo \"up-$((1+1)) $ZENTA_TASK_ID\"\n").ok());
  ASSERT_TRUE(sh->wait_for("up-2 " + sid)) << sh->text();
  // Hooks are on again here, but a plain shell has no use for the skill and must not install it.
  EXPECT_FALSE(fs::exists(home / ".agents/skills/zenta/SKILL.md"));
  EXPECT_EQ(app->status_files.lock()->count(sid), 0u);
  // A shell has no hooks to report for it; it is tracked in the activity map and counted as one
  // open shell.
  EXPECT_EQ(app->activity.lock()->at(sid).shell, 1);

  EXPECT_EQ(call_with("open_task_terminal", R"({"taskId":"nope","termId":"n","cols":80,"rows":24})", sh),
            "err:tarefa não encontrada");
  // A draft has an id and is found, but it has not started, so it is refused with a message of its
  // own.
  std::string draft = create("claude", "later", R"(,"draft":true)");
  EXPECT_EQ(call_with("open_task_terminal", R"({"taskId":")" + draft + R"(","termId":"d","cols":80,"rows":24})", sh),
            "err:tarefa ainda não começou");
}

TEST_F(AgentTerminals, SharedFolderFlag) {
  AppState s;
  Task a, b, d;
  a.id = "a", b.id = "b", d.id = "d";
  for (Task* t : {&a, &b, &d}) {
    t->project_id = "p";
    t->agent = Agent::codex;
    t->worktree = "/src/p";
  }
  d.draft = Draft{};
  // b is left out at first. a is in the list itself, so the check must not count a task as sharing
  // with itself.
  s.tasks = {a, d};
  EXPECT_FALSE(shares_folder(s, a));  // a draft in the same folder does not count
  s.tasks.push_back(b);
  EXPECT_TRUE(shares_folder(s, a));
  // The last task is b. With the same folder but another agent, the flag goes off again.
  s.tasks.back().agent = Agent::gemini;
  EXPECT_FALSE(shares_folder(s, a));
}

TEST_F(AgentTerminals, ShellsOpenInProjectOrTaskFolder) {
  std::string id = create("claude", "x");
  std::string worktree = state().tasks.back().worktree;
  struct Case {
    // Inserted as raw JSON, so it can be null or a quoted string.
    std::string task;  // JSON
    std::string folder;
    std::string env_id;  // ZENTA_TASK_ID in the shell
  };
  // An id that no task has is not an error here: the shell opens in the project folder with an
  // empty ZENTA_TASK_ID, just as with null.
  const Case cases[] = {
      {"null", repo.string(), ""}, {quoted(id), worktree, id}, {quoted("unknown"), repo.string(), ""}};
  int n = 0;
  for (const Case& c : cases) {
    auto ch = std::make_shared<PageChannel>();
    std::string term = "sh" + std::to_string(n++);
    ASSERT_EQ(call_with("open_shell",
                        R"({"projectId":")" + pid + R"(","taskId":)" + c.task + R"(,"termId":")" + term +
                            R"(","cols":80,"rows":24})",
                        ch),
              "ok:null");
    // The dot closes the value, so an empty id shows as "task=." and cannot be mixed up with a
    // longer one. The echo of the typed line has the variable's name there and does not match.
    ASSERT_EQ(app->terminals.write_terminal(term, "pwd; echo \"task=$ZENTA_TASK_ID.\"\n").ok(), true);
    ASSERT_TRUE(ch->wait_for("task=" + c.env_id + ".")) << ch->text();
    EXPECT_TRUE(ch->wait_for(c.folder)) << ch->text();
  }
  auto ch = std::make_shared<PageChannel>();
  EXPECT_EQ(call_with("open_shell", R"({"projectId":"nope","taskId":null,"termId":"z","cols":80,"rows":24})", ch),
            "err:projeto não encontrado");
  std::string draft = create("claude", "later", R"(,"draft":true)");
  EXPECT_EQ(call_with("open_shell", R"({"projectId":")" + pid + R"(","taskId":")" + draft +
                                        R"(","termId":"z","cols":80,"rows":24})",
                      ch),
            "err:tarefa ainda não começou");
}

TEST_F(AgentTerminals, InstallerRunsOnlyAWholeDownload) {
  fs::path curl_log = tmp / "curl.log";
  ScopedEnv cl("FAKE_CURL_LOG", curl_log.string());
  // The command is returned as text for the page to show. A shell has nothing to install and gives
  // null rather than an error.
  EXPECT_EQ(call("agent_install_command", R"({"projectId":")" + pid + R"(","agent":"gemini"})"),
            "ok:\"npm install -g @google/gemini-cli\"");
  EXPECT_EQ(call("agent_install_command", R"({"projectId":")" + pid + R"(","agent":"shell"})"), "ok:null");
  EXPECT_EQ(call("agent_install_command", R"({"projectId":"nope","agent":"claude"})"), "err:projeto não encontrado");

  auto ch = std::make_shared<PageChannel>();
  ASSERT_EQ(call_with("agent_install", R"({"projectId":")" + pid + R"(","agent":"claude","termId":"i1","cols":80,"rows":24})",
                      ch),
            "ok:null");
  // The text comes from the fetched script, so seeing it means the download was really run.
  ASSERT_TRUE(ch->wait_for("fake installer ran")) << ch->text();
  EXPECT_NE(ch->text().find("curl --proto"), std::string::npos);  // the command is shown first
  EXPECT_NE(testkit::read_file(curl_log).find("https://claude.ai/install.sh"), std::string::npos);

  // A download that fails half-way never reaches a shell.
  ScopedEnv broken("FAKE_CURL_FAIL", "1");
  auto ch2 = std::make_shared<PageChannel>();
  ASSERT_EQ(call_with("agent_install", R"({"projectId":")" + pid + R"(","agent":"codex","termId":"i2","cols":80,"rows":24})",
                      ch2),
            "ok:null");
  // The message shows that the download was tried and failed, so the missing installer output
  // below has the right cause.
  ASSERT_TRUE(ch2->wait_for("download broke")) << ch2->text();
  // Everything must have ended before the check for missing text; otherwise the installer's line
  // could still be on its way.
  app->terminals.wait_idle();
  EXPECT_EQ(ch2->text().find("fake installer ran"), std::string::npos) << ch2->text();

  EXPECT_EQ(call_with("agent_install", R"({"projectId":")" + pid + R"(","agent":"shell","termId":"i3","cols":80,"rows":24})",
                      ch2),
            "err:este agente não tem instalador");
}

TEST_F(AgentTerminals, AvailableAgentsFromTheLoginShell) {
  // Only what the user's own start files put on PATH counts; a greeting line
  // is ignored, and the order is the probe's, not the shell's.
  fs::path bin = tmp / "agents-bin";
  // Created in an order unlike the expected one. agy is reported under its agent name,
  // antigravity.
  for (const char* p : {"copilot", "agy", "claude"}) testkit::write_file(bin / p, "#!/bin/sh\n", 0755);
  testkit::write_file(home / ".bash_profile", "echo hello there\nexport PATH='" + bin.string() + "':\"$PATH\"\n");
  EXPECT_EQ(call("available_agents", R"({"projectId":")" + pid + R"("})"), R"(ok:["claude","antigravity","copilot"])");
  testkit::write_file(home / ".bash_profile", "echo codex\n");
  // The answer is taken from the lines the login shell prints: "hello there" matched no agent,
  // while a line that is exactly a known name counts.
  EXPECT_EQ(call("available_agents", R"({"projectId":")" + pid + R"("})"), R"(ok:["codex"])");
  EXPECT_EQ(call("available_agents", R"({"projectId":"nope"})"), "err:projeto não encontrado");

  // A shell whose start files hang is given up on.
  testkit::write_file(home / ".bash_profile", "sleep 30\n");
  // Called directly to pass a short limit; the profile would hold the shell for 30 seconds, and
  // giving up yields an empty list.
  EXPECT_TRUE(available_agents(Location::local(repo.string()), 500ms).empty());
}

TEST_F(AgentTerminals, RemovingHooksVisitsTheLocalHome) {
  // Both are installed first, so that the removal has something to take out. An empty path is
  // enough because these files belong to the home folder, not to a project.
  ASSERT_TRUE(hooks::install_gemini_hooks(Location::local("")));
  ASSERT_TRUE(hooks::install_skill_files(Location::local("")));
  EXPECT_EQ(call("agent_hooks_remove"), "ok:null");
  // The file held nothing but the hooks, so an empty object remains; the file itself is not
  // deleted.
  EXPECT_EQ(testkit::read_file(home / ".gemini/settings.json"), "{}\n");
  EXPECT_FALSE(fs::exists(home / ".claude/skills/zenta/SKILL.md"));
  // The number is odd and above 2^53 (9007199254740992), where a double can only hold even values,
  // so writing it back would change it. The removal reports the file instead.
  testkit::write_file(home / ".gemini/settings.json", "{\"n\": 12345678901234567}");
  EXPECT_EQ(call("agent_hooks_remove"),
            "err:" + (home / ".gemini/settings.json").string() + ": settings.json has a number Zenta cannot rewrite exactly");
}

TEST_F(AgentTerminals, OpenFolderAndEditor) {
  fs::path open_log = tmp / "open.log", code_log = tmp / "code.log";
  ScopedEnv ol("FAKE_OPEN_LOG", open_log.string());
  ScopedEnv cl("FAKE_CODE_LOG", code_log.string());
  std::string id = create("claude", "x");
  std::string worktree = state().tasks.back().worktree;
  {
    // Puts the fake launchers ahead of any real ones, for this block only.
    ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(call("open_folder", R"({"taskId":")" + id + R"("})"), "ok:null");
    EXPECT_EQ(call("open_vscode", R"({"taskId":")" + id + R"("})"), "ok:null");
    // The editor is given "." and so depends on being started in the task's folder.
    EXPECT_EQ(testkit::read_file(code_log), ".\n");
    ScopedEnv fails("FAKE_CODE_EXIT", "3");
    ScopedEnv says("FAKE_CODE_STDERR", "  cannot open  ");
    // The launcher's error text is trimmed before it goes into the message.
    EXPECT_EQ(call("open_vscode", R"({"taskId":")" + id + R"("})"), "err:VS Code: cannot open");
  }
  // open_folder answers without waiting for the opener, so its log may come later; this waits up
  // to about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(open_log); i++) std::this_thread::sleep_for(10ms);
  // The log has the folder as the opener's only argument, followed by its end mark.
  EXPECT_EQ(testkit::read_file(open_log), worktree + "\n--\n");
  {
    // No launcher anywhere and no Flatpak.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // An editor can also be found outside PATH, so the check is made only on machines that have
    // none of these.
    if (!fs::exists("/snap/bin/code") && !fs::exists("/usr/share/code/bin/code") && !fs::exists("/usr/bin/flatpak")) {
      EXPECT_EQ(call("open_vscode", R"({"taskId":")" + id + R"("})"), "err:VSCODE_MISSING");
    }
  }
  // From here on the task is still in the state but its folder is not, and both commands must
  // notice that before they start a program.
  fs::remove_all(worktree);
  EXPECT_EQ(call("open_folder", R"({"taskId":")" + id + R"("})"), "err:FOLDER_GONE");
  EXPECT_EQ(call("open_vscode", R"({"taskId":")" + id + R"("})"), "err:FOLDER_GONE");
  std::string draft = create("claude", "later", R"(,"draft":true)");
  EXPECT_EQ(call("open_folder", R"({"taskId":")" + draft + R"("})"), "err:tarefa ainda não começou");
}

// Projects inside a WSL distribution, through the wsl.exe stand-in (which
// runs the programs here). Only paths where nothing is written are taken.
TEST_F(AgentTerminals, ATaskIdThatIsNoUuidOpensNothing) {
  // A damaged or edited state file: the id would be a part of the paths of
  // the bus folder that opening cleans, and of the agent's command line.
  create("claude", "Real one");
  // Works on a copy, since ids can only be changed by starting the app again with an edited state.
  AppState s = app->state.copy();
  for (Task& t : s.tasks) t.id = "../../../x";
  // The old app has to be quiet before it is replaced; start_app then loads the edited state as if
  // read from disk.
  app->terminals.kill_all_terminals();
  app->terminals.wait_idle();
  testing_tasks::keep_until_exit(std::move(app));
  start_app(std::move(s));
  // Three steps up from .zenta/bus is the folder that holds the home, so this is where the id
  // would lead if it were joined to the bus path unchecked.
  fs::path outside = home / ".zenta/bus/../../../x/out";
  testkit::write_file(outside / "keep", "x");
  testkit::write_file(outside / "sub/keep", "x");

  auto ch = std::make_shared<PageChannel>();
  EXPECT_EQ(call_with("open_task_terminal", R"({"taskId":"../../../x","termId":"x","cols":80,"rows":24})", ch),
            "err:id de tarefa inválido: ../../../x");
  // Both a file in the folder and one deeper down are checked, as a recursive clean-up would take
  // either.
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::exists(outside / "sub/keep"));
  EXPECT_FALSE(app->terminals.is_terminal_open("x"));
}

TEST_F(AgentTerminals, WslFolderChecksAndEditor) {
  fs::path there = tmp / "wsl-task";
  fs::create_directories(there);
  AppState s;
  Project p;
  p.id = "wp";
  p.location = Location::wsl("AgentsWsl", (tmp / "wsl-project").string());
  p.board.columns = default_columns();
  s.projects = {p};
  Task t;
  t.id = "wt";
  t.project_id = "wp";
  t.agent = Agent::gemini;
  t.worktree = there.string();
  t.started = true;
  // Same project and agent as t; only the id and the missing folder differ, so the errors below
  // can only come from the folder.
  Task gone = t;
  gone.id = "gone";
  gone.worktree = (tmp / "no-such-folder").string();
  s.tasks = {t, gone};
  // The fixture's app has a local project. It is shut down first, then replaced by one that starts
  // with the state built above.
  app->terminals.kill_all_terminals();
  app->terminals.wait_idle();
  testing_tasks::keep_until_exit(std::move(app));
  start_app(std::move(s));

  fs::path code_log = tmp / "code.log";
  // The fakes folder also has the wsl.exe that runs the commands here.
  ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
  ScopedEnv cl("FAKE_CODE_LOG", code_log.string());
  EXPECT_EQ(call("open_vscode", R"({"taskId":"wt"})"), "ok:null");
  EXPECT_EQ(testkit::read_file(code_log), ".\n");  // "code ." inside the distribution, in the task folder
  EXPECT_EQ(call("open_vscode", R"({"taskId":"gone"})"), "err:FOLDER_GONE");

  auto ch = std::make_shared<PageChannel>();
  // The message names the missing path and tells the user to delete the task; open_shell, below,
  // has a shorter text without that advice.
  EXPECT_EQ(call_with("open_task_terminal", R"({"taskId":"gone","termId":"g","cols":80,"rows":24})", ch),
            "err:a pasta desta tarefa não existe mais (" + gone.worktree +
                "). Apague a tarefa para tirá-la da lista");
  EXPECT_EQ(call_with("open_shell", R"({"projectId":"wp","taskId":"gone","termId":"g","cols":80,"rows":24})", ch),
            "err:esta pasta não existe mais (" + gone.worktree + ")");
}

TEST_F(AgentTerminals, AskingForTheBaseTypesTheNoticeIntoTheAgent) {
  ScopedEnv events("FAKE_AGENT_EVENTS", "prompt,stop");
  // Makes the fake agent read what is typed into its terminal and add it to its record as "read".
  ScopedEnv reads("FAKE_AGENT_READ", "1");
  std::string id = create("codex", "go");
  auto ask = [&] { return call("task_ask_sync", R"({"taskId":")" + id + R"("})"); };
  // With no terminal open the request is refused, and the next line checks that no notice is kept
  // for a later opening.
  EXPECT_EQ(ask(), "err:o terminal do agente está fechado: abra a tarefa e peça de novo");
  EXPECT_TRUE(app->bus.lock()->pending_notices.empty());

  auto ch = std::make_shared<PageChannel>();
  ASSERT_EQ(call_with("open_task_terminal", R"({"taskId":")" + id + R"(","termId":"c","cols":100,"rows":30})", ch),
            "ok:null");
  // The agent must be at its prompt first. Its output sets the time of the last activity, which is
  // then moved back 3 seconds so that the test need not wait out the quiet spell.
  ASSERT_TRUE(ch->wait_for("agent-ready> ")) << ch->text();
  // The notice is typed only into a terminal that has been quiet a while.
  app->activity.lock()->at(id).last_output -= 3s;
  EXPECT_EQ(ask(), "ok:null");
  auto rec = agent_record("codex");
  ASSERT_TRUE(rec) << ch->text();
  // The notice arrives between the bracketed paste marks, so the agent takes it as one piece of
  // pasted text. It names the base branch, main.
  EXPECT_EQ(text_of(*rec, "read"),
            "\x1b[200~Zenta: main has new commits. Run git merge main, fix any conflicts, then continue.\x1b[201~");
  // Once typed, the notice must leave the queue, or it would be delivered again.
  EXPECT_TRUE(app->bus.lock()->pending_notices.empty());
}

}  // namespace
}  // namespace zenta::app

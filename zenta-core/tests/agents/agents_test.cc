#include "zenta-core/agents/agents.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/kit/kit.h"
#include "zenta-core/util/quote.h"

namespace zenta::agents {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

struct Fixture {
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").string()};
  ScopedEnv shell{"SHELL", "/bin/sh"};
  ScopedEnv copilot{"COPILOT_HOME", (tmp / "copilot").string()};
  std::string data = (tmp / "home/.zenta").string();
  fs::path worktree = tmp / "home/zenta/app/fix/app";

  Project project(Location loc) {
    Project p;
    p.id = "p1";
    p.location = std::move(loc);
    return p;
  }
  Task task(Agent agent) {
    Task t;
    t.id = "00000000-0000-4000-8000-000000000001";
    t.project_id = "p1";
    t.agent = agent;
    t.prompt = "fix the tests";
    t.worktree = worktree.string();
    t.branch = "zenta/fix";
    t.port = 3100;
    return t;
  }
};

// Every agent kind with every option that changes its command line, as the
// script the login shell runs.
TEST(AgentCommandLine, KindsAndOptions) {
  const std::string export_path = "export PATH=\"$HOME/.zenta/bin:$PATH\"; ";
  const std::string exec_shell = "exec \"${SHELL:-bash}\" -l";
  const std::string prelude = "p=$ZENTA_PROMPT; unset ZENTA_PROMPT; ";
  struct Case {
    const char* name;
    Agent agent;
    bool own_session = false, started = false, shared = false, deps = false, session_there = false;
    std::string prompt = "fix the tests";
    std::string agent_part;  // DATA, O and ID are filled in
    bool pass_prompt = true;
  };
  const Case cases[] = {
      {"claude, new", Agent::claude, true, false, false, false, false, "fix the tests",
       "claude --session-id 00000000-0000-4000-8000-000000000001 --settings 'DATA/settings/00000000-0000-4000-8000-000000000001.json' -- \"$p\""},
      {"claude, new, with deps", Agent::claude, true, false, false, true, false, "fix the tests",
       "npm install; claude --session-id 00000000-0000-4000-8000-000000000001 --settings 'DATA/settings/00000000-0000-4000-8000-000000000001.json' -- \"$p\""},
      {"claude, transcript there", Agent::claude, true, false, false, true, true, "fix the tests",
       "claude --resume 00000000-0000-4000-8000-000000000001 --settings 'DATA/settings/00000000-0000-4000-8000-000000000001.json'", false},
      {"claude, older task, started", Agent::claude, false, true, false, false, false, "fix the tests",
       "claude --continue --settings 'DATA/settings/00000000-0000-4000-8000-000000000001.json'", false},
      {"claude, older task, new", Agent::claude, false, false, false, false, false, "fix the tests",
       "claude --settings 'DATA/settings/00000000-0000-4000-8000-000000000001.json' -- \"$p\""},
      {"claude, empty prompt", Agent::claude, false, false, false, false, false, "",
       "claude --settings 'DATA/settings/00000000-0000-4000-8000-000000000001.json'", false},
      {"codex, shared, started", Agent::codex, false, true, true, false, false, "x", "codex resume", false},
      {"codex, started", Agent::codex, false, true, false, false, false, "x", "codexO resume --last", false},
      {"codex, new", Agent::codex, false, false, false, false, false, "fix the tests", "codexO -- \"$p\""},
      {"codex, empty prompt", Agent::codex, false, false, false, false, false, "", "codexO", false},
      {"gemini, shared, started", Agent::gemini, false, true, true, false, false, "x", "gemini", false},
      {"gemini, started", Agent::gemini, false, true, false, false, false, "x", "gemini --resume latest", false},
      {"gemini, new", Agent::gemini, false, false, false, false, false, "fix the tests",
       "gemini --prompt-interactive=\"$p\""},
      {"opencode, shared, started", Agent::opencode, false, true, true, false, false, "x", "opencode", false},
      {"opencode, started", Agent::opencode, false, true, false, false, false, "x", "opencode --continue", false},
      {"opencode, new", Agent::opencode, false, false, false, false, false, "fix the tests",
       "opencode --prompt=\"$p\""},
      {"copilot, own, new", Agent::copilot, true, true, false, false, false, "fix the tests",
       "copilot --session-id=00000000-0000-4000-8000-000000000001 --interactive=\"$p\""},
      {"copilot, own, session there", Agent::copilot, true, false, false, false, true, "fix the tests",
       "copilot --session-id=00000000-0000-4000-8000-000000000001", false},
      {"copilot, shared, started", Agent::copilot, false, true, true, false, false, "x", "copilot --resume", false},
      {"copilot, started", Agent::copilot, false, true, false, false, false, "x", "copilot --continue", false},
      {"copilot, new", Agent::copilot, false, false, false, false, false, "fix the tests",
       "copilot --interactive=\"$p\""},
      {"antigravity, shared, started", Agent::antigravity, false, true, true, false, false, "x",
       "agy --settings 'DATA/agy-settings.json'", false},
      {"antigravity, started", Agent::antigravity, false, true, false, false, false, "x",
       "agy --settings 'DATA/agy-settings.json' --continue", false},
      {"antigravity, new", Agent::antigravity, false, false, false, false, false, "fix the tests",
       "agy --settings 'DATA/agy-settings.json' --prompt-interactive=\"$p\""},
      {"shell, new, with deps", Agent::shell, false, false, false, true, false, "ignored", "npm install", false},
      {"shell, started", Agent::shell, false, true, false, true, false, "ignored", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    testkit::write_file(f.worktree / "package.json", "{}");
    if (c.session_there) {
      testkit::write_file(f.tmp / "home/.claude/projects/-some-folder/00000000-0000-4000-8000-000000000001.jsonl", "{}");
      testkit::write_file(f.tmp / "copilot/session-state/00000000-0000-4000-8000-000000000001/events.jsonl", "{}");
    }
    Task t = f.task(c.agent);
    t.own_session = c.own_session;
    t.started = c.started;
    t.install_deps = c.deps;
    t.prompt = c.prompt;
    auto got = agent_command_line(f.project(Location::local((f.tmp / "src/app").string())), t, c.started, c.shared, true);
    ASSERT_TRUE(got) << got.error();

    std::string turn = f.data + "/bus/turns/00000000-0000-4000-8000-000000000001.json";
    std::string notify =
        "notify=['sh','-c','t=$(printf \"%s\" \"$1\" | sed -n \"s/.*\\\"thread-id\\\":\\\"\\([^\\\"]*\\)\\\".*/\\1/p\"); "
        "if [ -n \"$t\" ]; then for f in \"${CODEX_HOME:-$HOME/.codex}\"/sessions/*/*/*/rollout-*\"$t\".jsonl; do "
        "[ -e \"$f\" ] || exit 0; break; done; fi; "
        "printf \"%s\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; [ -n \"$ZENTA_STATUS_FILE\" ] && "
        "printf done > \"$ZENTA_STATUS_FILE\"; exit 0','" + turn + "']";
    std::string O = " -c " + sh_quote(notify) + " -c 'tui.notifications=['\\''approval-requested'\\'']' -c " +
                    "'tui.notification_method='\\''bel'\\''' -c 'tui.notification_condition='\\''always'\\'''";
    std::string part = c.agent_part;
    for (size_t at; (at = part.find("DATA")) != std::string::npos;) part.replace(at, 4, f.data);
    if (size_t at = part.find("codexO"); at != std::string::npos) part.replace(at, 6, "codex" + O);
    std::string script = export_path + (c.pass_prompt ? prelude : "") + (part.empty() ? "" : part + "; ") + exec_shell;

    EXPECT_EQ(got->program, "/bin/sh");
    ASSERT_EQ(got->args.size(), 2u);
    EXPECT_EQ(got->args[0], "-lic");
    EXPECT_EQ(got->args[1], script);
    EXPECT_EQ(got->cwd, f.worktree.string());

    auto has = [&](std::string_view k) {
      for (const auto& [name, v] : got->env)
        if (name == k) return true;
      return false;
    };
    EXPECT_EQ(has("ZENTA_PROMPT"), c.pass_prompt);
    EXPECT_EQ(has("ZENTA_STATUS_FILE"), c.agent != Agent::shell);
    EXPECT_EQ(has("ZENTA_AGENT"), c.agent != Agent::shell);
  }
}

TEST(AgentCommandLine, EnvironmentInOrder) {
  Fixture f;
  fs::create_directories(f.worktree);
  Task t = f.task(Agent::antigravity);
  testkit::write_file(f.data + "/status/00000000-0000-4000-8000-000000000001", "done");  // left by an earlier run
  auto got = agent_command_line(f.project(Location::local((f.tmp / "src/app").string())), t, false, false, true);
  ASSERT_TRUE(got) << got.error();
  const Env want{{"PORT", "3100"},
                 {"ZENTA_TASK_ID", "00000000-0000-4000-8000-000000000001"},
                 {"COMPOSE_PROJECT_NAME", "app-fix"},
                 {"ZENTA_PROMPT", "fix the tests"},
                 {"ZENTA_STATUS_FILE", f.data + "/status/00000000-0000-4000-8000-000000000001"},
                 {"ZENTA_AGENT", "agy"}};
  EXPECT_EQ(got->env, want);
  EXPECT_FALSE(fs::exists(f.data + "/status/00000000-0000-4000-8000-000000000001"));
  EXPECT_TRUE(fs::is_directory(f.data + "/status"));
  EXPECT_EQ(testkit::read_file(f.data + "/agy-settings.json"), "{\"notifications\": true}\n");

  t.draft = Draft{};
  EXPECT_EQ(agent_command_line(f.project(Location::local("/src")), t, false, false, true).error(),
            "tarefa ainda não começou");
}

TEST(AgentCommandLine, WindowsForms) {
  Fixture f;
  ScopedEnv profile{"USERPROFILE", (f.tmp / "prof").string()};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  const std::string data = (f.tmp / "prof").string() + "\\.zenta";
  Task t = f.task(Agent::claude);
  t.own_session = true;
  auto got = agent_command_line(f.project(Location::windows("C:\\src\\app")), t, false, false, true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->program, "powershell.exe");
  ASSERT_EQ(got->args.size(), 4u);
  EXPECT_EQ(got->args[0], "-NoLogo");
  EXPECT_EQ(got->args[1], "-NoExit");
  EXPECT_EQ(got->args[2], "-Command");
  EXPECT_TRUE(got->args[3].starts_with("$p = $env:ZENTA_PROMPT; Remove-Item Env:ZENTA_PROMPT; if "))
      << got->args[3];
  EXPECT_TRUE(got->args[3].ends_with("; claude --session-id 00000000-0000-4000-8000-000000000001 --settings '" + data + "\\settings\\00000000-0000-4000-8000-000000000001.json' -- $p"))
      << got->args[3];
  bool path_first = false;
  for (const auto& [k, v] : got->env)
    if (k == "PATH") path_first = v == data + "\\bin;/usr/bin:/bin";
  EXPECT_TRUE(path_first);

  Task s = f.task(Agent::shell);
  s.started = true;
  got = agent_command_line(f.project(Location::windows("C:\\src\\app")), s, true, false, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, (std::vector<std::string>{"-NoLogo", "-NoExit"}));
}

TEST(AgentCommandLine, QuoteInTheHomeFolderStaysOneWord) {
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "o'brien").string()};
  Task t;
  t.id = "00000000-0000-4000-8000-000000000002";
  t.agent = Agent::claude;
  t.worktree = tmp.path().string();
  Project p;
  p.location = Location::local("/src");
  auto got = agent_command_line(p, t, false, false, true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_NE(got->args[1].find("--settings '" + tmp.path().string() + "/o'\\''brien/.zenta/settings/" + t.id +
                              ".json'"),
            std::string::npos)
      << got->args[1];
}

TEST(InstallStep, LockFilesChooseTheManager) {
  struct Case {
    std::vector<const char*> files;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"package.json", "yarn.lock", "pnpm-lock.yaml"}, "pnpm install"},
      {{"package.json", "yarn.lock", "bun.lock"}, "yarn install"},
      {{"package.json", "bun.lock"}, "bun install"},
      {{"package.json", "bun.lockb"}, "bun install"},
      {{"package.json"}, "npm install"},
      {{"yarn.lock", "pnpm-lock.yaml"}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir d;
    for (const char* f : c.files) testkit::write_file(d / f, "");
    EXPECT_EQ(package_manager_command(Location::local("/x"), d.path().string()), c.want) << c.files.size();
  }
  TempDir d;
  testkit::write_file(d / "web/package.json", "{}");
  Task t;
  t.worktree = d.path().string();
  EXPECT_EQ(install_deps_command(Location::local("/x"), t, "web"), "(cd 'web' && npm install)");
  EXPECT_EQ(install_deps_command(Location::local("/x"), t, "api"), std::nullopt);
}

TEST(InstallStep, ShellQuote) {
  EXPECT_EQ(shell_quote(LocationKind::local, "it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote(LocationKind::wsl, ""), "''");
  EXPECT_EQ(shell_quote(LocationKind::windows, "it's"), "'it''s'");
}

TEST(TerminalEnv, ComposeProjectName) {
  struct Case {
    const char* project;
    const char* worktree;
    bool in_project;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/home/u/src/my-app", "/home/u/zenta/my-app/fix-login/my-app", false, "my-app-fix-login"},
      {"/home/u/src/app", "/home/u/zenta/_Web.App/Fix/app", false, "web-app-fix"},
      {"/home/u/src/app", "/home/u/zenta/__/-/app", false, std::nullopt},
      {"/home/u/src/app", "/home/u/zenta/Ünï/çá/app", false, "n----"},  // one "-" per character, not per byte
      {"/home/u/src/app", "/home/u/src/app", true, std::nullopt},
      {"/home/u/src/app", "/home/u/zenta/app/fix/other", false, std::nullopt},
  };
  for (const Case& c : cases) {
    Task t;
    t.branch = "zenta/x";
    t.worktree = c.worktree;
    t.in_project = c.in_project;
    EXPECT_EQ(compose_project_name(Location::local(c.project), t), c.want) << c.worktree;
  }
}

TEST(TerminalEnv, WrapperBrowserAndWslenv) {
  EXPECT_EQ(wrap_login_script({}), "export PATH=\"$HOME/.zenta/bin:$PATH\"; exec \"${SHELL:-bash}\" -l");
  {
    ScopedEnv wslenv{"WSLENV", "FOO/p"};
    EXPECT_EQ(wslenv_env({{"COMPOSE_PROJECT_NAME", "x"}, {"BROWSER", "y"}}).second,
              "FOO/p:PORT/u:ZENTA_TASK_ID/u:ZENTA_PROMPT/u:ZENTA_STATUS_FILE/u:ZENTA_AGENT/u:COMPOSE_PROJECT_NAME/u:"
              "BROWSER/u");
  }
  ScopedEnv no_wslenv{"WSLENV", std::nullopt};
  EXPECT_EQ(wslenv_env({}).second, "PORT/u:ZENTA_TASK_ID/u:ZENTA_PROMPT/u:ZENTA_STATUS_FILE/u:ZENTA_AGENT/u");
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().string()};
  {
    ScopedEnv browser{"BROWSER", "firefox"};
    EXPECT_EQ(browser_env(Location::local("/x")), std::nullopt);
  }
  ScopedEnv browser{"BROWSER", ""};
  EXPECT_EQ(browser_env(Location::local("/x")), tmp.path().string() + "/.zenta/bin/zenta-open");
}

TEST(Installers, LinesAndLaunches) {
  EXPECT_EQ(install_line(Agent::gemini, LocationKind::windows), "npm install -g @google/gemini-cli");
  EXPECT_EQ(install_line(Agent::gemini, LocationKind::local), "npm install -g @google/gemini-cli");
  EXPECT_EQ(install_line(Agent::copilot, LocationKind::windows), "winget install GitHub.Copilot");
  EXPECT_EQ(install_line(Agent::shell, LocationKind::local), std::nullopt);
  // Vendor scripts: HTTPS only, downloaded whole before they run.
  auto wsl_copilot = install_line(Agent::copilot, LocationKind::wsl);
  ASSERT_TRUE(wsl_copilot);
  EXPECT_EQ(*wsl_copilot,
            "f=$(mktemp) && curl --proto '=https' --proto-redir '=https' -fsSL 'https://gh.io/copilot-install' -o "
            "\"$f\" && bash \"$f\"; s=$?; rm -f \"$f\"; (exit $s)");
  EXPECT_NE(install_line(Agent::codex, LocationKind::local)->find("&& sh \"$f\""), std::string::npos);
  for (Agent a : {Agent::claude, Agent::codex, Agent::antigravity}) {
    auto ps = install_line(a, LocationKind::windows);
    ASSERT_TRUE(ps);
    EXPECT_NE(ps->find("Invoke-WebRequest -UseBasicParsing -Uri 'https://"), std::string::npos) << *ps;
    EXPECT_EQ(ps->find("| iex"), std::string::npos);
  }

  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().string()};
  ScopedEnv shell{"SHELL", "/bin/sh"};
  auto local = install_launch(Agent::gemini, Location::local("/src"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->program, "/bin/sh");
  EXPECT_EQ(local->args, (std::vector<std::string>{
                             "-lic", "printf '%s\\n' 'npm install -g @google/gemini-cli'; npm install -g @google/gemini-cli"}));
  EXPECT_EQ(local->cwd, tmp.path().string());
  EXPECT_EQ(install_launch(Agent::shell, Location::local("/src")).error(), "este agente não tem instalador");
}

TEST(WslForms, ShellTaskAndInstaller) {
  ScopedEnv path{"PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH")};
  ScopedEnv wsl_home{"FAKE_WSL_HOME", "/home/ana"};
  ScopedEnv browser{"BROWSER", std::nullopt};
  ScopedEnv wslenv{"WSLENV", std::nullopt};
  Project p;
  p.location = Location::wsl("AgentsDeb", "/home/ana/src/app");
  Task t;
  t.id = "t";
  t.agent = Agent::shell;
  t.started = true;
  t.port = 3000;
  t.worktree = "/home/ana/zenta/app/fix/app";
  t.branch = "zenta/fix";
  auto got = agent_command_line(p, t, true, false, true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->program, "wsl.exe");
  ASSERT_EQ(got->args.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(got->args.begin(), got->args.begin() + 5),
            (std::vector<std::string>{"-d", "AgentsDeb", "--cd", t.worktree, "--exec"}));
  EXPECT_EQ(got->args[6], "-lic");
  EXPECT_EQ(got->args[7], wrap_login_script({}));
  EXPECT_EQ(got->cwd, std::nullopt);
  const Env want{{"PORT", "3000"},
                 {"ZENTA_TASK_ID", "t"},
                 {"COMPOSE_PROJECT_NAME", "app-fix"},
                 {"BROWSER", "/home/ana/.zenta/bin/zenta-open"},
                 {"WSLENV",
                  "PORT/u:ZENTA_TASK_ID/u:ZENTA_PROMPT/u:ZENTA_STATUS_FILE/u:ZENTA_AGENT/u:COMPOSE_PROJECT_NAME/u:"
                  "BROWSER/u"}};
  EXPECT_EQ(got->env, want);

  // The installer of a WSL project is the shell one, run from the
  // distribution's home folder through its login shell.
  auto inst = install_launch(Agent::copilot, p.location);
  ASSERT_TRUE(inst);
  EXPECT_EQ(std::vector<std::string>(inst->args.begin(), inst->args.begin() + 5),
            (std::vector<std::string>{"-d", "AgentsDeb", "--cd", "~", "--exec"}));
  EXPECT_EQ(inst->args[6], "-lic");
  EXPECT_NE(inst->args[7].find("https://gh.io/copilot-install"), std::string::npos);
}

}  // namespace
}  // namespace zenta::agents

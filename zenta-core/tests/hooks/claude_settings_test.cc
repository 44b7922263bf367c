/*
 * Checks the settings file written for one Claude task, and the shell commands inside it, both as
 * text and by running them. The hooks write a status word to the task's status file, print and
 * delete a waiting notice, and store the record of a finished turn where the bus picks it up. With
 * plan usage on, the file also names a status line script, which keeps the usage data and then
 * runs the user's own status line command. Paths are derived from HOME, so the tests point HOME at
 * a temporary folder before they build a location or write settings.
 */
#include "zenta-core/hooks/claude_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/kit/kit.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/hooks/settings_file.h"
#include "zenta-core/state/state.h"

namespace zenta::hooks {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

// The order of the members matters: `env` sets HOME before `loc` is built, and `home` must exist
// as a path before `env` reads it. Destruction runs backwards, so `env` goes before the temporary
// folder does.
struct Home {
  TempDir tmp;
  fs::path home = tmp / "u";
  ScopedEnv env{"HOME", home.string()};
  std::string data = (home / ".zenta").string();
  Location loc = Location::local("/src/app");
};

// Joins the commands of an event in file order, one per line, across its groups. The lookups are
// dereferenced unchecked, so the event must be present in `root`.
std::string commands_of(const json::Value& root, std::string_view event) {
  std::string out;
  for (const auto& group : root.find("hooks")->find(event)->items)
    for (const auto& h : group.find("hooks")->items) out += h.find("command")->text + "\n";
  return out;
}

TEST(ClaudeSettings, HooksPermissionsAndPath) {
  Home h;
  auto path = write_claude_task_settings(h.loc, "00000000-0000-4000-8000-000000000abc", false);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, h.data + "/settings/00000000-0000-4000-8000-000000000abc.json");
  std::string text = testkit::read_file(*path);
  EXPECT_FALSE(text.ends_with("\n"));
  auto root = json::parse(text);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->members.size(), 2u);  // no status line with plan usage off
  // The raw string needs the delimiter `x`, because the text itself contains a closing bracket
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(write_compact(*root->find("permissions")), R"x({"allow":["Bash(zenta:*)","Bash(zenta *)"]})x");
  const std::string s = h.data + "/status/00000000-0000-4000-8000-000000000abc";
  // Two commands: the status word, then the notice. The notice is printed before it is deleted, so
  // it is shown for one prompt and is gone at the next.
  EXPECT_EQ(commands_of(*root, "UserPromptSubmit"),
            "printf working > '" + s + "'\nf='" + h.data +
                "/bus/00000000-0000-4000-8000-000000000abc/notice'; if [ -f \"$f\" ]; then cat \"$f\"; rm -f \"$f\"; fi\n");
  EXPECT_EQ(commands_of(*root, "PostToolUse"), "printf working > '" + s + "'\n");
  EXPECT_EQ(commands_of(*root, "Notification"), "printf waiting > '" + s + "'\n");
  EXPECT_EQ(root->find("hooks")->find("Notification")->items[0].find("matcher")->text,
            "permission_prompt|elicitation_dialog");
  // The record is written under a .tmp name and then renamed. A rename within one folder is a
  // single step, so a reader of the .json name does not meet half a record.
  const std::string t = h.data + "/bus/turns/00000000-0000-4000-8000-000000000abc.json";
  // Every way a turn ends: done, and the record of the turn for the bus.
  for (std::string_view event : {"Stop", "StopFailure", "Interrupt"})
    EXPECT_EQ(commands_of(*root, event),
              "printf done > '" + s + "'\ncat > '" + t + ".tmp' && mv '" + t + ".tmp' '" + t + "'\n")
        << event;
  // The six are UserPromptSubmit, PostToolUse, Notification, Stop, StopFailure and Interrupt; an
  // event added to the settings has to be counted here.
  EXPECT_EQ(root->find("hooks")->members.size(), 6u);
  EXPECT_FALSE(fs::exists(h.data + "/statusline-user"));

  // Two launches with nothing changed give the same bytes.
  ASSERT_TRUE(write_claude_task_settings(h.loc, "00000000-0000-4000-8000-000000000abc", false));
  EXPECT_EQ(testkit::read_file(*path), text);
}

TEST(ClaudeSettings, HooksRunAsTheShellReadsThem) {
  // A home folder with a quote in its name: each path stays one word.
  TempDir tmp;
  fs::path home = tmp / "o'brien";
  ScopedEnv env{"HOME", home.string()};
  auto path = write_claude_task_settings(Location::local("/x"), "00000000-0000-4000-8000-0000000000f1", false);
  ASSERT_TRUE(path) << path.error();
  auto root = json::parse(testkit::read_file(*path));
  for (std::string_view event : {"Notification", "Stop"}) {
    std::string cmds = commands_of(*root, event);
    // A shell redirection does not create folders, so the Stop command can store its record only
    // when bus/turns is there.
    fs::create_directories(home / ".zenta/bus/turns");
    // The commands go through a second shell inside single quotes, so each quote in them is
    // written as '\'' and reaches the inner shell as a bare quote. Both Stop commands share one
    // standard input; printf does not read it, which leaves the echoed JSON for cat.
    ASSERT_EQ(testkit::run_sh("echo '{\"turn\":1}' | sh -c '" +
                              [&] {
                                std::string q;
                                for (char c : cmds) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
                                return q;
                              }() +
                              "'"),
              0);
  }
  // Notification ran first and left "waiting"; Stop then replaced it. The newline at the end of
  // the turn record comes from echo.
  EXPECT_EQ(testkit::read_file(home / ".zenta/status/00000000-0000-4000-8000-0000000000f1"), "done");
  EXPECT_EQ(testkit::read_file(home / ".zenta/bus/turns/00000000-0000-4000-8000-0000000000f1.json"), "{\"turn\":1}\n");
}

TEST(ClaudeSettings, StatusLineAndTheUsersOwn) {
  struct Case {
    const char* name;
    std::optional<std::string> user_settings;
    std::optional<std::string> user_file;  // statusline-user afterwards
    std::string padding;                   // compact, empty for none
  };
  // The third row has the user's settings already naming our script. It must not be stored as the
  // user's own command, since the script runs that stored command and would call itself. Its
  // padding is still taken over.
  const Case cases[] = {
      {"no user settings", std::nullopt, std::nullopt, ""},
      {"own command with padding", R"({"statusLine": {"type": "command", "command": "~/bin/prompt.sh", "padding": 2}})",
       "~/bin/prompt.sh\n", "2"},
      {"our own script", R"({"statusLine": {"command": "sh '/h/.zenta/bin/zenta-statusline' x", "padding": 0}})",
       std::nullopt, "0"},
      {"bad JSON", "{", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    // An old file is planted in each row, so a row that expects no file shows that it was deleted,
    // not merely left unwritten.
    testkit::write_file(h.data + "/statusline-user", "stale\n");
    if (c.user_settings) testkit::write_file(h.home / ".claude/settings.json", *c.user_settings);
    auto path = write_claude_task_settings(h.loc, "00000000-0000-4000-8000-000000000abc", true);
    ASSERT_TRUE(path) << path.error();
    auto root = json::parse(testkit::read_file(*path));
    const json::Value* line = root->find("statusLine");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->find("command")->text,
              "sh '" + h.data + "/bin/zenta-statusline' '" + h.data + "'");
    const json::Value* pad = line->find("padding");
    // A missing padding reads as an empty text, which keeps it apart from a padding of 0.
    EXPECT_EQ(pad ? write_compact(*pad) : "", c.padding);
    if (c.user_file) EXPECT_EQ(testkit::read_file(h.data + "/statusline-user"), *c.user_file);
    else EXPECT_FALSE(fs::exists(h.data + "/statusline-user"));
    EXPECT_EQ(testkit::read_file(h.data + "/bin/zenta-statusline"), kStatuslineScript);
  }
}

TEST(StatuslineScript, KeepsUsageAndShowsTheUsersLine) {
  TempDir tmp;
  std::string r = (tmp / "data").string();
  testkit::write_file(tmp / "s.sh", kStatuslineScript, 0755);
  // Stands in for the user's command: it saves what it gets on standard input and prints a line,
  // so both directions can be checked.
  testkit::write_file(r + "/statusline-user", "cat > '" + (tmp / "seen").string() + "'; echo my-line\n");
  const std::string with = R"({"rate_limits":{"five_hour":{"used_percentage":5}}})";
  // printf '%s' adds no newline, so the stored usage file and the user's input can be compared
  // with `with` byte for byte.
  std::string run = "printf '%s' '" + with + "' | sh '" + (tmp / "s.sh").string() + "' '" + r + "' > '" +
                    (tmp / "out").string() + "'";
  ASSERT_EQ(testkit::run_sh(run), 0);
  EXPECT_EQ(testkit::read_file(r + "/usage/claude.json"), with);
  EXPECT_EQ(testkit::read_file(tmp / "seen"), with);
  EXPECT_EQ(testkit::read_file(tmp / "out"), "my-line\n");
  // A record without rate limits keeps the previous usage file.
  ASSERT_EQ(testkit::run_sh("printf '{}' | sh '" + (tmp / "s.sh").string() + "' '" + r + "'"), 0);
  EXPECT_EQ(testkit::read_file(r + "/usage/claude.json"), with);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(r + "/usage")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"claude.json"});  // no temporary file stays behind
}

TEST(ClaudeSettings, WindowsForms) {
  // Inside single quotes PowerShell writes a quote as two, so o'b becomes o''b. The doubled
  // backslashes belong to the C++ literal alone. Just the text is compared, so this runs on other
  // systems too.
  EXPECT_EQ(claude_status_command(LocationKind::windows, "C:\\Users\\o'b\\.zenta\\status\\t", "done"),
            "powershell -NoProfile -Command \"Set-Content -NoNewline -Path 'C:\\Users\\o''b\\.zenta\\status\\t' "
            "-Value done\"");
  EXPECT_EQ(claude_notice_command(LocationKind::windows, "C:\\n"),
            "powershell -NoProfile -Command \"if (Test-Path 'C:\\n') { Get-Content -Raw 'C:\\n'; Remove-Item "
            "'C:\\n' }\"");
}

}  // namespace
}  // namespace zenta::hooks

/*
 * Checks how hooks are put into and taken out of the settings files that belong to the user. An
 * install reads the file, refuses what it could not write back faithfully, and otherwise adds one
 * group of ours per event after the user's groups. A file with comments is edited in its text,
 * while one without is laid out afresh. Removal has to recognise our entries among the user's and
 * undo just those. The later tests cover the helpers underneath, such as the atomic write, the
 * JSON comparison and the digit check, and then the installers for the other agents.
 */
#include "zenta-core/hooks/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/kit/kit.h"
#include "zenta-core/hooks/agent_hooks.h"
#include "zenta-core/hooks/jsonc.h"

namespace zenta::hooks {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. stat
// follows links, and the zeroed struct makes a failed call read as mode 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// HOME is the temporary folder itself here. It has to be set before `loc` is built, so the order
// of the members matters.
struct Home {
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().string()};
  fs::path gemini = tmp / ".gemini/settings.json";
  Location loc = Location::local("/src/app");
};

// What the Gemini CLI installer does with the settings file it finds.
TEST(GeminiSettings, ExistingFilesAndWhatBecomesOfThem) {
  const std::string ours_before = gemini_hook_command(false, "working");
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::string error;                  // empty: success
    bool unchanged;                     // the file keeps its bytes
  };
  // The digit rule is stricter than the parser: 17 digits in a number are refused and 15 accepted,
  // while digits in a string do not count. 1e400 has few digits but lies beyond the largest
  // double, about 1.8e308, so it fails in the parser instead.
  const Case cases[] = {
      {"missing file", std::nullopt, "", false},
      {"only white space", " \n\t ", "", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"dark\"}", "", false},
      {"unusual key order", R"({"z": 1, "a": {"y": true, "b": null}, "m": [1.5, -2]})", "", false},
      {"integer of 17 digits", R"({"id": 12345678901234567})", kNumberRefused, true},
      {"integer of 15 digits", R"({"id": 123456789012345})", "", false},
      {"17 digits in a string", R"({"id": "12345678901234567"})", "", false},
      {"fraction that a double rounds", R"({"ratio": 0.1000000000000000055})", kNumberRefused, true},
      {"number beyond a double", R"({"big": 1e400})", "number overflow", true},
      {"invalid JSON", R"({"a": )", "syntax error", true},
      {"root is a list", "[1, 2]", "settings.json is not an object", true},
      {"hooks is a list", R"({"hooks": []})", "hooks is not an object", true},
      {"event is an object", R"({"hooks": {"BeforeAgent": {}}})", "hooks.BeforeAgent is not a list", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    if (c.before) testkit::write_file(h.gemini, *c.before);
    Status st = install_gemini_hooks(h.loc);
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      // The table holds just a part of the message, so the text around it may change.
      EXPECT_NE(st.error().find(c.error), std::string::npos) << st.error();
    } else {
      ASSERT_TRUE(st) << st.error();
    }
    // Rows marked unchanged are the ones with an error: a refusal must leave the user's bytes as
    // they were. There is no new content to look at, so the row ends here.
    if (c.unchanged) {
      EXPECT_EQ(testkit::read_file(h.gemini), *c.before);
      continue;
    }
    // A written file ends in exactly one newline, and a byte-order mark is not carried over when
    // the file has no comments.
    std::string after = testkit::read_file(h.gemini);
    EXPECT_TRUE(after.ends_with("}\n") && !after.ends_with("\n\n"));
    EXPECT_FALSE(after.starts_with("\xEF\xBB\xBF"));
    auto v = json::parse(after);
    ASSERT_TRUE(v) << after;
    const json::Value* hooks = v->find("hooks");
    ASSERT_TRUE(hooks && hooks->is_object());
    // None of the accepted rows has hooks of its own, so the three events found are ours, in the
    // order they were added.
    ASSERT_EQ(hooks->members.size(), 3u);
    EXPECT_EQ(hooks->members[0].key, "BeforeAgent");
    EXPECT_EQ(hooks->members[2].key, "Notification");
  }
}

// Gemini CLI reads its settings with comments: the edit is made in the text.
TEST(GeminiSettings, CommentsStayWhereTheUserPutThem) {
  const std::string ours = gemini_hook_command(false, "done");
  // An entry with nothing but a type and a command, and without the name and timeout a fresh
  // install writes. It must still be recognised as ours, or an update would leave two entries
  // under one event.
  const std::string stale = R"({"type": "command", "command": "printf done > \"$ZENTA_STATUS_FILE\""})";
  struct Case {
    const char* name;
    std::string before;
    std::string error;       // empty: written, comments kept
    std::string user_first;  // a command that stays first under AfterAgent
  };
  // A comment is kept when it stands outside what is replaced. When it lies inside our own older
  // group it would vanish with that group, so the install is refused. Long digit runs in a comment
  // are harmless, but the same run as a value is refused even in a file with comments.
  const Case cases[] = {
      {"a line comment", "{\n  // mine\n  \"a\": 1\n}", "", ""},
      {"a comment after the last member", "{\n  \"a\": 1 // note\n}", "", ""},
      {"on one line", "{\"a\": 1 /* x */}", "", ""},
      {"comment markers inside strings", "{\n  /* theme */ \"ui\": {\"theme\": \"dark\"},\n  \"url\": \"http://x//y /*z*/\"\n}",
       "", ""},
      {"a user's group under the same event",
       "{\n  \"hooks\": {\n    // mine first\n    \"AfterAgent\": [\n      {\"hooks\": [{\"type\": \"command\", \"command\": "
       "\"mine\"}]}\n    ]\n  }\n}",
       "", "mine"},
      {"an older copy of ours is replaced",
       "{\n  // keep\n  \"hooks\": {\"AfterAgent\": [{\"hooks\": [" + stale + "]}], \"Other\": []}\n}", "", ""},
      {"ours beside a user's entry in one group",
       "{\n  // keep\n  \"hooks\": {\"AfterAgent\": [{\"hooks\": [{\"command\": \"mine\"}, " + stale + "]}]}\n}", "",
       "mine"},
      {"a comment inside our older group", "{\"hooks\": {\"AfterAgent\": [{\"hooks\": [/* z */ " + stale + "]}]}}",
       kCommentsRefused, ""},
      {"comments and a long number", "{\n  // x\n  \"id\": 12345678901234567\n}", kNumberRefused, ""},
      {"digits in a comment", "{\n  // 12345678901234567\n  \"a\": 1\n}", "", ""},
      {"an unclosed comment", "{\"a\": 1 /* open", "syntax error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    testkit::write_file(h.gemini, c.before);
    Status st = install_gemini_hooks(h.loc);
    std::string after = testkit::read_file(h.gemini);
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().find(c.error), std::string::npos) << st.error();
      // A refusal happens before anything is written, so the file is still what the user had.
      EXPECT_EQ(after, c.before);
      continue;
    }
    ASSERT_TRUE(st) << st.error();
    // Compares the comments alone, since the text around them is meant to change.
    EXPECT_EQ(comments_of(after), comments_of(c.before)) << after;
    // Comments are not part of JSON, so they are blanked before the parser sees the text.
    auto v = json::parse(blank_comments(after));
    ASSERT_TRUE(v) << after;
    const json::Value& after_agent = *v->find("hooks")->find("AfterAgent");
    // Ours goes into the last group, after the user's. at(0) throws on an empty list, where an
    // index would be undefined behaviour.
    EXPECT_EQ(after_agent.items.back().find("hooks")->items.at(0).find("command")->text, ours) << after;
    // Counts our entries over the whole file: one each for BeforeAgent, AfterAgent and
    // Notification. An older copy left behind would make it 4. The empty "Other" list adds
    // nothing.
    size_t own = 0;
    for (const auto& [event, list] : v->find("hooks")->members)
      for (const auto& g : list.items)
        for (const auto& e : g.find("hooks")->items) own += is_own_hook_entry(e);
    EXPECT_EQ(own, 3u) << after;
    if (!c.user_first.empty()) {
      // In the row where ours shared a group with the user's entry, that entry stays in its old
      // group and ours moves to a new one at the end.
      EXPECT_EQ(after_agent.items[0].find("hooks")->items[0].find("command")->text, c.user_first);
    }
    // Installed once, the file is left alone.
    ASSERT_TRUE(install_gemini_hooks(h.loc));
    EXPECT_EQ(testkit::read_file(h.gemini), after);
  }
  // The form of the added text, beside the user's.
  Home h;
  // The comma for the new member has to go straight after the 1. Put at the end of the line it
  // would become part of the comment, and the file would no longer parse.
  testkit::write_file(h.gemini, "{\n  // mine\n  \"a\": 1 // note\n}\n");
  ASSERT_TRUE(install_gemini_hooks(h.loc));
  EXPECT_TRUE(testkit::read_file(h.gemini).starts_with(
      "{\n  // mine\n  \"a\": 1, // note\n  \"hooks\": {\n    \"BeforeAgent\": [\n      {\n        \"hooks\": [\n"
      "          {\n            \"type\": \"command\",\n"))
      << testkit::read_file(h.gemini);
  EXPECT_TRUE(testkit::read_file(h.gemini).ends_with("      }\n    ]\n  }\n}\n")) << testkit::read_file(h.gemini);
}

TEST(GeminiSettings, KeyOrderAndNumbersSurviveTheEdit) {
  Home h;
  // 1.50 and 1E5 would come back as 1.5 and 100000 if they were printed from a double. They must
  // keep their spelling, so numbers have to be carried as text.
  testkit::write_file(h.gemini, R"({"z": 1, "a": {"y": true, "b": null}, "m": [1.50, -2, 1E5]})");
  ASSERT_TRUE(install_gemini_hooks(h.loc));
  std::string after = testkit::read_file(h.gemini);
  // Without comments the whole file is laid out anew with two spaces per level, but the user's
  // keys keep their order and ours comes last.
  EXPECT_TRUE(after.starts_with("{\n  \"z\": 1,\n  \"a\": {\n    \"y\": true,\n    \"b\": null\n  },\n  \"m\": [\n"
                                "    1.50,\n    -2,\n    1E5\n  ],\n  \"hooks\": {\n"))
      << after;
  EXPECT_NE(after.find("\"name\": \"zenta-status\""), std::string::npos);
  EXPECT_NE(after.find("\"timeout\": 5000"), std::string::npos);
}

TEST(GeminiSettings, SecondInstallWritesNothingAndUserGroupsStayFirst) {
  Home h;
  testkit::write_file(h.gemini, R"({"hooks": {"AfterAgent": [{"hooks": [{"type": "command", "command": "mine"}]}]}})");
  ASSERT_TRUE(install_gemini_hooks(h.loc));
  std::string once = testkit::read_file(h.gemini);
  auto v = json::parse(once);
  const json::Value& after_agent = *v->find("hooks")->find("AfterAgent");
  // One group of the user's and one of ours. The user's stays first, so its hooks keep their place
  // in the list.
  ASSERT_EQ(after_agent.items.size(), 2u);
  EXPECT_EQ(after_agent.items[0].find("hooks")->items[0].find("command")->text, "mine");
  EXPECT_TRUE(is_own_hook_entry(after_agent.items[1].find("hooks")->items[0]));

  // The same content with its keys reordered is equal: nothing is written.
  fs::last_write_time(h.gemini, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Read back instead of reusing the value set above, because the file system may round it.
  auto stamp = fs::last_write_time(h.gemini);
  ASSERT_TRUE(install_gemini_hooks(h.loc));
  EXPECT_EQ(fs::last_write_time(h.gemini), stamp);
  EXPECT_EQ(testkit::read_file(h.gemini), once);
}

TEST(WriteFileAtomic, PermissionsLinksAndReadOnly) {
  TempDir tmp;
  // Neither a nor b exists yet, so the write also has to make the parent folders.
  fs::path fresh = tmp / "a/b/new.json";
  ASSERT_TRUE(write_file_atomic(fresh, "{}\n"));
  EXPECT_EQ(mode_of(fresh), 0600u);  // a settings file is never readable by others

  fs::path kept = tmp / "kept.json";
  // The mode given at creation may be cut by the umask, so the chmod after it sets 0640 exactly.
  // The write must then carry this mode over to the new content in place of the 0600 a fresh file
  // gets.
  testkit::write_file(kept, "old", 0640);
  ::chmod(kept.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(kept, "new"));
  EXPECT_EQ(testkit::read_file(kept), "new");
  EXPECT_EQ(mode_of(kept), 0640u);

  // The write has to go to the file behind the link. Replacing the link by a plain file would
  // leave the real settings untouched and break the user's setup.
  fs::path target = tmp / "real.json", link = tmp / "link.json";
  testkit::write_file(target, "old");
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_atomic(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testkit::read_file(target), "new");

  // Replacing a file by a rename needs permission on its folder, not on the file, so mode 0444
  // would not stop it. The refusal therefore has to be an explicit check.
  fs::path ro = tmp / "ro.json";
  testkit::write_file(ro, "old");
  ::chmod(ro.c_str(), 0444);
  Status st = write_file_atomic(ro, "new");
  ASSERT_FALSE(st);
  // The message carries the resolved path, so the expected text is resolved as well; the temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(st.error(), fs::canonical(ro).string() + " is read-only");
  EXPECT_EQ(testkit::read_file(ro), "old");
  // Looks for leftover temporary files, which start with .zenta-, after the successful writes and
  // the refused one alike.
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".zenta-")) << e.path();
}

TEST(JsonEqual, Cases) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  // The order of keys does not count, but the order of a list does. An integer and a fraction
  // differ even at the same value, as 1 and 1.0 do, while two fractions are equal by value, as 1.0
  // and 1.00 are.
  const Case cases[] = {
      {R"({"a":1,"b":[true,null]})", R"({"b":[true,null],"a":1})", true},
      {"1", "1.0", false},
      {"1.0", "1.00", true},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"("x")", R"("x")", true},
      {"-1", "1", false},
  };
  for (const Case& c : cases) {
    auto a = json::parse(c.a), b = json::parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(json_equal(*a, *b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(CheckJsonNumbers, DigitRunsOutsideStrings) {
  // The border lies between 15 and 16 digits. A double holds any integer of 15 digits exactly, but
  // not those above 2^53, which is 9007199254740992 and has 16. The rule counts digits and not
  // size: 1234567890123456 is below 2^53 and is refused all the same.
  EXPECT_TRUE(check_json_numbers(R"({"a": 123456789012345})"));
  EXPECT_FALSE(check_json_numbers(R"({"a": 1234567890123456})"));
  EXPECT_TRUE(check_json_numbers(R"({"a": "1234567890123456789"})"));
  EXPECT_TRUE(check_json_numbers(R"({"a\"1234567890123456789": 1})"));  // an escaped quote does not end the string
  // The digits of a fraction count too: a double would round this value to 1.
  EXPECT_FALSE(check_json_numbers(R"({"a": 1.0000000000000001})"));
}

// Removing our hooks from each shape of Gemini CLI settings.
TEST(RemoveHooks, GeminiShapes) {
  const std::string own = R"({"type":"command","command":"printf done > \"$ZENTA_STATUS_FILE\""})";
  const std::string user = R"({"type":"command","command":"notify-send hi"})";
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // compact; empty: unchanged bytes
  };
  // Containers that become empty through the removal go with it: the entry, its group, the event
  // and then `hooks`, which leaves just the theme in the first row. Containers that were empty
  // before stay, since nothing of ours was in them.
  const Case cases[] = {
      {"only ours", R"({"theme":"x","hooks":{"BeforeAgent":[{"hooks":[)" + own + R"(]}]}})", R"({"theme":"x"})"},
      {"user group beside ours",
       R"({"hooks":{"AfterAgent":[{"hooks":[)" + user + R"(]},{"hooks":[)" + own + R"(]}]}})",
       R"({"hooks":{"AfterAgent":[{"hooks":[)" + user + R"(]}]}})"},
      {"user entry in our group", R"({"hooks":{"AfterAgent":[{"hooks":[)" + user + "," + own + R"(]}]}})",
       R"({"hooks":{"AfterAgent":[{"hooks":[)" + user + R"(]}]}})"},
      {"empty hooks object stays", R"({"hooks":{}})", ""},
      {"empty event list stays", R"({"hooks":{"BeforeAgent":[]}})", ""},
      {"no hooks at all", R"({"a":1})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    testkit::write_file(h.gemini, c.before);
    ASSERT_TRUE(remove_agent_hooks(h.loc));
    std::string got = testkit::read_file(h.gemini);
    if (c.after.empty()) {
      // With nothing of ours found the bytes must be the same, layout included, so the text is
      // compared without parsing.
      EXPECT_EQ(got, c.before);
    } else {
      auto v = json::parse(got);
      ASSERT_TRUE(v) << got;
      // Written compactly, the result can be compared without regard to its line breaks and
      // indents.
      EXPECT_EQ(write_compact(*v), c.after);
    }
  }
}

TEST(RemoveHooks, GeminiSettingsKeepTheirComments) {
  struct Case {
    const char* name;
    std::string before;  // our hooks are installed into it first
    // True when a user's group remains under `hooks`. In the other rows install added the key
    // itself, so removal has to take it away again.
    bool hooks_key;      // "hooks" is still there afterwards
  };
  const Case cases[] = {
      {"only ours", "{\n  // my theme\n  \"ui\": {\"theme\": \"dark\"}\n}\n", false},
      {"beside a user's group",
       "{\n  \"hooks\": {\n    /* mine */\n    \"AfterAgent\": [{\"hooks\": [{\"command\": \"mine\"}]}]\n  }\n}\n", true},
      {"with a byte-order mark", "\xEF\xBB\xBF// x\n{\"a\": 1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    testkit::write_file(h.gemini, c.before);
    // The install makes the text that is then cleaned, so the two steps are tested as a pair: what
    // one adds in the text the other has to find and cut.
    ASSERT_TRUE(install_gemini_hooks(h.loc));
    ASSERT_TRUE(remove_agent_hooks(h.loc));
    std::string after = testkit::read_file(h.gemini);
    EXPECT_EQ(comments_of(after), comments_of(c.before)) << after;
    EXPECT_EQ(after.find("ZENTA_STATUS_FILE"), std::string::npos) << after;
    std::string strict = blank_comments(after);
    // A view into `strict`, which must stay alive and unchanged while `body` is used.
    std::string_view body = strict;
    // The parser is given the text after the byte-order mark, which is three bytes in UTF-8.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    auto v = json::parse(body);
    ASSERT_TRUE(v) << after;
    EXPECT_EQ(v->find("hooks") != nullptr, c.hooks_key) << after;
  }
  // A comment that would go with our entries keeps the file as it is.
  Home h;
  // The comment stands in the list that holds nothing but our entry. Removing the entry would take
  // the comment along, so the file is refused, as install does with a comment in an older group.
  const std::string inside = "{\"hooks\": {\"AfterAgent\": [{\"hooks\": [/* z */ {\"command\": \"printf done > "
                             "\\\"$ZENTA_STATUS_FILE\\\"\"}]}]}}";
  testkit::write_file(h.gemini, inside);
  Status st = remove_agent_hooks(h.loc);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find(kCommentsRefused), std::string::npos) << st.error();
  EXPECT_EQ(testkit::read_file(h.gemini), inside);
}

TEST(RemoveHooks, ReportsRefusedFilesAndLeavesUsersOwn) {
  Home h;
  // Makes the Gemini step fail, while the files below belong to other agents. The checks after the
  // call show that one refused file does not stop the rest of the removal.
  testkit::write_file(h.gemini, R"({"id": 12345678901234567})");
  fs::path agy = h.tmp / ".gemini/config/hooks.json";
  // Has our key but not the content we write, so it counts as the user's own from now on.
  testkit::write_file(agy, R"({"other": 1, "zenta-status": {"enabled": true, "Stop": [{"command": "my own"}]}})");
  fs::path agents_skill = h.tmp / ".agents/skills/zenta/SKILL.md";
  fs::path claude_skill = h.tmp / ".claude/skills/zenta/SKILL.md";
  testkit::write_file(agents_skill, kSkillText);
  testkit::write_file(h.tmp / ".agents/skills/zenta/notes.txt", "mine");
  // The name alone does not make a skill file ours for removal; the text must also mention
  // ZENTA_TASK_ID.
  testkit::write_file(claude_skill, "---\nname: zenta\n---\nsomeone else's");
  fs::path plugin = h.tmp / ".config/opencode/plugins/zenta-status.js";
  testkit::write_file(plugin, kOpencodePlugin);

  Status st = remove_agent_hooks(h.loc);
  ASSERT_FALSE(st);
  // Compared whole, not in part: the Gemini file is the one thing reported. Files left alone
  // because they belong to the user are no error.
  EXPECT_EQ(st.error(), h.gemini.string() + ": " + kNumberRefused);
  EXPECT_EQ(testkit::read_file(h.gemini), R"({"id": 12345678901234567})");
  EXPECT_TRUE(fs::exists(agy));  // edited by the user: no longer ours
  EXPECT_NE(testkit::read_file(agy).find("my own"), std::string::npos);
  EXPECT_FALSE(fs::exists(agents_skill));
  EXPECT_TRUE(fs::exists(agents_skill.parent_path()));  // holds another file
  EXPECT_TRUE(fs::exists(claude_skill));                // no ZENTA_TASK_ID: not ours
  EXPECT_FALSE(fs::exists(plugin));
}

TEST(RemoveHooks, UndoesEveryInstaller) {
  Home h;
  // Copilot's files go under this folder instead of the home. Declared after `h`, so it is undone
  // first.
  ScopedEnv copilot("COPILOT_HOME", (h.tmp / "cop").string());
  // The other files are made by the installers; this one exists before with a key of the user's,
  // which has to outlive both steps.
  testkit::write_file(h.tmp / ".gemini/config/hooks.json", R"({"keep": [1]})");
  ASSERT_TRUE(install_gemini_hooks(h.loc));
  ASSERT_TRUE(install_antigravity_hooks(h.loc));
  ASSERT_TRUE(install_copilot_hooks(h.loc));
  ASSERT_TRUE(install_opencode_plugin(h.loc));
  ASSERT_TRUE(install_skill_files(h.loc));
  EXPECT_TRUE(fs::exists(h.tmp / "cop/hooks/zenta-status.json"));
  EXPECT_EQ(mode_of(h.tmp / "cop/hooks/zenta-status.json"), 0600u);

  ASSERT_TRUE(remove_agent_hooks(h.loc));
  // The settings file was made by the install, yet it is emptied and not deleted.
  EXPECT_EQ(testkit::read_file(h.gemini), "{}\n");
  // The key is kept but the layout is not: the file had no comments, so it was written anew with
  // indents.
  EXPECT_EQ(testkit::read_file(h.tmp / ".gemini/config/hooks.json"), "{\n  \"keep\": [\n    1\n  ]\n}\n");
  EXPECT_FALSE(fs::exists(h.tmp / "cop/hooks/zenta-status.json"));
  EXPECT_FALSE(fs::exists(h.tmp / ".config/opencode/plugins/zenta-status.js"));
  // The folders go as well here, because nothing but our skill file was in them.
  EXPECT_FALSE(fs::exists(h.tmp / ".agents/skills/zenta"));
  EXPECT_FALSE(fs::exists(h.tmp / ".claude/skills/zenta"));
  // Clean configurations: nothing to do, no error.
  EXPECT_TRUE(remove_agent_hooks(h.loc));
}

// Install goes by the name in the head of the file: `zenta` is taken for an older copy and
// replaced, even without ZENTA_TASK_ID in it, and another name is left alone without an error.
// Removal asks for more than the name.
TEST(SkillFiles, OursOlderOursOrSomeoneElses) {
  Home h;
  fs::path a = h.tmp / ".agents/skills/zenta/SKILL.md", c = h.tmp / ".claude/skills/zenta/SKILL.md";
  testkit::write_file(a, "---\nname: zenta\n---\nan older text");
  testkit::write_file(c, "---\nname: other\n---\nnot ours");
  ASSERT_TRUE(install_skill_files(h.loc));
  EXPECT_EQ(testkit::read_file(a), kSkillText);
  EXPECT_EQ(testkit::read_file(c), "---\nname: other\n---\nnot ours");
  // Removal knows our skill file by this word. If the text lost it, our own file would be left
  // behind.
  EXPECT_NE(kSkillText.find("ZENTA_TASK_ID"), std::string_view::npos);
}

// The value is exchanged at its old position, between "a" and "b". Taking the key out and adding
// it again would move it to the end of the user's file.
TEST(Antigravity, OwnKeyReplacedInPlace) {
  Home h;
  fs::path f = h.tmp / ".gemini/config/hooks.json";
  testkit::write_file(f, R"({"a": 1, "zenta-status": {"enabled": false}, "b": 2})");
  ASSERT_TRUE(install_antigravity_hooks(h.loc));
  auto v = json::parse(testkit::read_file(f));
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[1].key, "zenta-status");
  EXPECT_TRUE(json_equal(v->members[1].value, antigravity_entry(false)));
  // A root that is a list has no place for our key, so the install reports it instead of replacing
  // the user's content.
  testkit::write_file(f, "[]");
  EXPECT_EQ(install_antigravity_hooks(h.loc).error(), "hooks.json is not an object");
}

}  // namespace
}  // namespace zenta::hooks

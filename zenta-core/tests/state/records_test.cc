/*
 * Checks how stored records and command arguments are read from JSON, which defaults fill the
 * gaps, and how a state is written back. Most tests parse a short text, hand the tree to one
 * record reader and compare the record or the error message. Later ones take the shared full state
 * through write_state_json and parse_app_state and require an equal state and identical text. The
 * rule behind many of the tables is that a missing optional key takes its default, while null is
 * refused unless the field itself can be absent. The last test covers default columns, copies and
 * task lookups.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "zenta-core/state/page_json.h"
#include "zenta-core/state/state.h"
#include "zenta-core/tests/state/fixture.h"

namespace zenta {
namespace {

// Parses `text` and passes the tree to `reader`. The return type is the reader's own Result, so a
// syntax error must be convertible to it and comes out in the same way as a record error.
template <class F>
auto read_text(F&& reader, std::string_view text) -> decltype(reader(std::declval<const json::Value&>())) {
  auto v = json::parse(text);
  if (!v) return std::move(v).take_error();
  // The tree is a local that dies on return, so a reader used here must give back a record that
  // does not point into it.
  return reader(*v);
}

// Wraps one project object into a state document.
std::string with_project(std::string_view project) {
  return "{\"projects\":[" + std::string(project) + "]}";
}

// A valid location member that the project texts below share, so that a failure there comes from
// the member under test.
constexpr const char* loc = R"("location":{"kind":"local","path":"/p"})";

TEST(ProjectRecord, DefaultsAndNulls) {
  // Starts from the smallest project that reads: the four required keys and nothing else.
  auto p = read_text(read_project, std::string(R"({"id":"a","name":"A",)") + loc + R"(,"base_branch":"main"})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_TRUE(p->git);
  EXPECT_EQ(p->board.columns, default_columns());
  EXPECT_TRUE(p->repos.empty());

  // `columns` is compared just for the rows that read; in failing rows its 0 has no meaning.
  struct Case {
    const char* extra;  // members added to a minimal project
    const char* error;  // empty: reads
    size_t columns;
  };
  // A missing column list and an empty one are different things: {"board":{}} takes the five
  // defaults, while {"columns":[]} stays at 0 columns. Treating empty as missing would bring back
  // columns that a user had removed.
  const Case cases[] = {
      {R"("git":null)", "invalid type: null, expected a boolean", 0},
      {R"("board":null)", "invalid type: null, expected struct Board", 0},
      {R"("repos":null)", "invalid type: null, expected a sequence", 0},
      {R"("board":{})", "", 5},
      {R"("board":[])", "", 5},
      {R"("board":{"columns":[]})", "", 0},
      {R"("board":{"columns":null})", "invalid type: null, expected a sequence", 0},
      {R"("git":false,"git":true)", "duplicate field `git`", 0},
      {R"("unknown":[{"a":[1,{"b":null}]}])", "", 5},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"id":"a","name":"A",)") + loc + R"(,"base_branch":"main",)" + c.extra + "}";
    auto r = read_text(read_project, text);
    if (*c.error) {
      ASSERT_FALSE(r) << c.extra;
      EXPECT_EQ(r.error(), c.error) << c.extra;
    } else {
      ASSERT_TRUE(r) << c.extra << ": " << r.error();
      EXPECT_EQ(r->board.columns.size(), c.columns) << c.extra;
    }
  }
  // Removes one required key at a time from a project that is otherwise complete, so the message
  // can name just that key.
  for (const char* key : {"id", "name", "location", "base_branch"}) {
    auto v = json::parse(std::string(R"({"id":"a","name":"A",)") + loc + R"(,"base_branch":"main"})");
    // Editing the parsed tree avoids cutting text, and the loop needs no care about commas.
    std::erase_if(v->members, [&](const json::Member& m) { return m.key == key; });
    auto r = read_project(*v);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), std::string("missing field `") + key + "`");
  }
}

TEST(LocationRecord, Forms) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads as `want`
    Location want;
  };
  // Which fields are needed depends on the kind: wsl takes a distro and a path, the others a path
  // alone. The array form follows suit, so ["wsl","/a"] is one element short of three and
  // ["local","/a","x"] is one too long.
  const Case cases[] = {
      {R"({"kind":"local","path":"/a"})", "", Location::local("/a")},
      {R"({"path":"/a","kind":"local"})", "", Location::local("/a")},
      {R"({"kind":"wsl","distro":"Ubuntu","path":"/a"})", "", Location::wsl("Ubuntu", "/a")},
      {R"({"path":"/a","distro":"","kind":"wsl","other":1})", "", Location::wsl("", "/a")},
      {R"({"kind":"windows","path":"C:\\a"})", "", Location::windows("C:\\a")},
      {R"(["windows","C:\\a"])", "", Location::windows("C:\\a")},
      {R"(["wsl","Debian","/a"])", "", Location::wsl("Debian", "/a")},
      {R"({"kind":{"local":null},"path":"/a"})", "invalid type: map, expected a string", {}},
      {R"({"kind":"Local","path":"/a"})", "unknown variant `Local`, expected one of `windows`, `wsl`, `local`", {}},
      {R"({"kind":"wsl","path":"/a"})", "missing field `distro`", {}},
      {R"({"kind":"local"})", "missing field `path`", {}},
      {R"({"path":"/a"})", "missing field `kind`", {}},
      {R"({"kind":"local","path":"/a","kind":"local"})", "duplicate field `kind`", {}},
      {R"({"kind":"local","path":"/a","path":"/b"})", "duplicate field `path`", {}},
      {R"({"kind":"local","path":null})", "invalid type: null, expected a string", {}},
      {R"(["wsl","/a"])", "invalid length 2, expected struct Location with 3 elements", {}},
      {R"(["local","/a","x"])", "invalid length 3, expected fewer elements in array", {}},
      {R"([])", "invalid length 0, expected struct Location", {}},
      {R"("/a")", "invalid type: string \"/a\", expected struct Location", {}},
      {R"(null)", "invalid type: null, expected struct Location", {}},
      {R"(7)", "invalid type: integer `7`, expected struct Location", {}},
  };
  for (const Case& c : cases) {
    // An object's `kind` may come after its other members, so the reader cannot depend on seeing
    // it first. Rows two and four of the table prove this.
    auto r = read_text(read_location, c.text);
    if (*c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      // `want` has meaning just in the rows that read; the failing ones fill it with an empty
      // Location.
      EXPECT_EQ(*r, c.want) << c.text;
    }
  }
}

TEST(ColumnRecord, RulesInTheFileAndAsCommandArguments) {
  struct Case {
    const char* text;
    const char* error;
    std::optional<ColumnRule> rule;
  };
  // A rule may be missing, null, a string or a one-key object holding null; the first two both
  // mean no rule. In the array form the rule comes fourth and may be left off, but ["c"] fails
  // because the required colour is third.
  const Case cases[] = {
      {R"({"id":"c","color":"#fff"})", "", std::nullopt},
      {R"({"id":"c","color":"#fff","rule":null})", "", std::nullopt},
      {R"({"id":"c","color":"#fff","rule":"done"})", "", ColumnRule::done},
      {R"({"id":"c","color":"#fff","rule":{"waiting":null}})", "", ColumnRule::waiting},
      {R"(["c","Nome","#fff"])", "", std::nullopt},
      {R"(["c","Nome","#fff","note"])", "", ColumnRule::note},
      {R"({"id":"c","color":"#fff","rule":"Waiting"})", "unknown variant `Waiting`", std::nullopt},
      {R"({"id":"c","color":"#fff","rule":{"waiting":1}})", "invalid type: integer `1`", std::nullopt},
      {R"({"id":"c","color":"#fff","rule":{}})", "invalid value: map, expected map with a single key", std::nullopt},
      {R"({"id":"c","color":"#fff","rule":3})", "invalid type: integer `3`, expected a string or map", std::nullopt},
      {R"({"id":"c","color":"#fff","rule":["done"]})", "invalid type: sequence", std::nullopt},
      {R"({"id":"c"})", "missing field `color`", std::nullopt},
      {R"({"color":"#fff"})", "missing field `id`", std::nullopt},
      {R"(["c"])", "invalid length 1, expected struct Column with 4 elements", std::nullopt},
  };
  for (const Case& c : cases) {
    // The column list of board_set_columns arrives parsed; the file reads
    // the same elements through read_column_list.
    auto list = read_text(read_column_list, std::string("[") + c.text + "]");
    if (*c.error) {
      ASSERT_FALSE(list) << c.text;
      // Compares a part of the message, because several rows give just its beginning.
      EXPECT_NE(list.error().find(c.error), std::string::npos) << c.text << ": " << list.error();
    } else {
      ASSERT_TRUE(list) << c.text << ": " << list.error();
      ASSERT_EQ(list->size(), 1u);
      // The element count was asserted first, so this index is valid.
      EXPECT_EQ((*list)[0].rule, c.rule) << c.text;
    }
  }
  // The second array element is the name, which is optional in the object form.
  auto named = read_text(read_column, R"(["c","Nome","#fff"])");
  EXPECT_EQ(named->name, "Nome");
  EXPECT_EQ(read_text(read_column, R"({"id":"c","color":"#fff"})")->name, "");
}

TEST(Enumerations, NamesRoundTripAndAreCaseSensitive) {
  // Goes from value to name and back. A new enumerator must be added to these lists by hand, or
  // its name goes untested.
  for (Agent a : {Agent::claude, Agent::codex, Agent::gemini, Agent::opencode, Agent::copilot, Agent::antigravity,
                  Agent::shell})
    EXPECT_EQ(*agent_from_name(agent_name(a)), a);
  for (ColumnRule r : {ColumnRule::note, ColumnRule::working, ColumnRule::waiting, ColumnRule::done})
    EXPECT_EQ(*column_rule_from_name(column_rule_name(r)), r);
  for (PrState s : {PrState::draft, PrState::open, PrState::merged, PrState::closed})
    EXPECT_EQ(*pr_state_from_name(pr_state_name(s)), s);
  for (LocationKind k : {LocationKind::windows, LocationKind::wsl, LocationKind::local})
    EXPECT_EQ(*location_kind_from_name(location_kind_name(k)), k);
  // The message lists the accepted names in the order used by the loop above, so adding or moving
  // an agent changes this text too.
  EXPECT_EQ(agent_from_name("Claude").error(),
            "unknown variant `Claude`, expected one of `claude`, `codex`, `gemini`, `opencode`, `copilot`, "
            "`antigravity`, `shell`");
  EXPECT_FALSE(pr_state_from_name("OPEN"));
  EXPECT_FALSE(column_rule_from_name(""));

  // The object form is accepted for agents as well, with exactly one key and null as its value;
  // two keys or a string value fail.
  EXPECT_EQ(*read_text(read_agent_kind, R"({"codex":null})"), Agent::codex);
  EXPECT_EQ(read_text(read_agent_kind, R"({"codex":null,"shell":null})").error(),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(read_text(read_agent_kind, R"({"codex":"x"})").error(),
            "invalid type: string \"x\", expected unit variant");
  EXPECT_EQ(read_text(read_agent_kind, "0").error(), "invalid type: integer `0`, expected a string or map");
}

// The members without enclosing braces, so that tests can append more of them before closing the
// object.
constexpr const char* nine_keys =
    R"("id":"t","project_id":"p","title":"T","branch":"b","worktree":"/w","agent":"claude","port":3000,)"
    R"("install_deps":true,"created_at":5)";

TEST(TaskRecord, RequiredKeysAndDefaults) {
  // Nine keys are enough. The values checked below are the ones that an older or shorter document
  // would receive for the keys it lacks.
  auto t = read_text(read_task, std::string("{") + nine_keys + "}");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->prompt, "");
  EXPECT_FALSE(t->draft);
  EXPECT_EQ(t->column, "");
  EXPECT_EQ(t->column_since, 0u);
  EXPECT_FALSE(t->started);
  EXPECT_FALSE(t->own_session);
  EXPECT_FALSE(t->pinned);
  EXPECT_FALSE(t->pr);
  EXPECT_FALSE(t->in_project);
  EXPECT_FALSE(t->after);
  EXPECT_TRUE(t->repos.empty());
  EXPECT_EQ(t->port, 3000);
  EXPECT_EQ(t->created_at, 5u);

  for (const char* key : {"id", "project_id", "title", "branch", "worktree", "agent", "port", "install_deps",
                          "created_at"}) {
    auto v = json::parse(std::string("{") + nine_keys + "}");
    // Each pass works on a freshly parsed tree, so one key is missing at a time and earlier
    // removals do not add up.
    std::erase_if(v->members, [&](const json::Member& m) { return m.key == key; });
    auto r = read_task(*v);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), std::string("missing field `") + key + "`");
  }

  // The array form needs the first ten elements (through created_at).
  auto arr = read_text(read_task, R"(["t","p","T","","b","/w","shell",1,false,2])");
  // One element more than the nine required keys, because the optional prompt sits fourth, among
  // them. An array cannot skip a place, so a default is usable just for elements cut from the end.
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->agent, Agent::shell);
  // Dropping the last element leaves created_at uncovered. The message counts the elements given,
  // 9, and the full size of the record, 20.
  EXPECT_EQ(read_text(read_task, R"(["t","p","T","","b","/w","shell",1,false])").error(),
            "invalid length 9, expected struct Task with 20 elements");
}

// The nine-key task with the members of `extra` put in place of (or after)
// its own.
json::Value task_with(std::string_view extra) {
  auto v = json::parse(std::string("{") + nine_keys + "}");
  auto more = json::parse(std::string("{") + std::string(extra) + "}");
  for (json::Member& m : more->members) {
    // Searches `v` while the loop walks `more`. They are separate vectors, so appending to the
    // first does not disturb the iteration.
    auto it = std::find_if(v->members.begin(), v->members.end(), [&](const json::Member& o) { return o.key == m.key; });
    if (it != v->members.end() && it->key != "title")
      it->value = m.value;
    else
      v->members.push_back(m);
  }
  // Moves the tree out of the local result instead of copying it. Both texts are expected to
  // parse, so neither result is checked.
  return std::move(v).value();
}

TEST(TaskRecord, FieldValues) {
  struct Case {
    const char* extra;
    const char* error;  // empty: reads
  };
  // Errors inside nested records reach the top unchanged and without a path: a pull request
  // lacking its url says just "missing field `url`". The number 4294967296 is one past the largest
  // u32.
  const Case cases[] = {
      {R"("port":65535)", ""},
      {R"("port":70000)", "invalid value: integer `70000`, expected u16"},
      {R"("port":-1)", "invalid value: integer `-1`, expected u16"},
      {R"("port":3100.0)", "invalid type: floating point `3100.0`, expected u16"},
      {R"("port":"3100")", "invalid type: string \"3100\", expected u16"},
      {R"("created_at":18446744073709551615)", ""},
      {R"("created_at":1e3)", "invalid type: floating point `1e3`, expected u64"},
      {R"("agent":"Claude")", "unknown variant `Claude`"},
      {R"("agent":{"codex":null})", ""},
      {R"("agent":null)", "invalid type: null, expected a string or map"},
      {R"("prompt":null)", "invalid type: null, expected a string"},
      {R"("started":null)", "invalid type: null, expected a boolean"},
      {R"("started":1)", "invalid type: integer `1`, expected a boolean"},
      {R"("column":null)", "invalid type: null, expected a string"},
      {R"("repos":null)", "invalid type: null, expected a sequence"},
      {R"("repos":[{"dir":"a"}])", "missing field `base_branch`"},
      {R"("pr":{"number":1,"state":"OPEN","url":"u"})", "unknown variant `OPEN`"},
      {R"("pr":{"number":1,"state":"open"})", "missing field `url`"},
      {R"("pr":{"number":4294967296,"state":"open","url":"u"})", "expected u32"},
      {R"("after":{"base":"x"})", "missing field `task`"},
      {R"("draft":{"branch":1})", "invalid type: integer `1`, expected a string"},
      {R"("title":"b")", "duplicate field `title`"},
  };
  for (const Case& c : cases) {
    // The temporary tree lasts until read_task returns, and the result is examined after that.
    auto r = read_task(task_with(c.extra));
    if (*c.error) {
      ASSERT_FALSE(r) << c.extra;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.extra << ": " << r.error();
    } else {
      EXPECT_TRUE(r) << c.extra << ": " << r.error();
    }
  }
}

TEST(TaskRecord, DraftPrAndAfter) {
  // The extra members come after the nine keys and must not repeat one of them, since the text is
  // joined as it is and a second copy would be a duplicate field.
  auto read_with = [](const char* extra) {
    return read_text(read_task, std::string("{") + nine_keys + "," + extra + "}");
  };
  EXPECT_FALSE(read_with(R"("draft":null)")->draft);
  // An empty object is a draft that exists and holds defaults, whereas null means that the task
  // has no draft. The two must stay apart.
  auto empty_draft = read_with(R"("draft":{})");
  ASSERT_TRUE(empty_draft->draft);
  EXPECT_EQ(*empty_draft->draft, (Draft{std::nullopt, false, false}));
  // Once a draft exists, its three keys are written even at their defaults, with null for a branch
  // that is not set.
  EXPECT_NE(write_task(*empty_draft).find(R"("draft":{"branch":null,"existing_branch":false,"install_deps":false})"),
            std::string::npos);
  EXPECT_EQ(read_with(R"("draft":{"branch":"x","existing_branch":true})")->draft, (Draft{"x", true, false}));
  // The array form may stop after the branch, leaving both booleans at false.
  EXPECT_EQ(read_with(R"("draft":["x"])")->draft, (Draft{"x", false, false}));

  auto pr = read_with(R"("pr":{"number":7,"state":"draft","url":"https://x/7"})");
  ASSERT_TRUE(pr->pr);
  // The last number is checked_at, which the input omits; it reads as 0.
  EXPECT_EQ(*pr->pr, (PrInfo{7, PrState::draft, "https://x/7", 0}));
  EXPECT_FALSE(read_with(R"("pr":null)")->pr);

  // `base` is optional while `task` is required, as the table of field values also shows.
  EXPECT_EQ(read_with(R"("after":{"task":"t0"})")->after, (After{"t0", ""}));
  EXPECT_FALSE(read_with(R"("after":null)")->after);
}

TEST(SettingsRecord, MissingKeysFromTheDefaults) {
  // default_settings and a default-constructed Settings must agree, because records are built by
  // either route. A default changed in one place alone fails here.
  EXPECT_EQ(default_settings(), Settings{});
  Settings d = default_settings();
  EXPECT_EQ(d.language, "auto");
  EXPECT_EQ(d.ui_font, "Inter");
  EXPECT_EQ(d.term_font, "JetBrains Mono");
  EXPECT_EQ(d.term_font_size, 13);
  EXPECT_EQ(d.default_agent, Agent::claude);
  // The five switches start on, so a reader that fell back to false would turn them off for
  // settings that lack the keys.
  EXPECT_TRUE(d.install_deps && d.notifications && d.auto_update && d.agent_hooks && d.claude_usage);

  auto s = read_text(read_settings, R"({"term_font_size":15,"unknown":{"x":[]}})");
  ASSERT_TRUE(s) << s.error();
  // Starts from the defaults and changes a single field, so the comparison also proves that the
  // unknown key had no effect.
  Settings want = default_settings();
  want.term_font_size = 15;
  EXPECT_EQ(*s, want);
  EXPECT_EQ(*read_text(read_settings, "{}"), default_settings());
  // An empty array is accepted like an empty object, as no setting is required.
  EXPECT_EQ(*read_text(read_settings, "[]"), default_settings());
  EXPECT_EQ(read_text(read_settings, R"(["pt"])")->language, "pt");
  EXPECT_EQ(read_text(read_settings, R"({"notifications":"no"})").error(),
            "invalid type: string \"no\", expected a boolean");
  EXPECT_EQ(read_text(read_settings, R"({"default_agent":"Codex"})").error(),
            "unknown variant `Codex`, expected one of `claude`, `codex`, `gemini`, `opencode`, `copilot`, "
            "`antigravity`, `shell`");
  // Defaults stand in for missing keys, not for null: neither a null language nor null in place of
  // the whole record is accepted.
  EXPECT_FALSE(read_text(read_settings, R"({"language":null})"));
  EXPECT_FALSE(read_text(read_settings, "null"));
}

TEST(NewTaskRecord, CommandInput) {
  auto n = read_text(read_new_task, R"({"project_id":"p","prompt":"x","agent":"copilot"})");
  ASSERT_TRUE(n) << n.error();
  // The four booleans default to false, and the two optional values, branch and after, to nothing.
  EXPECT_EQ(*n, (NewTask{"p", "x", Agent::copilot, std::nullopt, false, false, false, false, std::nullopt}));
  auto with_null = read_text(read_new_task, R"({"project_id":"p","prompt":"x","agent":"copilot","branch":null,"after":null})");
  // For branch and after, null means the same as leaving the key out.
  EXPECT_EQ(*with_null, *n);
  // Here `draft` is a plain boolean and `after` a string, unlike the stored task, where both are
  // records. Changing one of the two shapes does not change the other.
  auto full = read_text(read_new_task,
                        R"({"project_id":"p","prompt":"x","agent":{"gemini":null},"branch":"b","existing_branch":true,)"
                        R"("install_deps":true,"draft":true,"in_project":true,"after":"t9","extra":1})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (NewTask{"p", "x", Agent::gemini, "b", true, true, true, true, "t9"}));

  EXPECT_EQ(read_text(read_new_task, R"({"project_id":"p","prompt":"x"})").error(), "missing field `agent`");
  EXPECT_EQ(read_text(read_new_task, R"({"prompt":"x","agent":"claude"})").error(), "missing field `project_id`");
  EXPECT_EQ(read_text(read_new_task, R"({"project_id":"p","agent":"claude"})").error(), "missing field `prompt`");
  // A null boolean is refused although a missing one reads as false.
  EXPECT_EQ(read_text(read_new_task, R"({"project_id":"p","prompt":"x","agent":"claude","draft":null})").error(),
            "invalid type: null, expected a boolean");
  // The second project_id does not replace the first; the repeated key fails the input.
  EXPECT_EQ(read_text(read_new_task, R"({"project_id":"p","project_id":"q","prompt":"x","agent":"claude"})").error(),
            "duplicate field `project_id`");
}

TEST(LinkRecord, AllKeysRequired) {
  // Object and array elements may be mixed in one list, because each element is read separately.
  auto l = read_text(read_link_list, R"([{"id":"i","from":"a","to":"b"},["j","c","d"]])");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(*l, (std::vector<Link>{{"i", "a", "b"}, {"j", "c", "d"}}));
  EXPECT_EQ(read_text(read_link_list, R"([{"id":"i","from":"a"}])").error(), "missing field `to`");
}

TEST(AppStateRecord, EmptyFormsReadAsFresh) {
  // A state has no required key, so these forms read as a newly constructed AppState, and an
  // unknown key does not change that.
  for (const char* text : {"{}", "[]", R"({"unknown":true})"}) {
    auto s = parse_app_state(text);
    ASSERT_TRUE(s) << text << ": " << s.error();
    EXPECT_EQ(*s, AppState{}) << text;
  }
  // The two values differ, yet neither wins: a repeated known key fails the document.
  EXPECT_EQ(parse_app_state(R"({"links_paused":true,"links_paused":false})").error(),
            "duplicate field `links_paused`");
  // A failure deep inside fails the whole document.
  auto deep = parse_app_state(with_project(R"({"id":"a","name":"A","location":{"kind":"wsl","path":"/p"},"base_branch":"m"})"));
  EXPECT_EQ(deep.error(), "missing field `distro`");
  // In array form the order is projects, tasks, settings, links and links_paused. That makes five
  // places, so a sixth element is an error.
  EXPECT_EQ(parse_app_state("[[],[],{},[],true,1]").error(), "invalid length 6, expected fewer elements in array");
  EXPECT_TRUE(parse_app_state("[[],[],{},[],true]")->links_paused);
}

TEST(StateJson, RoundTripsEveryRecord) {
  AppState s = testfix::full_state();
  std::string text = write_state_json(s);
  auto back = parse_app_state(text);
  ASSERT_TRUE(back) << back.error();
  // Equality of the states shows that no field was lost; the comparison of the text below adds
  // that a second write gives the same bytes.
  EXPECT_EQ(*back, s);
  EXPECT_EQ(write_state_json(*back), text);
  // nlohmann's printer, which keeps key order here, lays the file out the same way.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2), text);

  // The page's compact records read back as the same records.
  for (const Task& t : s.tasks) EXPECT_EQ(*read_text(read_task, write_task(t)), t);
  for (const Project& p : s.projects) EXPECT_EQ(*read_text(read_project, write_project(p)), p);

  // The empty board of p3 stays empty through a write and a read.
  EXPECT_TRUE(back->projects[2].board.columns.empty());
  // Looks for the empty list in the file itself. If the key had been left out, reading would have
  // put the default columns there.
  EXPECT_NE(text.find("\"columns\": []"), std::string::npos);
}

// Fixes the layout literally, including key order and two-space indentation, where the round trip
// would miss a change made to reader and writer alike.
TEST(StateJson, ExactBytesOfASmallState) {
  AppState s;
  Project p;
  p.id = "p";
  p.name = "Ação";
  p.location = Location::wsl("Ubuntu", "/w");
  p.base_branch = "main";
  // The empty braces stand for an absent rule, which has to be written as null.
  p.board.columns = {make_column("backlog", "#9aa3b2", ColumnRule::note), make_column("done", "#6b7380", {})};
  s.projects = {p};
  Task t = testfix::base_task("t", "p");
  // A quote, a backslash and a line break must each be escaped, while the accented letters in the
  // project name stay as plain UTF-8.
  t.title = "a\"b\\c\nd";
  t.after = After{"u", ""};
  s.tasks = {t};
  s.settings = default_settings();
  EXPECT_EQ(write_state_json(s),
            R"({
  "projects": [
    {
      "id": "p",
      "name": "Ação",
      "location": {
        "kind": "wsl",
        "distro": "Ubuntu",
        "path": "/w"
      },
      "base_branch": "main",
      "git": true,
      "board": {
        "columns": [
          {
            "id": "backlog",
            "name": "",
            "color": "#9aa3b2",
            "rule": "note"
          },
          {
            "id": "done",
            "name": "",
            "color": "#6b7380",
            "rule": null
          }
        ]
      }
    }
  ],
  "tasks": [
    {
      "id": "t",
      "project_id": "p",
      "title": "a\"b\\c\nd",
      "prompt": "",
      "branch": "zenta/corrigir-login",
      "worktree": "/home/u/zenta/app/corrigir-login/app",
      "agent": "claude",
      "port": 3100,
      "install_deps": true,
      "created_at": 1767000000,
      "started": false,
      "own_session": false,
      "draft": null,
      "column": "progress",
      "column_since": 1767000100,
      "pinned": false,
      "pr": null,
      "in_project": false,
      "after": {
        "task": "u",
        "base": ""
      }
    }
  ],
  "settings": {
    "language": "auto",
    "ui_font": "Inter",
    "term_font": "JetBrains Mono",
    "term_font_size": 13,
    "default_agent": "claude",
    "install_deps": true,
    "notifications": true,
    "auto_update": true,
    "agent_hooks": true,
    "claude_usage": true
  },
  "links": [],
  "links_paused": false
})");
}

TEST(Defaults, ColumnsAndLookups) {
  auto cols = default_columns();
  ASSERT_EQ(cols.size(), 5u);
  // The order counts as well as the content, because columns are compared by index. The last one,
  // `done`, has no rule, while it is `review` that carries ColumnRule::done.
  const std::pair<const char*, std::optional<ColumnRule>> want[] = {{"backlog", ColumnRule::note},
                                                                    {"progress", ColumnRule::working},
                                                                    {"waiting", ColumnRule::waiting},
                                                                    {"review", ColumnRule::done},
                                                                    {"done", std::nullopt}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(cols[i].id, want[i].first);
    EXPECT_EQ(cols[i].rule, want[i].second);
    EXPECT_EQ(cols[i].name, "");
  }
  EXPECT_EQ(cols[2].color, "#f2b661");
  // A default Board carries these columns already, which is what a project without a board key
  // ends up with.
  EXPECT_EQ(Board{}.columns, cols);

  AppState s = testfix::full_state();
  AppState copy = clone_app_state(s);
  // Changing the copy must leave the source as it was, so the task lists cannot be shared.
  copy.tasks[0].title = "changed";
  EXPECT_NE(s.tasks[0].title, "changed");

  auto found = find_task(s, "t1");
  ASSERT_TRUE(found);
  // The result is a pair with the project first, looked up through the task's project_id: t1
  // belongs to p1.
  EXPECT_EQ(found->first.id, "p1");
  EXPECT_EQ(find_task(s, "nope").error(), "tarefa não encontrada");
  // t2 exists but its started flag is false, so the error differs from the one for an unknown id.
  EXPECT_EQ(find_started_task(s, "t2").error(), "tarefa ainda não começou");
  EXPECT_TRUE(find_started_task(s, "t1"));
  // Leaves t1 pointing at a project that does not exist, to show that the task is found and the
  // project is not. It comes last because the lookups of t1 above need the link intact.
  s.tasks[0].project_id = "gone";
  EXPECT_EQ(find_task(s, "t1").error(), "projeto não encontrado");
}

}  // namespace
}  // namespace zenta

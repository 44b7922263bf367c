// The page's list of commands (ui/src/lib/commands.ts) against the command
// table: a name or key the two sides spell differently would otherwise show
// only when the page calls it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/lib/dispatch.h"
#include "tests/kit/kit.h"
#include "zenta-core/util/text.h"

namespace zenta::app {
namespace {

using PageCommands = std::map<std::string, std::vector<std::string>>;

// Takes lower-case ASCII letters and `_` only, so digits and capitals are refused in command
// names. key_char below differs in both directions: it takes capitals, as `taskId` needs, and
// refuses `_`.
bool name_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `  name: ["key", "key"],` into `out`; false on anything else.
bool read_entry(std::string_view line, PageCommands& out, std::string& why) {
  // The comma operator sets `why` and then yields false, so each refusal is one statement; `why`
  // means nothing when the result is true.
  if (!line.starts_with("  ") || !line.ends_with("],")) return why = "not `  name: [...],`", false;
  // Cuts the two leading spaces and the closing `],`, so the 16 characters of `  get_state: [],`
  // become the 12 of `get_state: [`. The check above guarantees at least four characters, so
  // `size() - 4` cannot wrap.
  line = line.substr(2, line.size() - 4);
  size_t colon = line.find(": [");
  if (colon == std::string_view::npos || colon == 0) return why = "no `name: [`", false;
  std::string name(line.substr(0, colon));
  for (char c : name)
    if (!name_char(c)) return why = "a command name holds only a-z and _", false;
  // Skips the three characters of `: [`. For a command without keys nothing is left, and the loop
  // is not entered.
  std::string_view rest = line.substr(colon + 3);
  std::vector<std::string> keys;
  while (!rest.empty()) {
    // A separator is required only after the first key. It is consumed in the same pass that reads
    // the next key, so a trailing `, ` runs into the quote check and is refused.
    if (!keys.empty()) {
      if (!rest.starts_with(", ")) return why = "keys are separated by `, `", false;
      rest.remove_prefix(2);
    }
    if (!rest.starts_with('"')) return why = "a key is in double quotes", false;
    // The search starts past the opening quote, so `end` is the closing one: for `"id"` it is 3,
    // the key is the 2 characters from 1, and 4 characters are consumed. An `end` of 1 means `""`.
    size_t end = rest.find('"', 1);
    if (end == std::string_view::npos || end == 1) return why = "an empty or unclosed key", false;
    std::string k(rest.substr(1, end - 1));
    for (char c : k)
      if (!key_char(c)) return why = "a key holds only letters", false;
    keys.push_back(std::move(k));
    rest.remove_prefix(end + 1);
  }
  // emplace leaves an existing entry alone and reports it through `.second`, so a repeated name is
  // an error and does not replace the first list.
  if (!out.emplace(name, std::move(keys)).second) return why = "command listed twice", false;
  return true;
}

// The whole file: blank and `//` lines anywhere, then exactly
// `export const commands = {`, one entry a line, `} as const;`.
Result<PageCommands> read_page_commands(std::string_view text) {
  PageCommands out;
  enum { before, inside, after } at = before;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Steps over the newline. After a last line with or without one, `start` reaches or passes the
    // size, so no extra empty line is counted.
    start = end + 1;
    // Counted before blank and comment lines are skipped, so the number in an error is the line's
    // place in the whole text.
    number++;
    auto bad = [&](std::string_view why) { return fail(fmt::format("line {} `{}`: {}", number, line, why)); };
    // Trimming serves only this test. The checks below compare the line as it stands, so wrong
    // indentation or a trailing space is an error.
    if (trim(line).empty() || trim(line).starts_with("//")) continue;
    if (at == before) {
      if (line != "export const commands = {") return bad("expected `export const commands = {`");
      at = inside;
    } else if (at == inside) {
      if (line == "} as const;") {
        at = after;
        continue;
      }
      std::string why;
      if (!read_entry(line, out, why)) return bad(why);
    } else {
      return bad("nothing may follow `} as const;`");
    }
  }
  // Also the answer for empty text, or text of comments only, where `at` never leaves `before`.
  if (at != after) return fail("the list does not end with `} as const;`");
  return out;
}

// Differences between the table and the page's list, one line each, naming
// the command and the key.
std::vector<std::string> differences(std::span<const Command> table, const PageCommands& page) {
  std::vector<std::string> out;
  for (const Command& c : table) {
    // Raw arguments are left out, so a page list that names one shows up as a key the table lacks.
    std::vector<std::string> keys;
    for (const Key& k : c.keys)
      if (k.kind != Arg::raw) keys.emplace_back(k.name);
    auto it = page.find(std::string(c.name));
    if (it == page.end()) {
      out.push_back("`" + std::string(c.name) + "` is in the table and not in the page's list");
      continue;
    }
    // Runs to the longer list, so a surplus key on either side is paired with `(none)`. Keys are
    // compared by position: two swapped keys give two lines. No key read from the page can equal
    // `(none)`, since key_char refuses parentheses.
    for (size_t i = 0; i < std::max(keys.size(), it->second.size()); i++) {
      std::string table_key = i < keys.size() ? keys[i] : "(none)";
      std::string page_key = i < it->second.size() ? it->second[i] : "(none)";
      if (table_key != page_key)
        out.push_back("`" + std::string(c.name) + "` key " + std::to_string(i + 1) + ": the table has `" +
                      table_key + "`, the page `" + page_key + "`");
    }
  }
  // The other direction, for names the first loop cannot meet. These lines come last, in the map's
  // alphabetical order.
  for (const auto& [name, keys] : page)
    if (!find_command(name)) out.push_back("`" + name + "` is in the page's list and not in the table");
  return out;
}

TEST(PageCommands, TheTableAndThePageListTheSameCommandsAndKeys) {
  auto page = read_page_commands(testkit::read_file(ZENTA_PAGE_COMMANDS));
  // Must stop the test here, because `*page` below needs a list that was read. Each difference is
  // then a failure of its own, so one run shows them all.
  ASSERT_TRUE(page.ok()) << ZENTA_PAGE_COMMANDS << ": " << page.error();
  for (const std::string& d : differences(command_table(), *page)) ADD_FAILURE() << d;
}

TEST(PageCommands, DifferencesNameTheCommandAndTheKey) {
  // Agrees with the table on get_state, then has a misspelt key, a surplus key and an unknown
  // command; it also leaves out open_url.
  auto page = read_page_commands(
      "export const commands = {\n"
      "  get_state: [],\n"
      "  task_move: [\"taskId\", \"column\"],\n"
      "  pty_kill: [\"id\", \"force\"],\n"
      "  task_fly: [],\n"
      "} as const;\n");
  ASSERT_TRUE(page.ok()) << page.error();
  std::vector<Command> table;
  // Takes the real entries, so these four names must stay in the command table: each result is
  // dereferenced. The order here is the order of the lines expected below.
  for (std::string_view name : {"get_state", "task_move", "pty_kill", "open_url"}) table.push_back(*find_command(name));
  EXPECT_EQ(differences(table, *page),
            (std::vector<std::string>{
                "`task_move` key 2: the table has `columnId`, the page `column`",
                "`pty_kill` key 2: the table has `(none)`, the page `force`",
                "`open_url` is in the table and not in the page's list",
                "`task_fly` is in the page's list and not in the table",
            }));
}

TEST(PageCommands, TheReaderTakesOnlyTheOneLayout) {
  const std::string head = "export const commands = {\n", tail = "} as const;\n";
  struct Case {
    std::string text;
    std::string error;  // "" when read
  } cases[] = {
      {"// the list\n\n" + head + "  get_state: [],\n  // terminals\n  pty_kill: [\"id\"],\n" + tail, ""},
      {head + "  get_state: [],\n", "the list does not end with `} as const;`"},
      {"export const commands = {\n  get_state: [],\n};\n", "line 3 `};`: not `  name: [...],`"},
      {head + "  pty_kill: ['id'],\n" + tail, "line 2 `  pty_kill: ['id'],`: a key is in double quotes"},
      {head + "  pty_kill: [\"id\",\"x\"],\n" + tail, "line 2 `  pty_kill: [\"id\",\"x\"],`: keys are separated by `, `"},
      {head + "  pty_kill: [\"id\"]\n" + tail, "line 2 `  pty_kill: [\"id\"]`: not `  name: [...],`"},
      {head + "  ptyKill: [],\n" + tail, "line 2 `  ptyKill: [],`: a command name holds only a-z and _"},
      {head + "  get_state: [],\n  get_state: [],\n" + tail, "line 3 `  get_state: [],`: command listed twice"},
      {"const commands = {\n" + tail, "line 1 `const commands = {`: expected `export const commands = {`"},
      {head + tail + "export {};\n", "line 3 `export {};`: nothing may follow `} as const;`"},
  };
  for (const Case& c : cases) {
    auto r = read_page_commands(c.text);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace zenta::app

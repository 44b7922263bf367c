/*
 * Checks the rules for a board's column list and what saving a new list does to the cards on it.
 * The validation tests feed hand-built lists to validate_columns and compare the exact message, so
 * both the wording and the order of the checks are pinned. The saving tests build an in-memory
 * AppState through Fixture, call set_board_columns with a plain number as the current time, then
 * look at the ids it returns and at the tasks themselves. Some tests save twice, and there the
 * second save starts from the board the first one left.
 */
#include "zenta-core/board/columns.h"

#include <gtest/gtest.h>

#include <regex>

namespace zenta {
namespace {

Column col(std::string id, std::string name, std::string color, std::optional<ColumnRule> rule = {}) {
  return Column{std::move(id), std::move(name), std::move(color), rule};
}

std::vector<Column> defaults() { return default_columns(); }

TEST(BoardColumns, ValidationErrorsInOrder) {
  using R = ColumnRule;
  // The name limit counts characters, not bytes: forty "é" take 80 bytes in UTF-8 and must pass,
  // while one more letter must fail.
  std::string name40, name41;
  for (int i = 0; i < 40; i++) name40 += "é";
  name41 = name40 + "x";
  struct Case {
    const char* what;
    std::vector<Column> cols;
    std::string error;  // empty: accepted
  } cases[] = {
      {"none", {}, "o quadro precisa ter de 1 a 12 colunas"},
      {"thirteen", std::vector<Column>(13, col("", "x", "#fff")), "o quadro precisa ter de 1 a 12 colunas"},
      {"twelve", [] {
         // The ids run from c0 to c11 because a repeated id would be refused; the names are all
         // "n", which is allowed.
         std::vector<Column> v;
         for (int i = 0; i < 12; i++) v.push_back(col("c" + std::to_string(i), "n", "#fff"));
         return v;
       }(), ""},
      {"unnamed custom", {col("mine", "  ", "#fff")}, "toda coluna precisa de um nome"},
      {"unnamed default id", {col(" backlog ", "", "#fff", R::note)}, ""},
      {"forty letters", {col("a", name40, "#fff")}, ""},
      {"forty-one letters", {col("a", name41, "#fff")}, "nome de coluna longo demais"},
      {"colours ok", {col("a", "a", "#abc"), col("b", "b", "#ABCD"), col("c", "c", "#a1b2c3"),
                      col("d", "d", " #a1b2c3d4 ")}, ""},
      {"no hash", {col("a", "a", "abc")}, "cor inválida: abc"},
      {"five digits", {col("a", "a", "#abcde")}, "cor inválida: #abcde"},
      {"not hex", {col("a", "a", "#ggg")}, "cor inválida: #ggg"},
      {"empty colour", {col("a", "a", "  ")}, "cor inválida: "},
      {"repeated id", {col("a", "a", "#fff"), col(" a", "b", "#fff")}, "coluna repetida"},
      {"two without rule", {col("a", "a", "#fff"), col("b", "b", "#fff")}, ""},
      {"two done", {col("a", "a", "#fff", R::done), col("b", "b", "#fff", R::done), col("c", "c", "#fff")},
       "cada regra automática só pode estar em uma coluna"},
      {"only automatic", {col("a", "a", "#fff", R::working), col("b", "b", "#fff", R::waiting),
                          col("c", "c", "#fff", R::done)},
       "deixe pelo menos uma coluna sem regra automática, ou a de tarefas anotadas"},
      {"note alone", {col("a", "a", "#fff", R::note)}, ""},
      // The name error of the first column comes before the colour of the second.
      {"first failure wins", {col("x", "", "#fff"), col("y", "y", "bad")}, "toda coluna precisa de um nome"},
  };
  for (auto& c : cases) {
    auto r = validate_columns(c.cols);
    // The error text is read just when the result failed. A list accepted by mistake therefore
    // shows up as "" against the expected message.
    if (c.error.empty())
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error();
    else
      EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.what;
  }
}

TEST(BoardColumns, NormalisesAndGivesIds) {
  // A blank id and an empty id both ask for a generated one, so these two columns do not count as
  // repeated.
  auto r = validate_columns({col("  ", " Doing ", " #abc "), col("", "Other", "#abc")});
  ASSERT_TRUE(r.ok()) << r.error();
  // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match((*r)[0].id, uuid));
  EXPECT_NE((*r)[0].id, (*r)[1].id);
  EXPECT_EQ((*r)[0].name, "Doing");
  EXPECT_EQ((*r)[0].color, "#abc");
}

// Holds two projects, so that a test can show that saving the board of p1 leaves the cards of p2
// alone.
struct Fixture {
  AppState s;
  Fixture() {
    Project p;
    p.id = "p1";
    s.projects.push_back(p);
    Project other;
    other.id = "p2";
    s.projects.push_back(other);
  }
  // The returned reference points into the tasks vector, so a later add may leave it dangling;
  // look the task up again with task() instead.
  Task& add(std::string id, std::string column, bool draft, std::string project = "p1") {
    Task t;
    t.id = std::move(id);
    t.project_id = std::move(project);
    t.column = std::move(column);
    // Older than the times the tests pass to set_board_columns, so a card that was moved can be
    // told from one that stayed.
    t.column_since = 5;
    if (draft) t.draft = Draft{};
    s.tasks.push_back(t);
    return s.tasks.back();
  }
  const Task& task(std::string_view id) {
    for (auto& t : s.tasks)
      if (t.id == id) return t;
    // Throwing makes a mistyped id fail the test, where returning some other task could let it
    // pass.
    throw std::runtime_error("no task");
  }
  // The default columns in their usual order minus one; an id that is not among them gives back
  // the full list.
  std::vector<Column> without(std::string_view id) {
    std::vector<Column> v;
    for (auto& c : default_columns())
      if (c.id != id) v.push_back(c);
    return v;
  }
};

TEST(BoardColumns, ReorderAndRenameMoveNothing) {
  Fixture f;
  f.add("t1", "waiting", false);
  f.add("d1", "backlog", true);
  auto cols = defaults();
  // Cards are tied to a column by its id, so a new order, name or colour must not count as a
  // removal.
  std::reverse(cols.begin(), cols.end());
  cols[0].name = "Finished";
  cols[0].color = "#000";
  auto moved = set_board_columns(f.s, "p1", cols, 100);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(moved->empty());
  EXPECT_EQ(f.s.projects[0].board.columns.front().id, "done");
  EXPECT_EQ(f.s.projects[0].board.columns.front().name, "Finished");
  // Still 5 and not 100: the time in the column restarts on a move, not on a save.
  EXPECT_EQ(f.task("t1").column_since, 5u);
}

TEST(BoardColumns, RemovedColumnsMoveTheirCards) {
  Fixture f;
  f.add("w", "waiting", false);
  f.add("b", "backlog", false);
  f.add("d", "backlog", true);
  f.add("other", "waiting", false, "p2");
  f.add("lost", "gone-column", false);
  f.add("lostdraft", "gone-column", true);
  // Index 0 is "w", the first task added. The pin has to survive its move to another column.
  f.s.tasks[0].pinned = true;

  // Removing the middle column: back to the column before it.
  auto moved = set_board_columns(f.s, "p1", f.without("waiting"), 100);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(f.task("w").column, "progress");
  EXPECT_EQ(f.task("w").column_since, 100u);
  EXPECT_TRUE(f.task("w").pinned);
  EXPECT_EQ(f.task("other").column, "waiting");
  // A column that was never on the board: the first column, or for a draft
  // the note column.
  EXPECT_EQ(f.task("lost").column, "backlog");
  EXPECT_EQ(f.task("lostdraft").column, "backlog");
  // The ids come in task order. "b" and "d" are absent because backlog is still on the board, and
  // "other" because it belongs to p2.
  EXPECT_EQ(*moved, (std::vector<std::string>{"w", "lost", "lostdraft"}));

  // Removing the first column: started cards to the new first column, drafts
  // to the first column without a rule ("done").
  moved = set_board_columns(f.s, "p1", f.without("backlog"), 200);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(f.task("b").column, "progress");
  EXPECT_EQ(f.task("d").column, "done");
  EXPECT_EQ(f.task("lostdraft").column, "done");
}

TEST(BoardColumns, DraftsLeaveAColumnThatTurnsAutomatic) {
  Fixture f;
  f.add("d", "mine", true);
  f.add("t", "mine", false);
  std::vector<Column> before = {col("notes", "Notes", "#fff", ColumnRule::note), col("mine", "Mine", "#fff"),
                                col("end", "End", "#fff")};
  // The first save puts "mine" on the board while it has no rule, so both cards may stay there.
  ASSERT_TRUE(set_board_columns(f.s, "p1", before, 10).ok());
  std::vector<Column> after = before;
  after[1].rule = ColumnRule::working;
  auto moved = set_board_columns(f.s, "p1", after, 20);
  ASSERT_TRUE(moved.ok()) << moved.error();
  // The draft goes to the column with the note rule, although "end" has no rule and could hold it
  // too. The started card keeps its place.
  EXPECT_EQ(f.task("d").column, "notes");
  EXPECT_EQ(f.task("t").column, "mine");
  EXPECT_EQ(*moved, std::vector<std::string>{"d"});
}

TEST(BoardColumns, ColumnErrorsComeBeforeTheProject) {
  Fixture f;
  // Both the list and the project are wrong here, and the message is about the list; the next call
  // has a valid list and so gets as far as the project.
  EXPECT_EQ(set_board_columns(f.s, "nope", {}, 1).error(), "o quadro precisa ter de 1 a 12 colunas");
  EXPECT_EQ(set_board_columns(f.s, "nope", defaults(), 1).error(), "projeto não encontrado");
  // A refused list changes nothing.
  f.add("w", "waiting", false);
  EXPECT_FALSE(set_board_columns(f.s, "p1", {col("x", "", "#fff")}, 1).ok());
  // A project that never had a successful save has the default columns, so this also shows that
  // the refused list was not stored.
  EXPECT_EQ(f.s.projects[0].board.columns, defaults());
  EXPECT_EQ(f.task("w").column, "waiting");
}

}  // namespace
}  // namespace zenta

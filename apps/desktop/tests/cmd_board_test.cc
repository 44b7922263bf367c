/*
 * Runs the board_set_columns command through a test app and checks what it does to cards, events
 * and the stored board. Both tests start from the same project with three cards. One follows a
 * card out of a removed column, through the saved state, to the event the page receives; the other
 * sends refused input and checks that neither the board nor the event list changes.
 */
#include "apps/desktop/lib/cmd_board.h"

#include <gtest/gtest.h>

#include "apps/desktop/lib/cmd_tasks.h"
#include "apps/desktop/tests/task_harness.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {
namespace {

using testing_tasks::TaskHarness;

class BoardCommand : public TaskHarness {
 protected:
  void SetUp() override {
    TaskHarness::SetUp();
    AppState s;
    Project p;
    p.id = "p1";
    p.name = "Shop";
    p.location = Location::local("/srv/shop");
    s.projects.push_back(p);
    auto task = [](std::string id, std::string column, bool draft) {
      Task t;
      t.id = std::move(id);
      t.project_id = "p1";
      t.column = std::move(column);
      // An old time: a card that gets moved shows a later column_since, while one left alone still
      // shows 5.
      t.column_since = 5;
      if (draft) t.draft = Draft{};
      return t;
    };
    s.tasks = {task("w", "waiting", false), task("d", "backlog", true), task("p", "progress", false)};
    start_app(std::move(s));
  }

  // The entries carry no name. The command accepts that for these default ids, but refuses it for
  // the unknown id x in Errors.
  static std::string columns_without(std::string_view id) {
    std::string out = "[";
    for (const Column& c : default_columns()) {
      if (c.id == id) continue;
      if (out.size() > 1) out += ",";
      out += R"({"id":")" + c.id + R"(","color":"#123456")";
      if (c.rule) out += R"(,"rule":")" + std::string(column_rule_name(*c.rule)) + R"(")";
      out += "}";
    }
    return out + "]";
  }
};

TEST_F(BoardCommand, RemovingColumnsMovesTheirCardsAndTellsThePage) {
  json::Value p = ok("board_set_columns", R"({"projectId":"p1","columns":)" + columns_without("waiting") + "}");
  EXPECT_EQ(p.find("board")->find("columns")->items.size(), 4u);
  AppState s = saved();
  EXPECT_EQ(s.tasks[0].column, "progress");
  EXPECT_GT(s.tasks[0].column_since, 5u);
  EXPECT_EQ(s.tasks[2].column_since, 5u);
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "task-column");
  EXPECT_EQ(ev[0].payload, task_column_json(task_column_payload(s.tasks[0])));
  EXPECT_EQ(p.find("board")->find("columns")->items[0].find("color")->text, "#123456");

  // Drafts leave the removed backlog for the first column without a rule.
  ok("board_set_columns", R"({"projectId":"p1","columns":)" + columns_without("backlog") + "}");
  EXPECT_EQ(saved().tasks[1].column, "done");
  // Just one, because the earlier take_events call already took the event of the first move.
  EXPECT_EQ(take_events().size(), 1u);
}

TEST_F(BoardCommand, Errors) {
  struct Case {
    std::string args, reply;
  } cases[] = {
      {R"({"projectId":"p1","columns":[]})", "err:o quadro precisa ter de 1 a 12 colunas"},
      {R"({"projectId":"p1","columns":[{"id":"x","color":"#fff"}]})", "err:toda coluna precisa de um nome"},
      {R"({"projectId":"p1","columns":[{"id":"x","name":"X","color":" red "}]})", "err:cor inválida: red"},
      {R"({"projectId":"nope","columns":[{"id":"x","name":"X","color":"#fff"}]})", "err:projeto não encontrado"},
      {R"({"projectId":"nope","columns":[{"id":"x","name":"X","color":"#fff","rule":"done"}]})",
       "err:deixe pelo menos uma coluna sem regra automática, ou a de tarefas anotadas"},
  };
  // An unknown project sent with a bad rule set gets the column error, so columns are checked
  // before the project is looked up.
  for (const auto& c : cases) EXPECT_EQ(call("board_set_columns", c.args), c.reply) << c.args;
  // Without an id the arguments cannot be decoded, which gives the general invalid args reply with
  // a detail after it.
  std::string r = call("board_set_columns", R"({"projectId":"p1","columns":[{"name":"X","color":"#fff"}]})");
  EXPECT_TRUE(r.starts_with("err:invalid args `columns` for command `board_set_columns`: ")) << r;
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(state().projects[0].board.columns, default_columns());
}

}  // namespace
}  // namespace zenta::app

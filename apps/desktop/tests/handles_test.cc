/*
 * Checks how agent_handles turns a task list into handles keyed by task id. One test passes single
 * titles to pin the wording, the other five tasks with clashing titles to pin the numbers. Handles
 * depend on the whole list, so they are worked out again once a task is removed.
 */
#include "apps/desktop/bus/handles.h"

#include <gtest/gtest.h>

namespace zenta {
namespace {

Task task(std::string id, std::string title, uint64_t created) {
  Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.created_at = created;
  return t;
}

TEST(AgentHandles, FromTitles) {
  struct Case {
    std::string title, handle;
  } cases[] = {
      {"Fix the login page", "fix-login-page"},
      {"Refatorar autenticação de usuários", "refatorar"},
      {"abcdefgh abcdefghi", "abcdefgh-abcdefghi"},
      {"Internacionalizacao do app", "internacionalizacao"},
      {"One two three four", "one-two-three"},
      {"De a para", "tarefa"},
      {"", "tarefa"},
      {"日本語", "tarefa"},
  };
  for (const auto& c : cases) {
    auto h = agent_handles({task("t", c.title, 1)});
    EXPECT_EQ(h.at("t"), c.handle) << c.title;
  }
}

TEST(AgentHandles, NumberedByAgeThenListOrder) {
  // List order and age differ here: c, a and b are 30, 10 and 20, so a takes the bare login, b
  // gets -2 and c gets -3.
  std::vector<Task> tasks = {task("c", "Login", 30), task("a", "Login", 10), task("b", "login!", 20),
                             task("e1", "", 5), task("e2", "de", 5)};
  auto h = agent_handles(tasks);
  EXPECT_EQ(h.at("a"), "login");
  EXPECT_EQ(h.at("b"), "login-2");
  EXPECT_EQ(h.at("c"), "login-3");
  // Equal times keep the list's order.
  EXPECT_EQ(h.at("e1"), "tarefa");
  EXPECT_EQ(h.at("e2"), "tarefa-2");
  EXPECT_EQ(h.size(), tasks.size());

  // The oldest gone, the others move up.
  tasks.erase(tasks.begin() + 1);
  h = agent_handles(tasks);
  EXPECT_EQ(h.at("b"), "login");
  EXPECT_EQ(h.at("c"), "login-2");
}

}  // namespace
}  // namespace zenta

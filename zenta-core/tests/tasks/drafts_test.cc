/*
 * Checks the life of a draft: new_draft_task fills in a note that has no folder, branch or port
 * yet, and start_draft_task turns it into a running task under the same id. What the user set on
 * the draft has to survive the start, while the branch and other start options come from the new
 * request. The last test covers the path of a task's status file, which is built from its id.
 */
#include "zenta-core/tasks/drafts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/kit/kit.h"
#include "zenta-core/tasks/folders.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

Project board_project(std::vector<Column> columns) {
  Project p;
  p.id = "proj";
  p.name = "Shop";
  p.board.columns = std::move(columns);
  return p;
}

TEST(Drafts, NewDraftFields) {
  NewTask in;
  // A blank prompt gives no title, so the branch does: " zenta/fix-login " is trimmed and loses
  // its "zenta/".
  in.prompt = "  ";
  in.branch = " zenta/fix-login ";
  in.existing_branch = true;
  in.install_deps = true;
  in.agent = Agent::gemini;
  Task d = new_draft_task(board_project(default_columns()), in);
  EXPECT_EQ(d.title, "fix-login");
  ASSERT_TRUE(d.draft);
  EXPECT_EQ(d.draft->branch, "zenta/fix-login");
  EXPECT_TRUE(d.draft->existing_branch);
  EXPECT_TRUE(d.draft->install_deps);
  EXPECT_EQ(d.column, "backlog");
  EXPECT_EQ(d.prompt, "");
  // Nothing is made for a draft. The wanted branch stays in d.draft, and the task's own branch,
  // worktree and port are empty until the start.
  EXPECT_EQ(d.port, 0);
  EXPECT_EQ(d.branch, "");
  EXPECT_EQ(d.worktree, "");
  EXPECT_TRUE(d.own_session);
  EXPECT_FALSE(d.started);
  EXPECT_EQ(d.created_at, d.column_since);
  EXPECT_EQ(d.agent, Agent::gemini);

  in.prompt = "\n Write the docs \n second line";
  in.branch = "   ";
  d = new_draft_task(board_project({Column{"a", "A", "#fff", ColumnRule::working}, Column{"b", "B", "#fff", {}}}), in);
  EXPECT_EQ(d.title, "Write the docs");
  // Only the ends are trimmed; the space before the line break stays.
  EXPECT_EQ(d.prompt, "Write the docs \n second line");
  EXPECT_FALSE(d.draft->branch);
  // No note column: the first one.
  EXPECT_EQ(d.column, "a");
  d = new_draft_task(board_project({}), in);
  EXPECT_EQ(d.column, "");
}

TEST(Drafts, StartingKeepsTheDraftsOwnFields) {
  TempDir tmp;
  // Task folders are made below HOME, so it has to point into the temporary folder before any
  // start. Git gets its commit identity from the config written here.
  ScopedEnv home("HOME", (tmp / "home").string());
  ScopedEnv cfg("GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string());
  testkit::write_file(tmp / "gitconfig", "[user]\n\tname = T\n\temail = t@example.com\n");
  fs::path repo = tmp / "shop";
  ASSERT_EQ(testkit::run_sh("git init -q -b main '" + repo.string() + "' && cd '" + repo.string() +
                            "' && git commit -q --allow-empty -m first"),
            0);
  AppState state;
  Project p = board_project(default_columns());
  p.location = Location::local(repo.string());
  p.base_branch = "main";
  state.projects.push_back(p);

  NewTask in;
  in.project_id = p.id;
  in.prompt = "";
  Task d = new_draft_task(p, in);
  d.title = "Chosen title";
  // An old stamp, so that a kept time can be told from a new one.
  d.created_at = 1000;
  d.column_since = 1000;
  d.pinned = true;
  d.after = After{"other", "abc"};
  state.tasks.push_back(d);

  NewTask start;
  start.project_id = p.id;
  start.prompt = d.prompt;
  start.agent = Agent::shell;
  start.branch = "feature/later";
  start.install_deps = true;
  auto t = start_draft_task(state, p, d, start, false);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->id, d.id);
  EXPECT_EQ(t->title, "Chosen title");
  EXPECT_EQ(t->created_at, 1000u);
  // Starting moves the card from the note column to the working one, so its time there begins
  // anew, and the pin is dropped.
  EXPECT_GT(t->column_since, 1000u);
  EXPECT_FALSE(t->pinned);
  EXPECT_FALSE(t->draft);
  EXPECT_EQ(t->after, d.after);
  EXPECT_EQ(t->branch, "feature/later");
  EXPECT_EQ(t->column, "progress");
  EXPECT_TRUE(t->install_deps);
  // The draft in the state has port 0 and takes none, so the first port is free.
  EXPECT_EQ(t->port, 3100);
  EXPECT_TRUE(fs::exists(t->worktree));

  // A started task has no draft part any more, which is what refuses a second start.
  auto again = start_draft_task(state, p, *t, start, false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "essa tarefa já começou");

  // Undoing a creation takes its folder and the branch it made.
  undo_task_creation(p, *t, start);
  EXPECT_FALSE(fs::exists(t->worktree));
  EXPECT_NE(testkit::run_sh("git -C '" + repo.string() + "' rev-parse -q --verify refs/heads/feature/later"), 0);
}

TEST(Drafts, StatusFilePath) {
  ScopedEnv home("HOME", "/home/someone");
  const std::string id = "0c9f6a51-2b1e-4d3a-9f00-1a2b3c4d5e6f";
  auto p = status_file_rel(Location::local("/srv/x"), id);
  ASSERT_TRUE(p.ok()) << p.error();
  // The path hangs on HOME and the id; the project's folder plays no part.
  EXPECT_EQ(*p, "/home/someone/.zenta/status/" + id);
  // A task id from a damaged state file never becomes a path part.
  EXPECT_EQ(status_file_rel(Location::local("/srv/x"), "../../x").error(), "id de tarefa inválido: ../../x");
}

}  // namespace
}  // namespace zenta

/*
 * Sends the task commands through the dispatcher as JSON text and compares the exact `ok:` or
 * `err:` reply. Each command's effect is then read from several places: the state in memory, the
 * state saved on disk, the events sent to the page, and the branches and worktrees of a real git
 * repository. Tests that need something to happen in the middle of a start or a creation run that
 * command on a second thread and stop git with a hook. The last group covers undoing: after a
 * failed git step, a vanished project or a failed save, memory and repository must be as they
 * were.
 */
#include "apps/desktop/lib/cmd_tasks.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "apps/desktop/tests/task_harness.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/util/text.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;

// Fixture that adds JSON argument builders and the checkout gate to the harness. The gate is used
// in a fixed order: hold_checkouts(), start the command on its own thread, wait_held(), send the
// other commands, release(), join.
class TaskCommands : public testing_tasks::ProjectHarness {
 protected:
  // `extra` is raw JSON spliced in just before the input object closes, so it must bring its own
  // leading comma, as in `,"draft":true`. Only the prompt is escaped.
  std::string input(std::string prompt, std::string extra = "") {
    return R"({"input":{"project_id":")" + pid + R"(","prompt":)" + quoted(prompt) + R"(,"agent":"claude")" +
           extra + "}}";
  }

  json::Value create(std::string prompt, std::string extra = "") { return ok("create_task", input(prompt, extra)); }
  json::Value draft(std::string prompt, std::string extra = "") {
    return create(prompt, R"(,"draft":true)" + extra);
  }

  // A hook that holds every worktree creation in the repository until the
  // test lets it go, so commands can be sent while a start runs.
  fs::path gate_started = tmp / "gate-started", gate_go = tmp / "gate-go";
  // Git runs post-checkout after `git worktree add` has made the branch and the folder, so a held
  // command already has both on disk. The command waits for git, and so a test must not send it
  // from the thread that will call release(). The go file stays once written, so later checkouts
  // pass straight through.
  void hold_checkouts() {
    testkit::write_file(repo / ".git" / "hooks" / "post-checkout",
                        "#!/bin/sh\ntouch '" + gate_started.string() + "'\nwhile [ ! -f '" + gate_go.string() +
                            "' ]; do sleep 0.01; done\n",
                        0755);
  }
  // Polls 3000 times at 10 ms, about 30 seconds, for the file the hook touches. Without this wait
  // the other commands could arrive before the start had reached git.
  void wait_held() {
    for (int i = 0; i < 3000 && !fs::exists(gate_started); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(gate_started));
  }
  // The hook looks only at whether the file exists, so empty content is enough.
  void release() { testkit::write_file(gate_go, ""); }
};

TEST_F(TaskCommands, CreateStartedTask) {
  // A prompt with no branch given yields the branch name: lower case, joined with hyphens, and
  // with "the" left out.
  json::Value t = create("Fix the login page");
  EXPECT_EQ(text_of(t, "branch"), "zenta/fix-login-page");
  EXPECT_EQ(text_of(t, "column"), "progress");
  EXPECT_TRUE(t.find("draft")->is_null());
  EXPECT_TRUE(fs::exists(fs::path(text_of(t, "worktree")) / "README.md"));
  AppState s = saved();
  ASSERT_EQ(s.tasks.size(), 1u);
  // Compares the written form of both copies, so a field that is set in memory but lost by the
  // save shows up here.
  EXPECT_EQ(write_task(s.tasks[0]), write_task(state().tasks[0]));
  // Ports are handed out upwards from 3100; the second task below gets 3101.
  EXPECT_EQ(s.tasks[0].port, 3100);
  // No event for a creation.
  EXPECT_TRUE(take_events().empty());

  // A wait asked for a started task is dropped.
  json::Value u = create("Other", R"(,"after":")" + s.tasks[0].id + R"(")");
  // The key is absent altogether, unlike `draft`, which is present and null on a started task.
  EXPECT_EQ(u.find("after"), nullptr);
  EXPECT_EQ(state().tasks[1].port, 3101);
}

TEST_F(TaskCommands, CreateErrors) {
  std::string other = R"({"input":{"project_id":"nope","prompt":"x","agent":"claude"}})";
  EXPECT_EQ(call("create_task", other), "err:projeto não encontrado");
  // A draft touches no git, yet its project is still looked up before anything is stored.
  EXPECT_EQ(call("create_task", R"({"input":{"project_id":"nope","prompt":"x","agent":"claude","draft":true}})"),
            "err:projeto não encontrado");
  sh("git -C '" + repo.string() + "' branch taken");
  EXPECT_EQ(call("create_task", input("x", R"(,"branch":"taken")")),
            "err:já existe uma branch chamada taken. Escolha outro nome, ou use a opção de trabalhar numa branch "
            "que já existe");
  // Git would read a name with a leading dash as an option, so it has to be refused before it
  // reaches a command line.
  EXPECT_EQ(call("create_task", input("x", R"(,"branch":"--force")")), "err:nome de branch inválido: --force");
  std::string r = call("create_task", R"({"input":{"project_id":"x","agent":"claude"}})");
  EXPECT_TRUE(r.starts_with("err:invalid args `input` for command `create_task`: ")) << r;
  EXPECT_TRUE(state().tasks.empty());
  // The repository's own folder counts as one worktree, so 1 means that no refused creation left
  // another behind.
  EXPECT_EQ(worktree_count(repo), 1);
}

TEST_F(TaskCommands, DraftsAndWaits) {
  // The spaces around the prompt and the branch are there to be trimmed; the title comes from the
  // trimmed prompt.
  json::Value d = draft("  Write docs  ", R"(,"branch":" zenta/docs ","install_deps":true)");
  EXPECT_EQ(text_of(d, "title"), "Write docs");
  EXPECT_EQ(text_of(d, "column"), "backlog");
  ASSERT_NE(d.find("draft"), nullptr);
  EXPECT_EQ(text_of(*d.find("draft"), "branch"), "zenta/docs");
  // A draft holds no port: it stays 0 until the start assigns one.
  EXPECT_EQ(d.find("port")->uint, 0u);
  EXPECT_EQ(state().tasks.size(), 1u);
  EXPECT_EQ(saved().tasks.size(), 1u);

  std::string draft_id = text_of(d, "id");
  // Waiting for a draft, a missing task or another project's task is refused.
  EXPECT_EQ(call("create_task", input("w", R"(,"draft":true,"after":")" + draft_id + R"(")")),
            "err:a tarefa escolhida para esperar não existe mais");
  EXPECT_EQ(call("create_task", input("w", R"(,"draft":true,"after":"missing")")),
            "err:a tarefa escolhida para esperar não existe mais");

  json::Value started = create("Base work");
  json::Value waiting = draft("Follow up", R"(,"after":")" + text_of(started, "id") + R"(")");
  const json::Value* after = waiting.find("after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(text_of(*after, "task"), text_of(started, "id"));
  // Goes through a file because the command's output is needed as text; rev-parse ends its line
  // with a newline, which is cut off.
  std::string head = [&] {
    sh("git -C '" + repo.string() + "' rev-parse main > '" + (tmp / "head").string() + "'");
    std::string h = testkit::read_file(tmp / "head");
    return h.substr(0, h.find('\n'));
  }();
  // The wait records the commit that main pointed at when it was created.
  EXPECT_EQ(text_of(*after, "base"), head);

  // The wait ends on request; a task that waits for nothing stays so.
  std::string wid = text_of(waiting, "id");
  json::Value stopped = ok("task_stop_waiting", R"({"taskId":")" + wid + R"("})");
  EXPECT_EQ(stopped.find("after"), nullptr);
  // back() is the waiting task, since it was the last one created; the refused creations above
  // added nothing.
  EXPECT_FALSE(saved().tasks.back().after);
  // Stopping a wait that has already ended must still answer ok.
  ok("task_stop_waiting", R"({"taskId":")" + wid + R"("})");
  EXPECT_EQ(call("task_stop_waiting", R"({"taskId":"nope"})"), "err:tarefa não encontrada");

  // A base branch that does not resolve.
  {
    // The inner block matters: the lock has to be released before the next command, which needs
    // the state itself.
    auto s = app->state.lock();
    s->projects[0].base_branch = "gone";
  }
  EXPECT_EQ(call("create_task", input("w", R"(,"draft":true,"after":")" + text_of(started, "id") + R"(")")),
            "err:não deu para ler a branch gone do projeto");
}

TEST_F(TaskCommands, UpdateDraft) {
  std::string id = text_of(draft("First"), "id");
  auto args = [&](std::string title, std::string prompt) {
    return R"({"taskId":")" + id + R"(","title":)" + quoted(title) + R"(,"prompt":)" + quoted(prompt) +
           R"(,"agent":"codex"})";
  };
  // A blank title falls back to the first line of the trimmed prompt, while the prompt keeps its
  // inner line break.
  json::Value t = ok("task_update_draft", args("   ", "  New prompt\nmore  "));
  EXPECT_EQ(text_of(t, "title"), "New prompt");
  EXPECT_EQ(text_of(t, "prompt"), "New prompt\nmore");
  EXPECT_EQ(text_of(t, "agent"), "codex");
  std::string long_title;
  // Each "ã" takes two bytes in UTF-8, so the title is 150 characters but 300 bytes. The limit of
  // 120 counts characters; a cut by bytes would keep only 60 of them.
  for (int i = 0; i < 150; i++) long_title += "ã";
  t = ok("task_update_draft", args(long_title, "p"));
  EXPECT_EQ(char_count(text_of(t, "title")), 120u);
  EXPECT_EQ(saved().tasks[0].title, text_of(t, "title"));

  EXPECT_EQ(call("task_update_draft", R"({"taskId":"nope","title":"","prompt":"","agent":"codex"})"),
            "err:tarefa não encontrada");
  std::string started = text_of(create("Running"), "id");
  EXPECT_EQ(call("task_update_draft", R"({"taskId":")" + started + R"(","title":"","prompt":"","agent":"codex"})"),
            "err:essa tarefa já começou");
}

TEST_F(TaskCommands, StartDraftWithOptionsChosenThen) {
  std::string id = text_of(draft("Later work", R"(,"branch":"feature/planned","install_deps":true)"), "id");
  // Empties the event list, so that the single event checked further down can only come from the
  // start.
  take_events();
  // The start's own branch wins over the draft's; install_deps comes from the start.
  json::Value t = ok("task_start", R"({"taskId":")" + id +
                                       R"(","branch":"feature/chosen","existingBranch":false,"installDeps":false})");
  EXPECT_EQ(text_of(t, "branch"), "feature/chosen");
  EXPECT_TRUE(t.find("draft")->is_null());
  EXPECT_EQ(text_of(t, "column"), "progress");
  EXPECT_FALSE(t.find("install_deps")->boolean);
  EXPECT_EQ(t.find("port")->uint, 3100u);
  EXPECT_TRUE(branch_there(repo, "feature/chosen"));
  // The draft's planned name must not be created along the way, even though the start replaced it.
  EXPECT_FALSE(branch_there(repo, "feature/planned"));
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "task-column");
  // The payload must describe the task as it stands after the start, so it is rebuilt from the
  // current state.
  EXPECT_EQ(ev[0].payload, task_column_json(task_column_payload(state().tasks[0])));
  EXPECT_FALSE(saved().tasks[0].draft);

  EXPECT_EQ(call("task_start", R"({"taskId":")" + id + R"(","existingBranch":false,"installDeps":false})"),
            "err:essa tarefa já começou");
  EXPECT_EQ(call("task_start", R"({"taskId":"nope","existingBranch":false,"installDeps":false})"),
            "err:tarefa não encontrada");
  // The task has already started, yet the reply is about the missing argument: arguments are
  // decoded before the task is looked at.
  std::string r = call("task_start", R"({"taskId":")" + id + R"(","installDeps":false})");
  EXPECT_TRUE(r.starts_with("err:invalid args `existingBranch` for command `task_start`: ")) << r;

  // Without a branch argument the draft's branch and existing_branch hold.
  sh("git -C '" + repo.string() + "' branch old-work");
  std::string id2 = text_of(draft("Resume", R"(,"branch":"old-work","existing_branch":true)"), "id");
  // Branch name and existing_branch travel together. With a null branch both come from the draft,
  // so the false sent here is ignored and old-work is checked out rather than refused as taken.
  // install_deps still follows the call.
  t = ok("task_start", R"({"taskId":")" + id2 + R"(","branch":null,"existingBranch":false,"installDeps":true})");
  EXPECT_EQ(text_of(t, "branch"), "old-work");
  EXPECT_TRUE(t.find("install_deps")->boolean);
}

// Two failures at different depths: one refused before git creates anything, and one after git has
// made the branch and the folder, which then have to be removed again.
TEST_F(TaskCommands, FailedStartChangesNothing) {
  sh("git -C '" + repo.string() + "' branch taken");
  std::string id = text_of(draft("Clash", R"(,"branch":"taken")"), "id");
  // The whole state is kept for comparison, so a change to any field of the draft, such as its
  // port or column, would be noticed.
  AppState before = state();
  take_events();
  EXPECT_EQ(call("task_start", R"({"taskId":")" + id + R"(","existingBranch":false,"installDeps":false})"),
            "err:já existe uma branch chamada taken. Escolha outro nome, ou use a opção de trabalhar numa branch "
            "que já existe");
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(worktree_count(repo), 1);

  // The worktree is made and then its hook fails: branch and folder go.
  testkit::write_file(repo / ".git" / "hooks" / "post-checkout", "#!/bin/sh\nexit 3\n", 0755);
  // The hook's exit status becomes that of `git worktree add`, but git leaves the new branch and
  // folder in place. The checks below therefore test the command's own cleanup.
  std::string r = call("task_start", R"({"taskId":")" + id + R"(","branch":"fresh","existingBranch":false,"installDeps":false})");
  EXPECT_TRUE(r.starts_with("err:git worktree add ")) << r;
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(branch_there(repo, "fresh"));
  EXPECT_EQ(worktree_count(repo), 1);
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "fresh"));
  // The start is over: the task can be started again.
  fs::remove(repo / ".git" / "hooks" / "post-checkout");
  // This would be refused as already starting if the failed attempts had left their mark in
  // `starting`.
  ok("task_start", R"({"taskId":")" + id + R"(","branch":"fresh","existingBranch":false,"installDeps":false})");
}

// While git is held, the other commands must still be answered. That works only if the start does
// not keep the state locked during its git work; otherwise these calls would block and release()
// would never be reached.
TEST_F(TaskCommands, CommandsDuringAStart) {
  std::string id = text_of(draft("Slow start"), "id");
  hold_checkouts();
  std::string result;
  // `result` is written by this thread and read only after join(), so it needs no lock.
  std::thread starter([&] {
    result = call("task_start", R"({"taskId":")" + id + R"(","existingBranch":false,"installDeps":false})");
  });
  wait_held();
  EXPECT_EQ(call("task_start", R"({"taskId":")" + id + R"(","existingBranch":false,"installDeps":false})"),
            "err:essa tarefa já está começando");
  EXPECT_EQ(call("task_update_draft", R"({"taskId":")" + id + R"(","title":"x","prompt":"","agent":"codex"})"),
            "err:essa tarefa já está começando");
  EXPECT_EQ(call("delete_task", R"({"taskId":")" + id + R"("})"),
            "err:essa tarefa está começando; tente de novo em instantes");
  release();
  starter.join();
  EXPECT_TRUE(result.starts_with("ok:")) << result;
  // The mark that refused the three commands above must be gone once the start is done.
  EXPECT_TRUE(app->starting.lock()->empty());
}

// The project is there when the creation begins and gone when git returns. The creation has to
// look again before storing its task, and undo the branch and the folder it made.
TEST_F(TaskCommands, ProjectRemovedWhileTheWorkRuns) {
  hold_checkouts();
  std::string result;
  std::thread creator([&] { result = call("create_task", input("Vanishing")); });
  wait_held();
  // Sent while the hook holds git, so the removal is certain to land between the creation's first
  // lookup and its end.
  EXPECT_EQ(call("remove_project", R"({"projectId":")" + pid + R"("})"), "ok:null");
  release();
  creator.join();
  EXPECT_EQ(result, "err:projeto não encontrado");
  EXPECT_TRUE(state().tasks.empty());
  EXPECT_FALSE(branch_there(repo, "zenta/vanishing"));
  EXPECT_EQ(worktree_count(repo), 1);
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "vanishing"));
}

// Removing the project takes its tasks along, so the start finds its own task missing and reports
// that rather than the project.
TEST_F(TaskCommands, TaskRemovedWhileItStarts) {
  std::string id = text_of(draft("Doomed"), "id");
  hold_checkouts();
  take_events();
  std::string result;
  std::thread starter([&] {
    result = call("task_start", R"({"taskId":")" + id + R"(","existingBranch":false,"installDeps":false})");
  });
  wait_held();
  ok("remove_project", R"({"projectId":")" + pid + R"("})");
  release();
  starter.join();
  EXPECT_EQ(result, "err:tarefa não encontrada");
  EXPECT_FALSE(branch_there(repo, "zenta/doomed"));
  EXPECT_EQ(worktree_count(repo), 1);
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "doomed"));
  // A start that is undone must not announce a column change for a task the page no longer has.
  EXPECT_TRUE(take_events().empty());
}

TEST_F(TaskCommands, ParallelCreationsGetTheirOwnPorts) {
  std::string a, b;
  std::thread t1([&] { a = call("create_task", input("Alpha")); });
  std::thread t2([&] { b = call("create_task", input("Beta")); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a.starts_with("ok:")) << a;
  ASSERT_TRUE(b.starts_with("ok:")) << b;
  AppState s = state();
  ASSERT_EQ(s.tasks.size(), 2u);
  // Which thread comes first is not fixed, so only the difference is checked, not which task got
  // 3100.
  EXPECT_NE(s.tasks[0].port, s.tasks[1].port);
}

// A double click, and thirty at once: every identical creation gets a name
// of its own instead of git's refusal of a branch that now exists.
TEST_F(TaskCommands, IdenticalCreationsAtOnceTakeTheNextFreeNames) {
  // The count is part of the prompt, so the two rounds use separate names: "Fix login 2" gives
  // zenta/fix-login-2 and "Fix login 30" gives zenta/fix-login-30.
  for (size_t n : {2u, 30u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> replies(n);
    std::vector<std::thread> threads;
    std::string prompt = "Fix login " + std::to_string(n);
    // Each thread writes only its own element of a vector that is never resized, so the replies
    // need no lock. `i` is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < n; i++) threads.emplace_back([&, i] { replies[i] = call("create_task", input(prompt)); });
    for (auto& t : threads) t.join();
    for (const std::string& r : replies) EXPECT_TRUE(r.starts_with("ok:")) << r;
    std::set<std::string> branches, folders;
    for (const Task& t : state().tasks) {
      // The second round also sees the tasks of the first, and these must not enter the counts.
      if (t.prompt != prompt) continue;
      branches.insert(t.branch);
      folders.insert(t.worktree);
      EXPECT_TRUE(branch_there(repo, t.branch)) << t.branch;
    }
    EXPECT_EQ(branches.size(), n);
    EXPECT_EQ(folders.size(), n);
    std::string base = "zenta/fix-login-" + std::to_string(n);
    EXPECT_TRUE(branches.count(base));
    // The first task takes the plain name and the suffixes begin at 2, so n tasks end at suffix n.
    // With 30 tasks the last is zenta/fix-login-30-30.
    EXPECT_TRUE(branches.count(base + "-" + std::to_string(n))) << "names run on without gaps";
  }
  // 2 from the first round plus 30 from the second: no parallel save overwrote another's task.
  EXPECT_EQ(saved().tasks.size(), 32u);
}

TEST_F(TaskCommands, MovingCards) {
  std::string d = text_of(draft("Idea"), "id");
  std::string t = text_of(create("Work"), "id");
  take_events();
  auto move = [&](const std::string& id, const std::string& col) {
    return call("task_move", R"({"taskId":")" + id + R"(","columnId":")" + col + R"("})");
  };
  EXPECT_EQ(move("nope", "done"), "err:tarefa não encontrada");
  EXPECT_EQ(move(t, "nowhere"), "err:coluna não encontrada");
  // A draft has no worktree to work in, so the three columns of running work are closed to it;
  // done and backlog, tried below, are open.
  for (const char* col : {"progress", "waiting", "review"}) EXPECT_EQ(move(d, col), "err:tarefa ainda não começou");
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(move(d, "done").starts_with("ok:"));
  EXPECT_TRUE(move(d, "backlog").starts_with("ok:"));

  // Into its own column: pinned, time kept, still saved and announced.
  {
    auto s = app->state.lock();
    // Index 1 is the started task, as the draft was created first. 7 is a time the clock cannot
    // give now, so finding it again proves that it was kept.
    s->tasks[1].column_since = 7;
  }
  take_events();
  json::Value same = ok("task_move", R"({"taskId":")" + t + R"(","columnId":"progress"})");
  EXPECT_TRUE(same.find("pinned")->boolean);
  EXPECT_EQ(same.find("column_since")->uint, 7u);
  EXPECT_TRUE(saved().tasks[1].pinned);
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload, R"({"task_id":")" + t + R"(","column":"progress","column_since":7,"pinned":true})");

  json::Value moved = ok("task_move", R"({"taskId":")" + t + R"(","columnId":"review"})");
  // A real change of column stamps the current time; the 5 seconds leave room for a slow run.
  EXPECT_GE(moved.find("column_since")->uint, unix_now_secs() - 5);

  // A task whose project is gone.
  {
    auto s = app->state.lock();
    s->tasks[1].project_id = "gone";
  }
  EXPECT_EQ(move(t, "done"), "err:projeto não encontrado");
}

TEST_F(TaskCommands, Renaming) {
  std::string a = text_of(create("Login"), "id");
  std::string b = text_of(draft("Lead"), "id");
  {
    auto s = app->state.lock();
    // Links the two tasks, so that the rename has a linked name to report to the page.
    s->links.push_back({"l1", b, a});
  }
  take_events();
  // Every run of spaces, tabs and line breaks becomes a single space, and the ends are trimmed.
  json::Value t = ok("task_rename", R"({"taskId":")" + a + R"(","title":"  Fix \t the\n\n login  "})");
  EXPECT_EQ(text_of(t, "title"), "Fix the login");
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "links-changed");
  // The event carries the short name made from the new title: "Fix the login" becomes fix-login,
  // dropping "the" just as branch names do.
  EXPECT_NE(ev[0].payload.find("\"" + a + "\":\"fix-login\""), std::string::npos) << ev[0].payload;

  // A blank title keeps the old one, still saves and still announces.
  t = ok("task_rename", R"({"taskId":")" + a + R"(","title":" \n "})");
  EXPECT_EQ(text_of(t, "title"), "Fix the login");
  EXPECT_EQ(take_events().size(), 1u);

  t = ok("task_rename", R"({"taskId":")" + a + R"(","title":)" + quoted(std::string(200, 'w')) + "}");
  EXPECT_EQ(text_of(t, "title"), std::string(120, 'w'));
  EXPECT_EQ(saved().tasks[0].title, std::string(120, 'w'));
  EXPECT_EQ(call("task_rename", R"({"taskId":"nope","title":"x"})"), "err:tarefa não encontrada");
}

// find_task accepts drafts and returns project and task as a pair; find_started_task also refuses
// a task that has not begun. Failures carry the same text that the commands reply with.
TEST_F(TaskCommands, Lookups) {
  std::string d = text_of(draft("Idea"), "id");
  std::string t = text_of(create("Work"), "id");
  EXPECT_EQ(find_task(*app, d)->second.id, d);
  EXPECT_EQ(find_started_task(*app, d).error(), "tarefa ainda não começou");
  EXPECT_EQ(find_started_task(*app, t)->first.id, pid);
  EXPECT_EQ(find_task(*app, "nope").error(), "tarefa não encontrada");
  app->state.lock()->projects.clear();
  EXPECT_EQ(find_started_task(*app, t).error(), "projeto não encontrado");
}

TEST(TaskTitles, Normalised) {
  // The ideographic space U+3000 and the no-break space U+00A0 count as white space too, not only
  // the ASCII ones.
  EXPECT_EQ(normalise_title("  a\u3000 b\u00a0\u00a0c\n"), "a b c");
  EXPECT_EQ(normalise_title(""), "");
  std::string words;
  for (int i = 0; i < 100; i++) words += "ab ";
  // The cut is not trimmed again: 120 characters are exactly 40 times "ab ", so the result ends in
  // a space.
  EXPECT_EQ(normalise_title(words), words.substr(0, 120));
  std::string wide;
  for (int i = 0; i < 130; i++) wide += "é";
  EXPECT_EQ(char_count(normalise_title(wide)), 120u);
}

TEST_F(TaskCommands, Deleting) {
  std::string started = text_of(create("Remove me"), "id");
  std::string draft_id = text_of(draft("Idea"), "id");
  std::string other = text_of(draft("Other"), "id");
  fs::path folder = state().tasks[0].worktree;
  {
    auto s = app->state.lock();
    // l1 and l2 have the started task at one end each, l3 at neither. Deleting must drop links in
    // both directions and keep the third.
    s->links = {{"l1", other, started}, {"l2", started, other}, {"l3", other, draft_id}};
  }
  (*app->status_files.lock())[started] = "/somewhere/status";

  EXPECT_EQ(call("delete_task", R"({"taskId":")" + started + R"("})"), "ok:null");
  // The worktree's parent folder has to go as well, not just the worktree inside it.
  EXPECT_FALSE(fs::exists(folder.parent_path()));
  // The branch outlives its task, so work committed on it can still be reached.
  EXPECT_TRUE(branch_there(repo, "zenta/remove-me"));
  EXPECT_TRUE(app->status_files.lock()->empty());
  AppState s = saved();
  ASSERT_EQ(s.tasks.size(), 2u);
  ASSERT_EQ(s.links.size(), 1u);
  EXPECT_EQ(s.links[0].id, "l3");

  EXPECT_EQ(call("delete_task", R"({"taskId":")" + draft_id + R"("})"), "ok:null");
  EXPECT_EQ(call("delete_task", R"({"taskId":"nope"})"), "err:tarefa não encontrada");
  {
    auto st = app->state.lock();
    // Both earlier tasks are deleted by now, so index 0 is `other`.
    st->tasks[0].project_id = "gone";
  }
  EXPECT_EQ(call("delete_task", R"({"taskId":")" + other + R"("})"), "err:projeto não encontrado");
}

TEST_F(TaskCommands, DeleteThatCannotRemoveTheWorktree) {
  std::string id = text_of(create("Locked"), "id");
  std::string wt = state().tasks[0].worktree;
  // Git removes a locked worktree only when --force is given twice, so the command's single
  // --force fails.
  sh("git -C '" + repo.string() + "' worktree lock '" + wt + "'");
  (*app->status_files.lock())[id] = "/somewhere/status";
  std::string r = call("delete_task", R"({"taskId":")" + id + R"("})");
  EXPECT_TRUE(r.starts_with("err:git worktree remove --force ")) << r;
  // The task stays listed while its folder exists; otherwise nothing in the app would lead to it
  // any more.
  EXPECT_EQ(state().tasks.size(), 1u);
  EXPECT_TRUE(fs::exists(fs::path(wt) / "README.md"));
  // Its hooks still have a place to report to.
  EXPECT_EQ(app->status_files.lock()->count(id), 1u);
}

// Runs each command with a state file that cannot be written. The reply must be the error, memory
// must return to what it was, and no event may go out, or the page would show a change that is
// lost at the next start.
TEST_F(TaskCommands, AFailedSavePutsMemoryBackAndTellsThePageNothing) {
  std::string a = text_of(create("Lead"), "id"), b = text_of(create("Helper"), "id");
  std::string d = text_of(draft("Idea"), "id");
  // Shows the command working while saves still succeed, so its error in the list below comes from
  // the save.
  ASSERT_EQ(call("task_stop_waiting", R"({"taskId":")" + d + R"("})").substr(0, 3), "ok:");
  fs::path other = make_repo(tmp / "src" / "other");
  // A folder where the state file should be: every save fails, whoever runs.
  fs::remove(data / "state.json");
  // A file cannot be renamed over a folder, and the entry inside keeps the folder from being
  // removed as empty.
  fs::create_directories(data / "state.json" / "x");
  take_events();
  const AppState before = state();
  // Left without its closing brace, so that each case can add its own fields and close the object.
  const std::string task = R"({"taskId":")" + d + R"(")";
  const std::pair<const char*, std::string> cases[] = {
      {"task_move", task + R"(,"columnId":"done"})"},
      {"task_rename", task + R"(,"title":"New"})"},
      {"task_update_draft", task + R"(,"title":"T","prompt":"P","agent":"codex"})"},
      {"task_stop_waiting", task + "}"},
      {"delete_task", task + "}"},
      {"create_task", input("Another", R"(,"draft":true)")},
      {"save_settings", R"({"settings":{"claude_usage":false,"ui_font":"Mono"}})"},
      {"board_set_columns", R"({"projectId":")" + pid + R"(","columns":[{"id":"todo","name":"A"}]})"},
      {"add_project", R"({"path":")" + other.string() + R"("})"},
      {"remove_project", R"({"projectId":")" + pid + R"("})"},
      {"link_create", R"({"from":")" + a + R"(","to":")" + b + R"("})"},
      {"links_pause", R"({"paused":true})"},
  };
  // The cases share one state and build on the undoing: if remove_project kept its change,
  // link_create after it would fail for lack of tasks instead of for the save.
  for (const auto& [name, args] : cases) {
    std::string r = call(name, args);
    EXPECT_TRUE(r.starts_with("err:")) << name << " -> " << r;
    EXPECT_TRUE(state() == before) << name << " kept its change";
    EXPECT_TRUE(take_events().empty()) << name;
  }
  // The save_settings case asked for false, so true shows that the old settings are back.
  EXPECT_TRUE(state().settings.claude_usage);
}

}  // namespace
}  // namespace zenta::app

// A task and its base through the dispatcher, with tasks made by
// create_task and task_start in a real repository: the base status and the
// waits it ends and saves, bringing the base in, and merging the task into
// the project folder.
#include <gtest/gtest.h>

#include "apps/desktop/tests/task_harness.h"
#include "zenta-core/util/quote.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;

class SyncCommands : public testing_tasks::ProjectHarness {
 protected:
  json::Value create(const std::string& prompt, const std::string& extra = "") {
    return ok("create_task", R"({"input":{"project_id":")" + pid + R"(","prompt":)" + quoted(prompt) +
                                 R"(,"agent":"claude")" + extra + "}}");
  }
  std::string id_of(const json::Value& t) { return text_of(t, "id"); }
  std::string task_call(const std::string& cmd, const std::string& id) {
    return call(cmd, R"({"taskId":")" + id + "\"}");
  }
  std::string base_status() { return call("base_status", R"({"projectId":")" + pid + "\"}"); }

  // `n` commits of new files named <tag>1.txt ... in `dir`.
  void commit(const fs::path& dir, int n, const std::string& tag) {
    sh("cd " + sh_quote(dir.string()) + " && for i in $(seq " + std::to_string(n) + "); do echo " + tag + " > " +
       tag + "$i.txt && git add . && git commit -qm " + tag + "$i; done");
  }
  void git(const fs::path& dir, const std::string& script) { sh("cd " + sh_quote(dir.string()) + " && " + script); }
  std::string head(const fs::path& dir, const std::string& ref = "HEAD") {
    fs::path out = tmp / "rev";
    git(dir, "git rev-parse " + ref + " > " + sh_quote(out.string()));
    std::string h = testkit::read_file(out);
    return h.substr(0, h.find('\n'));
  }
  bool has_after(const AppState& s, const std::string& id) {
    for (const Task& t : s.tasks)
      if (t.id == id) return t.after.has_value();
    return false;
  }
  std::string notice_file(const std::string& id) {
    fs::path p = home / ".zenta/bus" / id / "notice";
    return fs::exists(p) ? testkit::read_file(p) : "<none>";
  }
};

// Alpha's work, a draft and a started task waiting for it, and a wait for a
// task deleted since.
struct Waits {
  json::Value alpha;
  std::string ready, told, stopped;
};

class WaitingTasks : public SyncCommands {
 protected:
  Waits w;
  void SetUp() override {
    SyncCommands::SetUp();
    w.alpha = create("Alpha work");
    commit(text_of(w.alpha, "worktree"), 1, "a");
    const std::string after = R"(,"draft":true,"after":")" + id_of(w.alpha) + "\"";
    w.ready = id_of(create("Ready later", after));
    w.told = id_of(create("Told later", after));
    ok("task_start", R"({"taskId":")" + w.told + R"(","existingBranch":false,"installDeps":false})");
    std::string gone = id_of(create("Gone soon"));
    w.stopped = id_of(create("Stopped", R"(,"draft":true,"after":")" + gone + "\""));
    ok("delete_task", R"({"taskId":")" + gone + "\"}");
  }
  // Alpha's branch reaches the base.
  void merge_alpha() { git(repo, "git merge -q --no-edit " + text_of(w.alpha, "branch")); }
};

TEST_F(WaitingTasks, EndedWaitsAreListedClearedAndSaved) {
  json::Value beta = create("Beta work");
  commit(text_of(beta, "worktree"), 2, "b");

  EXPECT_EQ(base_status(), R"(ok:{"behind":{},"ready":[],"told":[],"stopped":[")" + w.stopped + R"("]})");
  EXPECT_FALSE(has_after(saved(), w.stopped));
  EXPECT_TRUE(has_after(saved(), w.ready));

  merge_alpha();
  commit(repo, 1, "m");
  // Beta is 2 ahead and 2 behind; Alpha, all in the base now, is behind by
  // nothing it lacks.
  EXPECT_EQ(base_status(), R"(ok:{"behind":{")" + id_of(beta) + R"(":2},"ready":[")" + w.ready +
                               R"("],"told":[")" + w.told + R"("],"stopped":[]})");
  EXPECT_EQ(notice_file(w.told), "Zenta: \"" + text_of(w.alpha, "title") + "\" was merged into main. Run git merge "
                                                                            "main, fix any conflicts, then continue.");
  for (const AppState& s : {state(), saved()}) {
    EXPECT_FALSE(has_after(s, w.ready));
    EXPECT_FALSE(has_after(s, w.told));
  }
  EXPECT_EQ(base_status(), R"(ok:{"behind":{")" + id_of(beta) + R"(":2},"ready":[],"told":[],"stopped":[]})");
}

TEST_F(WaitingTasks, AFailedSaveIsTheReplyAndTheReadyWaitComesBack) {
  merge_alpha();
  // A folder where the save's temporary file goes.
  fs::create_directories(data / "state.json.tmp");
  std::string r = base_status();
  EXPECT_TRUE(r.starts_with("err:")) << r;
  AppState now = state();
  EXPECT_TRUE(has_after(now, w.ready));
  EXPECT_TRUE(has_after(now, w.stopped));
  EXPECT_FALSE(has_after(now, w.told));  // its notice went out
  std::string told_notice = notice_file(w.told);
  EXPECT_TRUE(told_notice.starts_with("Zenta: ")) << told_notice;

  fs::remove(data / "state.json.tmp");
  EXPECT_EQ(base_status(), R"(ok:{"behind":{},"ready":[")" + w.ready + R"("],"told":[],"stopped":[")" + w.stopped +
                               R"("]})");
  EXPECT_EQ(notice_file(w.told), told_notice);  // not told twice
  EXPECT_FALSE(has_after(saved(), w.ready));
}

TEST_F(SyncCommands, LookupsAndRefusals) {
  std::string draft = id_of(create("Someday", R"(,"draft":true)"));
  std::string here = id_of(create("Right here", R"(,"in_project":true)"));
  json::Value orphan = create("Orphan");
  app->state.lock()->tasks.back().project_id = "gone";

  struct Case {
    std::string cmd, id, error;
  };
  std::vector<Case> cases;
  for (const char* cmd : {"task_sync_base", "task_ask_sync", "task_merge"}) {
    cases.push_back({cmd, "nope", "tarefa não encontrada"});
    cases.push_back({cmd, draft, "tarefa ainda não começou"});
    cases.push_back({cmd, id_of(orphan), "projeto não encontrado"});
  }
  cases.push_back({"task_sync_base", here, "esta tarefa trabalha direto na pasta do projeto"});
  cases.push_back({"task_merge", here, "esta tarefa trabalha direto na pasta do projeto: as mudanças já estão lá"});
  // Claude Code with no terminal open: nothing to type the notice into.
  cases.push_back({"task_ask_sync", here, "o terminal do agente está fechado: abra a tarefa e peça de novo"});
  for (const Case& c : cases) EXPECT_EQ(task_call(c.cmd, c.id), "err:" + c.error) << c.cmd << " " << c.id;

  EXPECT_EQ(call("base_status", R"({"projectId":"nope"})"), "err:projeto não encontrado");
  std::string shell = id_of(ok("create_task", R"({"input":{"project_id":")" + pid +
                                                  R"(","prompt":"","agent":"shell"}})"));
  EXPECT_EQ(task_call("task_ask_sync", shell), "err:esta tarefa não tem agente: use \"Trazer a base\"");
}

TEST_F(SyncCommands, BringTheBaseInThenMerge) {
  json::Value t = create("Feature");
  fs::path wt = text_of(t, "worktree");
  commit(wt, 1, "f");
  commit(repo, 1, "m");
  EXPECT_EQ(task_call("task_sync_base", id_of(t)), R"(ok:"merged")");
  git(wt, "git merge-base --is-ancestor main HEAD");
  EXPECT_EQ(task_call("task_sync_base", id_of(t)), R"(ok:"merged")") << "already up to date";

  std::string merged = task_call("task_merge", id_of(t));
  EXPECT_TRUE(merged.starts_with("ok:\"Updating ")) << merged;
  EXPECT_NE(merged.find("Fast-forward"), std::string::npos) << merged;
  EXPECT_EQ(head(repo, "main"), head(wt));

  // Both change README.md: the base cannot come in, and nothing is left half done.
  json::Value c = create("Clash");
  fs::path cwt = text_of(c, "worktree");
  git(cwt, "echo task > README.md && git commit -qam task");
  git(repo, "echo base > README.md && git commit -qam base");
  std::string before = head(cwt);
  EXPECT_EQ(task_call("task_sync_base", id_of(c)), R"(ok:"conflict")");
  EXPECT_EQ(head(cwt), before);
  EXPECT_NE(testkit::run_sh("cd " + sh_quote(cwt.string()) + " && git rev-parse -q --verify MERGE_HEAD"), 0);
  // An uncommitted edit of a file the base changed: git will not begin.
  git(cwt, "git reset -q --hard HEAD~1 && echo mine > README.md");
  EXPECT_EQ(task_call("task_sync_base", id_of(c)), R"(ok:"dirty")");
  EXPECT_EQ(testkit::read_file(cwt / "README.md"), "mine\n");
}

TEST_F(SyncCommands, BranchAndBaseTextsGitWouldTakeForOptionsReachNoCommandLine) {
  json::Value t = create("Feature");
  commit(text_of(t, "worktree"), 1, "f");
  commit(repo, 1, "m");
  fs::path written = tmp / "written";
  const std::string option = "--output=" + written.string();
  struct Case {
    bool in_base;  // the option is the project's base, else the task's branch
  };
  for (Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.in_base ? "base" : "branch");
    {
      auto s = app->state.lock();
      s->projects[0].base_branch = c.in_base ? option : "main";
      s->tasks[0].branch = c.in_base ? text_of(t, "branch") : option;
    }
    if (c.in_base) {
      EXPECT_EQ(task_call("task_sync_base", id_of(t)), "err:nome de branch inválido: " + option);
    }
    EXPECT_EQ(task_call("task_merge", id_of(t)), "err:nome de branch inválido: " + option);
    EXPECT_EQ(base_status(), R"(ok:{"behind":{},"ready":[],"told":[],"stopped":[]})");
    // `git rev-list --count "$b...$base"` would write the file "<path>...main".
    for (const auto& e : fs::directory_iterator(tmp.path())) EXPECT_FALSE(e.path().filename().string().starts_with("written"));
  }
}

}  // namespace
}  // namespace zenta::app

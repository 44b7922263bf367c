/*
 * Sends the md_ commands by name with JSON arguments and compares both the reply text and the
 * files left on disk. A project folder and a started task's worktree stand side by side, so the
 * same command shows that a null taskId works in the project and a task id in the worktree. The
 * test is one running story: a note is created, written, read, renamed and listed, and later steps
 * rely on the files earlier ones left.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/desktop/md/folder.h"
#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

struct Harness {
  // Declared first because proj and tree are built from it, and because members are destroyed in
  // reverse order, so the app goes before the folder given for its state file.
  TempDir tmp;
  fs::path proj = tmp / "proj";
  fs::path tree = tmp / "tree";
  std::unique_ptr<App> app;
  Env env;

  Harness() {
    fs::create_directories(proj);
    fs::create_directories(tree);
    AppState s;
    Project p;
    p.id = "p";
    p.location = Location::local(proj.string());
    s.projects.push_back(p);
    Task started;
    started.id = "t";
    started.project_id = "p";
    started.worktree = tree.string();
    s.tasks.push_back(started);
    Task draft;
    draft.id = "d";
    draft.project_id = "p";
    // A draft without a worktree: reading a note through it gives MD_NOT_STARTED.
    draft.draft = Draft{};
    s.tasks.push_back(draft);
    app = std::make_unique<App>(tmp / "data/state.json", std::move(s), platform::Services{});
    env.app = app.get();
  }

  std::string call(std::string name, std::string args) {
    platform::Call c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    return dispatch_call(env, std::move(c));
  }
};

// Computes the stamp from the file's own lstat data, so replies can be compared without fixed
// values; a missing file gives "none".
std::string stamp_of(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? md_stamp(st).value_or("none") : "none";
}

TEST(NoteCommands, OverTheBridge) {
  Harness h;
  const std::string proj = h.proj.string(), tree = h.tree.string();
  EXPECT_EQ(h.call("md_create", R"({"projectId":"p","taskId":null,"base":"notas"})"),
            R"(ok:{"name":"notas.md","path":")" + proj + R"(/notas.md"})");
  EXPECT_EQ(h.call("md_create", R"({"projectId":"p","taskId":"t","base":"plano"})"),
            R"(ok:{"name":"plano.md","path":")" + tree + R"(/plano.md"})");
  EXPECT_TRUE(fs::exists(h.tree / "plano.md"));

  std::string written = h.call("md_write", R"({"projectId":"p","taskId":null,"name":"notas.md","text":"- [ ] a\n","expected":null})");
  EXPECT_EQ(written, "ok:\"" + stamp_of(h.proj / "notas.md") + "\"");
  EXPECT_EQ(h.call("md_read", R"({"projectId":"p","taskId":null,"name":"notas.md"})"),
            R"(ok:{"text":"- [ ] a\n","stamp":")" + stamp_of(h.proj / "notas.md") + "\"}");
  // The expected stamp is not the note's current one, so the write is refused.
  EXPECT_EQ(h.call("md_write", R"({"projectId":"p","taskId":null,"name":"notas.md","text":"x","expected":"1"})"),
            "err:MD_CHANGED");

  EXPECT_EQ(h.call("md_rename", R"({"projectId":"p","taskId":null,"from":"notas.md","to":"Plan"})"), "err:MD_NAME");
  EXPECT_EQ(h.call("md_rename", R"({"projectId":"p","taskId":null,"from":"notas.md","to":"Plan.md"})"),
            R"(ok:{"name":"Plan.md","path":")" + proj + R"(/Plan.md"})");
  EXPECT_EQ(h.call("md_list", R"({"projectId":"p","taskId":null})"),
            R"(ok:[{"name":"Plan.md","path":")" + proj + R"(/Plan.md"}])");
  // plano.md was created and not written since, so it is still empty and is removed.
  EXPECT_EQ(h.call("md_discard_if_empty", R"({"projectId":"p","taskId":"t","name":"plano.md"})"), "ok:null");
  EXPECT_FALSE(fs::exists(h.tree / "plano.md"));
  EXPECT_EQ(h.call("md_list", R"({"projectId":"p","taskId":"t"})"), "ok:[]");

  // The folder is looked up first, with the notes' own codes.
  for (const char* args : {R"({"projectId":"nope","taskId":"t"})", R"({"projectId":"p","taskId":"nope"})"})
    EXPECT_EQ(h.call("md_list", args), "err:MD_GONE") << args;
  EXPECT_EQ(h.call("md_read", R"({"projectId":"p","taskId":"d","name":"a.md"})"), "err:MD_NOT_STARTED");
  EXPECT_EQ(h.call("md_read", R"({"projectId":"p","taskId":null})"),
            "err:invalid args `name` for command `md_read`: command md_read missing required key name");
}

}  // namespace
}  // namespace zenta::app

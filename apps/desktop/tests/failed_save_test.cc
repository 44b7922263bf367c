// Commands whose save fails on a real file system that is full, or
// read-only: each answers the error, and memory, the folders and branches on
// disk and the state a restart would load all stay as they were. The data
// folder is a small tmpfs of its own; mounting needs root (as in CI), and
// the tests are skipped with a message where it is not possible.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "apps/desktop/tests/task_harness.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testing_tasks::TaskHarness;

enum class Broken { full, read_only };

class FailedSaves : public TaskHarness, public ::testing::WithParamInterface<Broken> {
 protected:
  bool mounted = false;
  fs::path repo, plain;
  std::string pid, lead, helper, idea, link;

  void SetUp() override {
    TaskHarness::SetUp();
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
      GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (" << std::strerror(errno)
                   << "); these tests need root";
    mounted = true;
    repo = make_repo(tmp / "src" / "shop");
    plain = tmp / "src" / "notes";
    fs::create_directories(plain);
    pid = add_project(repo);
    lead = text_of(ok("create_task", input("Lead")), "id");
    helper = text_of(ok("create_task", input("Helper")), "id");
    idea = text_of(ok("create_task", input("Idea", R"(,"draft":true)")), "id");
    link = text_of(ok("link_create", R"({"from":")" + lead + R"(","to":")" + helper + R"("})").find("links")->items[0],
                   "id");
  }
  void TearDown() override {
    if (mounted) ::umount2(data.c_str(), MNT_DETACH);
    TaskHarness::TearDown();
  }

  std::string input(const std::string& prompt, const std::string& extra = "") {
    return R"({"input":{"project_id":")" + pid + R"(","prompt":)" + quoted(prompt) + R"(,"agent":"claude")" + extra +
           "}}";
  }

  void break_disk() {
    if (GetParam() == Broken::read_only) {
      ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=512k"), 0) << std::strerror(errno);
      return;
    }
    std::ofstream filler(data / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }

  // What lies on disk beside the state: the task folders, the branches and
  // worktrees of the repository, whether the plain folder became one, and
  // the data folder's files with their bytes.
  std::string disk() {
    std::string out;
    std::set<std::string> names;
    if (fs::exists(home / "zenta/shop"))
      for (const auto& e : fs::directory_iterator(home / "zenta/shop")) names.insert(e.path().filename().string());
    for (const auto& n : names) out += "folder " + n + "\n";
    fs::path list = tmp / "git.txt";
    testkit::run_sh("git -C '" + repo.string() + "' for-each-ref --format='%(refname)' refs/heads > '" +
                    list.string() + "'; git -C '" + repo.string() + "' worktree list --porcelain >> '" +
                    list.string() + "'");
    out += testkit::read_file(list);
    out += fs::exists(plain / ".git") ? "plain is a repository\n" : "plain is plain\n";
    for (const auto& e : fs::directory_iterator(data))
      if (e.path().filename() != "filler")
        out += "data " + e.path().filename().string() + " " + testkit::read_file(e.path()) + "\n";
    return out;
  }
};

TEST_P(FailedSaves, MemoryDiskAndTheStateAfterARestartAgree) {
  const std::string task = R"({"taskId":")";
  const std::pair<const char*, std::string> cases[] = {
      {"save_settings", R"({"settings":{"claude_usage":false,"ui_font":"Mono"}})"},
      {"create_task", input("Another", R"(,"draft":true)")},
      {"create_task", input("Another")},
      {"task_start", task + idea + R"(","existingBranch":false,"installDeps":false})"},
      {"task_rename", task + lead + R"(","title":"New name"})"},
      {"task_update_draft", task + idea + R"(","title":"T","prompt":"P","agent":"codex"})"},
      {"task_move", task + lead + R"(","columnId":"done"})"},
      {"task_stop_waiting", task + idea + R"("})"},
      {"delete_task", task + lead + R"("})"},
      {"board_set_columns", R"({"projectId":")" + pid + R"(","columns":[{"id":"todo","name":"A"}]})"},
      {"add_project", R"({"path":")" + make_repo(tmp / "src" / "other").string() + R"("})"},
      {"add_project", R"({"path":")" + plain.string() + R"(","mode":"init"})"},
      {"remove_project", R"({"projectId":")" + pid + R"("})"},
      {"link_create", R"({"from":")" + helper + R"(","to":")" + lead + R"("})"},
      {"link_remove", R"({"id":")" + link + R"("})"},
      {"links_pause", R"({"paused":true})"},
  };
  const AppState before = state();
  const std::string on_disk = disk();
  break_disk();
  take_events();
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(std::string(name) + " " + args);
    std::string r = call(name, args);
    EXPECT_TRUE(r.starts_with("err:")) << r;
    EXPECT_EQ(state(), before) << "memory";
    EXPECT_EQ(disk(), on_disk) << "disk";
    EXPECT_EQ(StateFile(data / "state.json").load(), before) << "a restart";
    EXPECT_TRUE(take_events().empty());
  }
  // Every task's folder is still there for it.
  for (const Task& t : before.tasks)
    if (!t.draft) {
      EXPECT_TRUE(fs::exists(fs::path(t.worktree) / "README.md")) << t.title;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, FailedSaves, ::testing::Values(Broken::full, Broken::read_only),
                         [](const auto& info) { return info.param == Broken::full ? "Full" : "ReadOnly"; });

}  // namespace
}  // namespace zenta::app

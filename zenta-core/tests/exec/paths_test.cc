/*
 * Checks how paths are joined, translated between a location and the host, and used to find the
 * home, data and task folders. Windows and WSL cases run without either system: a Location is just
 * a value, and the WSL lookups go to a fake found through PATH that logs its calls. The home
 * folder of a distribution is remembered for the life of the process, so the tests that look one
 * up use separate distribution names. The folder checks work on real temporary folders and git
 * repositories and compare the full user-facing message.
 */
#include "zenta-core/exec/paths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "tests/kit/kit.h"

namespace zenta {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;

// Used on the fake's log, where one call is one line, so this gives the number of calls made.
size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(JoinPath, Table) {
  struct Case {
    const char *base, *rel, *want;
  };
  // Slashes where the two parts meet shrink to exactly one, however many there were: "/a//" and
  // "//c/d" give "/a/c/d". The separator is added even when one side is empty, hence "/c" and
  // "/a/".
  const Case cases[] = {
      {"/a/b/", "/c", "/a/b/c"}, {"/a//", "//c/d", "/a/c/d"}, {"", "c", "/c"},
      {"/a", "", "/a/"},         {"a", "b", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.base, c.rel), c.want) << c.base << " + " << c.rel;
}

TEST(LocationPaths, JoinReaddressAndHostPath) {
  auto win = Location::windows("C:\\p");
  auto wsl = Location::wsl("Ubuntu", "/home/ana/p");
  auto local = Location::local("/p");
  EXPECT_EQ(join_location_path(win, "C:\\p", "sub"), "C:\\p\\sub");
  EXPECT_EQ(join_location_path(wsl, "/p/", "sub"), "/p//sub");  // neither part trimmed
  EXPECT_EQ(join_location_path(local, "/p", "sub"), "/p/sub");
  // The distribution name is kept and the path alone is replaced.
  EXPECT_EQ(location_with_path(wsl, "/w"), Location::wsl("Ubuntu", "/w"));
  EXPECT_EQ(location_with_path(win, "D:\\w"), Location::windows("D:\\w"));
  EXPECT_EQ(host_path(local, "rel/x"), "rel/x");
  EXPECT_EQ(host_path(win, "C:\\x"), "C:\\x");
  EXPECT_EQ(host_path(wsl, "/home/ana/x"), "\\\\wsl.localhost\\Ubuntu\\home\\ana\\x");
  // The path follows the distribution name as it stands, so the separator has to come from the
  // path's own leading slash.
  EXPECT_EQ(wsl_unc_path("Debian", "rel"), "\\\\wsl.localhost\\Debianrel");

  // Pairs chosen to collide in a careless key. The same "/p" appears under several kinds of
  // location, and the third and fourth would both read "a path=b path=c" if name and path were
  // simply written one after the other.
  const Location keyed[] = {Location::local("/p"), Location::windows("/p"), Location::wsl("a", "b path=c"),
                            Location::wsl("a path=b", "c"), Location::wsl("", "/p"), Location::wsl("a", "/p")};
  // A set drops duplicates, so its size matches the array when no two locations share a key.
  std::set<std::string> keys;
  for (const auto& l : keyed) keys.insert(location_text_key(l));
  EXPECT_EQ(keys.size(), std::size(keyed));
}

TEST(HomeDir, HomeOrThePasswdEntry) {
  {
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(*home_dir(), "/home/ana");
    // For a local folder the path inside the location and the path seen from the host are the
    // same; they differ for WSL.
    EXPECT_EQ(*data_dir(Location::local("/x")), (DataDir{"/home/ana/.zenta", "/home/ana/.zenta"}));
  }
  // Unset or empty: the passwd entry, never a shared folder such as /tmp.
  for (auto value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // An empty optional stands for the unset variable, the empty string for one that is set but
    // blank. Both must take the same fallback.
    ScopedEnv home("HOME", value);
    auto h = home_dir();
    ASSERT_TRUE(h.ok()) << h.error();  // the test user has a passwd entry
    EXPECT_NE(*h, "/tmp");
    EXPECT_FALSE(h->empty());
    EXPECT_EQ(data_dir(Location::local("/x"))->in_location, *h + "/.zenta");
  }
}

TEST(WindowsProfile, UserProfileOrAnError) {
  {
    ScopedEnv profile("USERPROFILE", "C:\\Users\\ana");
    EXPECT_EQ(*data_dir(Location::windows("C:\\p")), (DataDir{"C:\\Users\\ana\\.zenta", "C:\\Users\\ana\\.zenta"}));
  }
  // Unlike HOME, this variable has no fallback: unset and empty both end in an error.
  for (auto value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv profile("USERPROFILE", value);
    auto d = data_dir(Location::windows("C:\\p"));
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), "a pasta do usuário do Windows não foi encontrada (USERPROFILE não está definida)");
  }
}

// Puts the fake programs ahead of the real PATH and gives the test its own call log. The members
// are built in the order written, so dir must stay above log, which uses its path.
class WslPaths : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv path{"PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH")};
  ScopedEnv log{"FAKE_WSL_LOG", (dir / "wsl.log").string()};
  // The names the fake answers for. "Missing" and "Stopped" are left out on purpose, so calls to
  // them fail.
  ScopedEnv distros{"FAKE_WSL_DISTROS", "Ubuntu,Home1,Home2,Home3,Home4"};

  std::string calls() {
    std::error_code ec;
    // There is no log until the fake has run once, so a missing file means no calls.
    return std::filesystem::exists(dir / "wsl.log", ec) ? testkit::read_file(dir / "wsl.log") : "";
  }
};

TEST_F(WslPaths, HomeIsAskedOnceAndRemembered) {
  ScopedEnv home("FAKE_WSL_HOME", "/home/ana");
  // The location's path is empty because the home lookup depends on the distribution alone.
  auto d = data_dir(Location::wsl("Home1", ""));
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(*d, (DataDir{"/home/ana/.zenta", "\\\\wsl.localhost\\Home1\\home\\ana\\.zenta"}));
  ScopedEnv other("FAKE_WSL_HOME", "/home/bob");  // not noticed until a restart
  EXPECT_EQ(*wsl_home("Home1"), "/home/ana");
  // One line for two lookups: data_dir and wsl_home share the remembered answer.
  EXPECT_EQ(lines(calls()), 1u);
}

TEST_F(WslPaths, ConcurrentLookupsRunTheScriptOnce) {
  ScopedEnv home("FAKE_WSL_HOME", "/home/ana");
  std::string a, b;
  // Both threads may ask before any answer is known; the second must wait for the first one's
  // result and not start another script. The strings are read after the joins, so they need no
  // lock.
  std::thread t1([&] { a = *wsl_home("Home2"); });
  std::thread t2([&] { b = *wsl_home("Home2"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "/home/ana");
  EXPECT_EQ(b, "/home/ana");
  EXPECT_EQ(lines(calls()), 1u);
}

TEST_F(WslPaths, UnusableHomeIsAnErrorAndAskedAgain) {
  // A home has to be an absolute path, so a relative one is refused just like an empty one.
  for (const char* answer : {"", "relative/home"}) {
    ScopedEnv home("FAKE_WSL_HOME", answer);
    auto h = wsl_home("Home3");
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), "no home folder in Home3");
  }
  // Two lines for two failed lookups of one distribution: a failure is not remembered, so a later
  // try can succeed. Counted before the next call, which would add to the log.
  EXPECT_EQ(lines(calls()), 2u);
  auto gone = data_dir(Location::wsl("Missing", "/"));
  ASSERT_FALSE(gone.ok());
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(gone.error().rfind("wsl sh failed: There is no distribution", 0), 0u) << gone.error();
}

TEST_F(WslPaths, FolderChecks) {
  auto here = Location::wsl("Ubuntu", dir.path().string());
  auto gone = Location::wsl("Ubuntu", (dir / "gone").string());
  // The folder itself exists on this machine, so the answers below come from the distribution not
  // responding.
  auto stopped = Location::wsl("Stopped", dir.path().string());
  EXPECT_FALSE(folder_missing(here));
  EXPECT_TRUE(folder_reachable(here));
  EXPECT_TRUE(folder_missing(gone));
  EXPECT_FALSE(folder_reachable(gone));
  // A distribution that does not answer: not known to be gone, not reachable.
  EXPECT_FALSE(folder_missing(stopped));
  EXPECT_FALSE(folder_reachable(stopped));
  // This message suggests trying again, while the one for a missing folder tells the user to
  // delete the task.
  auto r = check_task_folder(stopped);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "não deu para acessar a pasta desta tarefa agora (" + dir.path().string() +
                           "). O WSL pode estar parado ou iniciando: tente de novo");
}

TEST(CheckTaskFolder, WithItsBranch) {
  TempDir dir;
  auto repo = dir / "repo";
  std::filesystem::create_directories(repo);
  // The name and email are passed on the command line so that commits work without any git
  // configuration. A failed ASSERT leaves this lambda alone, and the test carries on after it.
  auto git = [&](const std::string& args) {
    ASSERT_EQ(testkit::run_sh("cd '" + repo.string() + "' && git -c user.name=a -c user.email=b@c " + args +
                              " >/dev/null 2>&1"),
              0)
        << args;
  };
  // Naming the branch keeps the test independent of the machine's default branch setting.
  git("init -q -b main");
  auto unborn = check_task_folder_branch(Location::local(repo.string()));
  ASSERT_TRUE(unborn.ok()) << unborn.error();
  EXPECT_EQ(*unborn, std::nullopt);  // git cannot name it: no refusal either
  git("commit -q --allow-empty -m x");
  EXPECT_EQ(*check_task_folder_branch(Location::local(repo.string())), "main");
  // With no branch checked out the result is the literal text "HEAD", not an empty optional.
  git("checkout -q --detach");
  EXPECT_EQ(*check_task_folder_branch(Location::local(repo.string())), "HEAD");
  std::filesystem::create_directories(dir / "plain");
  EXPECT_EQ(check_task_folder_branch(Location::local((dir / "plain").string())).error(),
            "a pasta desta tarefa não é mais um repositório git (" + (dir / "plain").string() + ")");
  EXPECT_EQ(check_task_folder_branch(Location::local((dir / "gone").string())).error(),
            "a pasta desta tarefa não existe mais (" + (dir / "gone").string() + "). Apague a tarefa para tirá-la da lista");
}

TEST(CheckTaskFolder, ThreeMessages) {
  TempDir dir;
  auto repo = dir / "repo";
  std::filesystem::create_directories(repo);
  ASSERT_EQ(testkit::run_sh("git init -q '" + repo.string() + "'"), 0);
  EXPECT_TRUE(check_task_folder(Location::local(repo.string())).ok());

  // Replaced by a plain file: gone.
  testkit::write_file(dir / "file", "x");
  // The path exists but is not a folder, which gets the same answer as one that is gone.
  auto file = check_task_folder(Location::local((dir / "file").string()));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "a pasta desta tarefa não existe mais (" + (dir / "file").string() +
                              "). Apague a tarefa para tirá-la da lista");
  // A link to a folder counts as the folder.
  std::filesystem::create_directory_symlink(repo, dir / "link");
  EXPECT_TRUE(check_task_folder(Location::local((dir / "link").string())).ok());

  // Its .git removed: no longer a repository, and git's own words are dropped.
  std::filesystem::remove_all(repo / ".git");
  auto plain = check_task_folder(Location::local(repo.string()));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "a pasta desta tarefa não é mais um repositório git (" + repo.string() + ")");
}

}  // namespace
}  // namespace zenta

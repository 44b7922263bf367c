#include "zenta-core/tasks/pull_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fmt/format.h>

#include "zenta-core/azure/cli.h"
#include "zenta-core/azure/percent.h"
#include "zenta-core/tests/tasks/repos.h"
#include "zenta-core/util/quote.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::StandinCall;
using testkit::standin_answer;
using testkit::standin_calls;

// The value that follows `flag` in a recorded call, "<none>" without one.
std::string after(const StandinCall& c, std::string_view flag) {
  // Adding to i instead of subtracting from size() keeps an empty argument list from wrapping
  // round. A flag that stands last has no value and counts as absent.
  for (size_t i = 0; i + 1 < c.args.size(); i++)
    if (c.args[i] == flag) return c.args[i + 1];
  return "<none>";
}
// Every value from --description to the end.
std::vector<std::string> description(const StandinCall& c) {
  // Each line of the description is an argument of its own, so everything after the flag belongs
  // to it. This works only while --description is the last flag of the command.
  for (size_t i = 0; i < c.args.size(); i++)
    if (c.args[i] == "--description") return {c.args.begin() + static_cast<long>(i) + 1, c.args.end()};
  return {};
}

// Real repositories whose origin is a local bare repository; gh, az and
// xdg-open are the stand-ins, each recording into a folder of its own.
class PullRequests : public tasktest::Repos {
 protected:
  fs::path gh = tmp / "gh", az = tmp / "az", open_log = tmp / "open.log";
  // Held by pointer so that they can be set in SetUp, after the base has made its own. As members
  // of the derived class they go before the base's git_home and tmp.
  std::unique_ptr<testkit::ScopedEnv> path, gh_dir, az_dir, open_var;

  void SetUp() override {
    // The override replaces the base's SetUp. Without this call git_home would stay null and the
    // repositories would be made without the test's own git configuration.
    Repos::SetUp();
    fs::create_directories(gh);
    fs::create_directories(az);
    path = std::make_unique<testkit::ScopedEnv>("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
    gh_dir = std::make_unique<testkit::ScopedEnv>("FAKE_GH_DIR", gh.string());
    az_dir = std::make_unique<testkit::ScopedEnv>("FAKE_AZ_DIR", az.string());
    open_var = std::make_unique<testkit::ScopedEnv>("FAKE_OPEN_LOG", open_log.string());
  }

  // A repository with an origin (gittest::add_bare_origin).
  fs::path repo_with_origin(const fs::path& dir, std::string fetch_url = "") {
    make_repo(dir);
    // With a fetch_url the origin reads as that address, yet pushes still land in the local bare
    // repository beside dir: tmp/shop pushes to tmp/shop-origin.git.
    gittest::add_bare_origin(dir, std::move(fetch_url));
    return dir;
  }

  // Each call adds a line to work.txt, so there is always something to commit. The blank line
  // between subject and body is where git splits them. Git refuses an empty message without
  // --allow-empty-message, and one case needs an empty subject.
  void commit(const fs::path& dir, const std::string& subject, const std::string& body = "") {
    std::string msg = body.empty() ? sh_quote(subject) : sh_quote(subject + "\n\n" + body);
    sh("cd " + sh_quote(dir.string()) + " && echo x >> work.txt && git add -A && git commit -q --allow-empty-message -m " +
       msg);
  }

  // A function that returns a value cannot use ASSERT, so a failed creation is recorded and an
  // empty Task returned. The task comes back as a copy: changing it leaves the stored one alone.
  Task start(const Project& p, std::string prompt, std::optional<std::string> branch = {}) {
    auto t = create(p, input(std::move(prompt), std::move(branch)));
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() ? *t : Task{};
  }

  // Gives the commit the branch points to in the bare repository, or "" when it is not there. The
  // "|| true" is needed because out() expects the script to succeed.
  std::string pushed(const fs::path& bare, const std::string& branch) {
    return out("git -C " + sh_quote(bare.string()) + " rev-parse --verify -q " + sh_quote("refs/heads/" + branch) +
               " || true");
  }

  // The opener runs on its own: wait for it to log `n` openings.
  std::string opened(size_t n) {
    std::string text;
    // Polls up to 1000 times 10 ms, about ten seconds. When the openings never come, the text read
    // last is still returned, so the failed comparison shows what was logged.
    for (int i = 0; i < 1000; i++) {
      text = fs::exists(open_log) ? testkit::read_file(open_log) : "";
      size_t count = 0;
      // Each logged opening ends with a "--" line, so two openings hold the mark twice. Stepping
      // by 3, the length of the mark, moves on to the next one.
      for (size_t at = 0; (at = text.find("--\n", at)) != std::string::npos; at += 3) count++;
      if (count >= n) break;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  }

  void forget_calls() {
    // Emptying the folders drops scripted answers as well as recorded calls, so standin_answer has
    // to come after this.
    for (const fs::path& d : {gh, az}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
  }
};

// The origin carries a user name before the host, and the expected web address does not.
constexpr const char* kAzureOrigin = "https://org@dev.azure.com/org/proj/_git/shop";
constexpr const char* kWeb = "https://dev.azure.com/org/proj/_git/shop";

TEST_F(PullRequests, AzureCreatesFromOneCommit) {
  fs::path repo = repo_with_origin(tmp / "shop", kAzureOrigin);
  // p refers into state.projects, so adding another project while it is in use could leave it
  // dangling.
  const Project& p = add_git_project(repo);
  Task t = start(p, "Fix checkout");
  // With a single commit, its subject and body become the title and description, and the task's
  // own title "Fix checkout" is not used.
  commit(t.worktree, "Fix x", "Details");
  standin_answer(az, "repos-pr-create", R"({"pullRequestId":12,"status":"active","isDraft":false})");

  TaskPrRun run = task_pull_requests(p, t);
  ASSERT_TRUE(run.reply.ok()) << run.reply.error();
  EXPECT_EQ(*run.reply, std::string(kWeb) + "/pullrequest/12");
  EXPECT_EQ(run.az_answered, std::vector<std::string>{"local https://dev.azure.com/org"});
  // Comparing commits shows that the task's work arrived, not merely that a branch of that name
  // exists.
  EXPECT_EQ(pushed(tmp / "shop-origin.git", t.branch), out("git -C " + sh_quote(t.worktree) + " rev-parse HEAD"));

  auto calls = standin_calls(az);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cwd, home.string());  // the CLI runs in the home folder, not the repository
  // Organisation, project and repository are all passed explicitly and --detect is false, so az
  // need not work them out from a git folder. That is what lets it run in the home folder.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"repos", "pr", "create", "--organization", "https://dev.azure.com/org",
                                      "--project", "proj", "--repository", "shop", "--detect", "false", "--output",
                                      "json", "--query", "{pullRequestId:pullRequestId,status:status,isDraft:isDraft}",
                                      "--source-branch", t.branch, "--target-branch", "main", "--title", "Fix x",
                                      "--description", "Details"}));
  EXPECT_EQ(calls[0].env, (std::vector<std::string>{"AZURE_CORE_NO_COLOR=true", "AZURE_CORE_ONLY_SHOW_ERRORS=true",
                                                    "AZURE_EXTENSION_USE_DYNAMIC_INSTALL=no"}));
  EXPECT_TRUE(standin_calls(gh).empty());
}

TEST_F(PullRequests, AzureTitleAndDescription) {
  fs::path repo = repo_with_origin(tmp / "shop", kAzureOrigin);
  const Project& p = add_git_project(repo);
  std::vector<std::string> many_subjects, first_hundred;
  for (int i = 1; i <= 150; i++) many_subjects.push_back(fmt::format("change {:03}", i));
  // Of 150 commits only the oldest 100 are listed, in commit order: "change 001" to "change 100".
  for (int i = 0; i < 100; i++) first_hundred.push_back("* " + many_subjects[i]);
  struct Case {
    std::string prompt;  // the task's title
    std::vector<std::string> subjects;
    std::string title;  // "<branch>": the task's branch
    std::vector<std::string> description;
  } cases[] = {
      {"Two things", {"first", "second"}, "Two things", {"* first", "* second"}},
      {"Many things", many_subjects, "Many things", first_hundred},
      {"Nameless", {""}, "Nameless", {"* "}},  // one commit without a subject: as for several
      {"   ", {"first", "second"}, "<branch>", {"* first", "* second"}},
      {"-dash =@ at", {"a", "b"}, " -dash = @ at", {"* a", "* b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    // The index gives each case a prompt of its own ("task 0", "task 1"), and so its own branch
    // and worktree. The title is set on the copy afterwards, which keeps odd titles out of the
    // creation.
    Task t = start(p, "task " + std::to_string(&c - cases));
    t.title = c.prompt;
    for (const std::string& s : c.subjects) commit(t.worktree, s);
    forget_calls();
    standin_answer(az, "repos-pr-create", R"({"pullRequestId":1})");
    ASSERT_TRUE(task_pull_requests(p, t).reply.ok());
    auto calls = standin_calls(az);
    ASSERT_EQ(calls.size(), 1u);
    // A title of blanks falls back to the branch. "-dash =@ at" becomes " -dash = @ at": the
    // leading space keeps the value from looking like an option.
    EXPECT_EQ(after(calls[0], "--title"), c.title == "<branch>" ? t.branch : c.title);
    EXPECT_EQ(description(calls[0]), c.description);
  }
}

// What the Azure CLI answers decides between its pull request and the page
// that creates one; after a good push there is always an address.
TEST_F(PullRequests, AzureCreateOutcomes) {
  fs::path repo = repo_with_origin(tmp / "shop", kAzureOrigin);
  const Project& p = add_git_project(repo);
  Task t = start(p, "Fix checkout");
  commit(t.worktree, "Fix x");
  const std::string page = std::string(kWeb) + "/pullrequestcreate?sourceRef=" + percent_encode_query(t.branch) +
                           "&targetRef=main";
  const std::string exists = "ERROR: TF401179: An active pull request for the source and target branch already exists.";
  struct Case {
    const char* name;
    std::function<void()> answers;
    std::string reply;
    std::vector<std::string> subcommands;
  } cases[] = {
      {"created", [&] { standin_answer(az, "repos-pr-create", R"({"pullRequestId":12})"); },
       std::string(kWeb) + "/pullrequest/12", {"create"}},
      {"exists, then listed",
       [&] {
         standin_answer(az, "repos-pr-create", "", 1, exists);
         standin_answer(az, "repos-pr-list", R"([{"pullRequestId":30,"status":"active"}])");
       },
       std::string(kWeb) + "/pullrequest/30", {"create", "list"}},
      {"exists, list empty",
       [&] {
         // Without a listed request there is no number to build an address from, so the create
         // page is the answer.
         standin_answer(az, "repos-pr-create", "", 1, exists);
         standin_answer(az, "repos-pr-list", "[]");
       },
       page, {"create", "list"}},
      {"not signed in", [&] { standin_answer(az, "repos-pr-create", "", 1, "ERROR: Please run 'az login' to setup account."); },
       page, {"create"}},
      {"an answer that is no JSON", [&] { standin_answer(az, "repos-pr-create", "Created!"); }, page, {"create"}},
      {"no answer at all", [&] { testkit::standin_hang(az, "repos-pr-create"); }, page, {"create"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one task, so from the second on the push has nothing new to send and must
    // still count as good.
    forget_calls();
    c.answers();
    // The short second limit ends the case that hangs quickly, while the push keeps its normal
    // one.
    TaskPrRun run = task_pull_requests(p, t, PrLimits{kPushLimit, 300ms});
    ASSERT_TRUE(run.reply.ok()) << run.reply.error();
    EXPECT_EQ(*run.reply, c.reply);
    // Only an answer of the CLI itself ends its cool-down.
    EXPECT_EQ(run.az_answered.size(), c.reply == page ? 0u : 1u);
    auto calls = standin_calls(az);
    std::vector<std::string> subs;
    // The third word names the action: "repos pr create" gives "create".
    for (const StandinCall& call : calls) subs.push_back(call.args.at(2));
    EXPECT_EQ(subs, c.subcommands);
    // The list is asked for the same source and target and for active requests only, so a finished
    // or unrelated one is not returned.
    if (calls.size() == 2) {
      EXPECT_EQ(after(calls[1], "--query"), kAzPrListQuery);
      EXPECT_EQ(after(calls[1], "--source-branch"), t.branch);
      EXPECT_EQ(after(calls[1], "--target-branch"), "main");
      EXPECT_EQ(after(calls[1], "--status"), "active");
    }
  }
}

// The Azure CLI would read "@notes.txt" as the file notes.txt: the branch
// goes to it in its full form, and the create page keeps the plain name.
TEST_F(PullRequests, AzureBranchStartingWithAt) {
  fs::path repo = repo_with_origin(tmp / "shop", kAzureOrigin);
  const Project& p = add_git_project(repo);
  Task t = start(p, "Notes", "@notes.txt");
  ASSERT_EQ(t.branch, "@notes.txt");
  commit(t.worktree, "Fix x");
  // The file really exists in the home folder, where az runs, so a bare "@notes.txt" would name
  // something it could read.
  testkit::write_file(home / "notes.txt", "secret");
  standin_answer(az, "repos-pr-create", "", 1, "ERROR: TF401179: already exists");
  standin_answer(az, "repos-pr-list", "[]");
  TaskPrRun run = task_pull_requests(p, t);
  ASSERT_TRUE(run.reply.ok()) << run.reply.error();
  EXPECT_EQ(*run.reply, std::string(kWeb) + "/pullrequestcreate?sourceRef=%40notes.txt&targetRef=main");
  auto calls = standin_calls(az);
  ASSERT_EQ(calls.size(), 2u);
  for (const StandinCall& c : calls) EXPECT_EQ(after(c, "--source-branch"), "refs/heads/@notes.txt");
  EXPECT_NE(pushed(tmp / "shop-origin.git", "@notes.txt"), "");
}

// A server of its own: the push happens, the CLI is not asked, the answer is
// that server's create page.
TEST_F(PullRequests, OwnAzureServer) {
  fs::path repo = repo_with_origin(tmp / "shop", "https://tfs.corp.example/tfs/Coll/Proj/_git/shop");
  const Project& p = add_git_project(repo);
  Task t = start(p, "Fix checkout");
  commit(t.worktree, "Fix x");
  TaskPrRun run = task_pull_requests(p, t);
  ASSERT_TRUE(run.reply.ok()) << run.reply.error();
  EXPECT_EQ(*run.reply, "https://tfs.corp.example/tfs/Coll/Proj/_git/shop/pullrequestcreate?sourceRef=" +
                            percent_encode_query(t.branch) + "&targetRef=main");
  EXPECT_TRUE(standin_calls(az).empty());
  EXPECT_NE(pushed(tmp / "shop-origin.git", t.branch), "");
}

TEST_F(PullRequests, GitHub) {
  // This origin has no Azure address, so the request goes through gh.
  fs::path repo = repo_with_origin(tmp / "shop");
  const Project& p = add_git_project(repo);
  Task t = start(p, "Fix checkout");
  commit(t.worktree, "Fix x");
  standin_answer(gh, "pr-create", "\nCreating pull request for zenta/x into main\n\nhttps://github.com/o/shop/pull/5\n");
  TaskPrRun run = task_pull_requests(p, t);
  ASSERT_TRUE(run.reply.ok()) << run.reply.error();
  // For a single repository gh's output comes back whole, with only its end trimmed: the leading
  // newline stays.
  EXPECT_EQ(*run.reply, "\nCreating pull request for zenta/x into main\n\nhttps://github.com/o/shop/pull/5");
  EXPECT_TRUE(run.az_answered.empty());
  auto calls = standin_calls(gh);
  ASSERT_EQ(calls.size(), 1u);
  // gh takes the repository and the commits for --fill from its current folder, so it has to run
  // in the worktree.
  EXPECT_EQ(calls[0].cwd, t.worktree);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"pr", "create", "--fill", "--base", "main", "--head", t.branch}));
  EXPECT_TRUE(calls[0].env.empty());  // no environment of its own, unlike the status checks

  standin_answer(gh, "pr-create", "", 1, "could not create: no permission\n");
  EXPECT_EQ(task_pull_requests(p, t).reply.error(),
            "o push foi feito, mas não deu para abrir o PR com o gh: gh pr create --fill --base main --head " +
                t.branch + " failed: could not create: no permission");
}

TEST_F(PullRequests, RefusedBeforeAnyPush) {
  fs::path repo = repo_with_origin(tmp / "shop");
  Project& p = add_git_project(repo);
  Task t = start(p, "Fix checkout");
  commit(t.worktree, "Fix x");

  Task here = t;
  here.in_project = true;
  here.worktree = repo.string();
  EXPECT_EQ(task_pull_requests(p, here).reply.error(),
            "a pasta está na main, a branch principal: não há pull request para abrir");

  // Git would read a name with a leading dash as an option. The change is made to a copy, so the
  // stored project keeps main.
  Project odd = p;
  odd.base_branch = "--output=x";
  EXPECT_EQ(task_pull_requests(odd, t).reply.error(), "nome de branch inválido: --output=x");
  // Checked after both refusals: neither may have pushed the branch or called gh.
  EXPECT_EQ(pushed(tmp / "shop-origin.git", t.branch), "");
  EXPECT_TRUE(standin_calls(gh).empty());
}

// A push nobody answers is given up on, and nothing is asked of gh or az.
TEST_F(PullRequests, PushThatHangs) {
  fs::path repo = repo_with_origin(tmp / "shop", kAzureOrigin);
  const Project& p = add_git_project(repo);
  Task t = start(p, "Fix checkout");
  commit(t.worktree, "Fix x");
  // With exec the sleep takes the shell's place, so ending that process leaves no sleep behind.
  testkit::write_file(tmp / "ssh-hangs", "#!/bin/sh\nexec sleep 3600\n", 0755);
  // Only the push address changes. The fetch address stays Azure's, so an az call would be
  // recorded if the run went on after the push.
  sh("git -C " + sh_quote(repo.string()) + " config remote.origin.pushurl ssh://example.invalid/shop.git && git -C " +
     sh_quote(repo.string()) + " config core.sshCommand " + sh_quote((tmp / "ssh-hangs").string()));
  TaskPrRun run = task_pull_requests(p, t, PrLimits{300ms, 300ms});
  EXPECT_EQ(run.reply.error(), "git push -u origin " + t.branch + " did not answer in time");
  EXPECT_TRUE(standin_calls(az).empty());
}

// A folder without a repository of its own holding api, web and worker,
// each with its own origin.
class SubRepoPullRequests : public PullRequests {
 protected:
  fs::path top = tmp / "mono";
  Project project;
  Task task;

  void make(const std::vector<std::pair<std::string, std::string>>& repos) {
    project.id = "mono-id";
    project.name = "Mono";
    project.git = false;
    project.location = Location::local(top.string());
    for (const auto& [dir, fetch] : repos) {
      repo_with_origin(top / dir, fetch);
      project.repos.push_back(SubRepo{dir, "main"});
    }
    // input() takes the id of the first project in state, so the project has to be stored before
    // start().
    state.projects.push_back(project);
    task = start(project, "Cross change");
  }
  fs::path wt(const std::string& dir) { return fs::path(task.worktree) / dir; }
};

TEST_F(SubRepoPullRequests, OneLinePerRepositoryWithWork) {
  make({{"api", ""}, {"web", ""}, {"worker", ""}});
  commit(wt("api"), "a");
  commit(wt("worker"), "w");
  // The last number says which gh call the answer is for. web is skipped, so worker makes the
  // second call. Only the address is kept from this output, not the warning before it.
  standin_answer(gh, "pr-create", "warning: 1 uncommitted change\nhttps://github.com/o/api/pull/1\n", 0, "", 1);
  standin_answer(gh, "pr-create", "https://github.com/o/worker/pull/2 \n", 0, "", 2);
  TaskPrRun run = task_pull_requests(project, task);
  ASSERT_TRUE(run.reply.ok()) << run.reply.error();
  EXPECT_EQ(*run.reply, "api\thttps://github.com/o/api/pull/1\nworker\thttps://github.com/o/worker/pull/2");
  EXPECT_EQ(standin_calls(gh).size(), 2u);  // web has nothing of its own

  // Now each has its pull request: nothing is left to open.
  standin_answer(gh, "pr-create", "", 1, "a pull request for branch already exists", 3);
  // The calls were not cleared, so the second run's are the third and fourth. When every request
  // already exists the result is an error, not an empty reply.
  standin_answer(gh, "pr-create", "", 1, "a pull request for branch already exists", 4);
  EXPECT_EQ(task_pull_requests(project, task).reply.error(),
            "nenhum repositório tem commits novos desta tarefa para um pull request (os que têm já têm PR aberto)");
}

// A failure after a success names what was opened; an existing request is
// passed over; a create page reached before the failure opens in the browser.
TEST_F(SubRepoPullRequests, FailureAfterSuccess) {
  make({{"api", "https://tfs.corp.example/tfs/Coll/Proj/_git/api"}, {"web", ""}, {"worker", ""}});
  for (const char* d : {"api", "web", "worker"}) commit(wt(d), d);
  // api lies on an Azure server of its own and calls no tool, so web makes the first gh call and
  // worker the second.
  standin_answer(gh, "pr-create", "", 1, "a pull request for branch \"x\" into branch \"main\" already exists", 1);
  standin_answer(gh, "pr-create", "", 1, "boom", 2);
  TaskPrRun run = task_pull_requests(project, task);
  std::string api_page =
      "https://tfs.corp.example/tfs/Coll/Proj/_git/api/pullrequestcreate?sourceRef=" + percent_encode_query(task.branch) +
      "&targetRef=main";
  EXPECT_EQ(run.reply.error(), "Termine no navegador o PR de api. worker: o push foi feito, mas não deu para abrir o "
                               "PR com o gh: gh pr create --fill --base main --head " +
                                   task.branch + " failed: boom");
  EXPECT_EQ(opened(1), api_page + "\n--\n");

  // Each line is a name, a tab and an address. Create pages are opened and named as still to
  // finish, other addresses count as opened requests, and a line without a tab is ignored.
  std::vector<std::string> lines{"api\thttps://x/pr/1", "web\t" + api_page, "no tab here", "worker\thttps://x/pr/3"};
  EXPECT_EQ(pr_summary_prefix(lines), "PR aberto em api, worker. Termine no navegador o PR de web. ");
  EXPECT_EQ(opened(2), api_page + "\n--\n" + api_page + "\n--\n");
  EXPECT_EQ(pr_summary_prefix({}), "");
}

TEST_F(SubRepoPullRequests, ComparingFails) {
  make({{"api", ""}, {"web", ""}});
  commit(wt("api"), "a");
  commit(wt("web"), "w");
  standin_answer(gh, "pr-create", "https://github.com/o/api/pull/1");
  // Index 1 is web, as in the order given to make(). The project still says main, so the error
  // shows that the base branch comes from the task.
  task.repos[1].base_branch = "gone";
  auto r = task_pull_requests(project, task).reply;
  ASSERT_FALSE(r.ok());
  // Only the start is compared, because git's own wording follows. api was done first, so its
  // success leads the message.
  EXPECT_TRUE(r.error().starts_with("PR aberto em api. web: não deu para comparar com a branch gone (git rev-list "
                                    "--count gone..HEAD failed: "))
      << r.error();
}

}  // namespace
}  // namespace zenta

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/azure/cli.h"
#include "zenta-core/azure/percent.h"
#include "zenta-core/azure/remote.h"
#include "zenta-core/tests/git/sandbox.h"

namespace zenta {
namespace {

struct RemoteCase {
  const char* url;
  const char* web_url;  // nullptr: not on Azure DevOps
  const char* organization = "";  // "": a server of its own, no CLI coordinates
  const char* project = "";
  const char* repository = "";
};

TEST(AzureRemote, OriginAddresses) {
  const RemoteCase cases[] = {
      // The HTTPS and the short SSH form of one repository.
      {"https://org@dev.azure.com/org/proj/_git/repo", "https://dev.azure.com/org/proj/_git/repo",
       "https://dev.azure.com/org", "proj", "repo"},
      {"git@ssh.dev.azure.com:v3/org/proj/repo", "https://dev.azure.com/org/proj/_git/repo",
       "https://dev.azure.com/org", "proj", "repo"},
      {"ssh://git@ssh.dev.azure.com:22/v3/org/proj/repo", "https://dev.azure.com/org/proj/_git/repo",
       "https://dev.azure.com/org", "proj", "repo"},
      {"  https://dev.azure.com/org/proj/_git/repo//\n", "https://dev.azure.com/org/proj/_git/repo",
       "https://dev.azure.com/org", "proj", "repo"},
      {"HTTPS://Dev.Azure.COM/Org/Proj/_git/Repo", "https://dev.azure.com/Org/Proj/_git/Repo",
       "https://dev.azure.com/Org", "Proj", "Repo"},
      {"https://dev.azure.com/org/_git/repo", "https://dev.azure.com/org/repo/_git/repo", "https://dev.azure.com/org",
       "repo", "repo"},
      {"https://dev.azure.com/org/proj/_git/_optimized/repo", "https://dev.azure.com/org/proj/_git/repo",
       "https://dev.azure.com/org", "proj", "repo"},
      // A token in the address goes with the user information.
      {"https://user:s3cret@dev.azure.com/org/proj/_git/repo", "https://dev.azure.com/org/proj/_git/repo",
       "https://dev.azure.com/org", "proj", "repo"},
      // Percent-encoded names stay encoded in addresses and are decoded for the CLI.
      {"https://dev.azure.com/org/My%20Project/_git/My%20Repo", "https://dev.azure.com/org/My%20Project/_git/My%20Repo",
       "https://dev.azure.com/org", "My Project", "My Repo"},
      {"https://dev.azure.com/org/Projeto Ação/_git/app", "https://dev.azure.com/org/Projeto%20A%C3%A7%C3%A3o/_git/app",
       "https://dev.azure.com/org", "Projeto Ação", "app"},
      // The legacy domain.
      {"https://acme.visualstudio.com/DefaultCollection/_git/repo",
       "https://acme.visualstudio.com/DefaultCollection/repo/_git/repo", "https://acme.visualstudio.com", "repo",
       "repo"},
      {"https://acme.visualstudio.com/Proj/_git/repo", "https://acme.visualstudio.com/Proj/_git/repo",
       "https://acme.visualstudio.com", "Proj", "repo"},
      {"https://acme.visualstudio.com/_git/repo", "https://acme.visualstudio.com/repo/_git/repo",
       "https://acme.visualstudio.com", "repo", "repo"},
      {"acme@vs-ssh.visualstudio.com:v3/acme/Proj/repo", "https://dev.azure.com/acme/Proj/_git/repo",
       "https://dev.azure.com/acme", "Proj", "repo"},
      // A server of its own: pages, but nothing the CLI serves.
      {"https://tfs.corp.example/tfs/Coll/Proj/_git/shop", "https://tfs.corp.example/tfs/Coll/Proj/_git/shop"},
      {"http://tfs:8080/tfs/DefaultCollection/Proj/_git/App", "http://tfs:8080/tfs/DefaultCollection/Proj/_git/App"},
      // Not Azure DevOps.
      {"git@ssh.dev.azure.com:v3/org/proj/repo/extra", nullptr},
      {"git@ssh.dev.azure.com:v3/org//repo", nullptr},
      {"https://github.com/o/r.git", nullptr},
      {"git@github.com:o/r.git", nullptr},
      {"/srv/git/shop.git", nullptr},
      {"https://dev.azure.com/_git/repo", nullptr},
      {"https://dev.azure.com/org/proj/_git/", nullptr},
      {"ftp://dev.azure.com/org/proj/_git/repo", nullptr},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = azure_repo_of_url(c.url);
    if (!c.web_url) {
      EXPECT_FALSE(r.has_value()) << r->web_url;
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->web_url, c.web_url);
    if (!*c.organization) {
      EXPECT_FALSE(r->cli_target.has_value());
      continue;
    }
    ASSERT_TRUE(r->cli_target.has_value());
    EXPECT_EQ(*r->cli_target, (AzureCliTarget{c.organization, c.project, c.repository}));
  }
}

TEST(AzureRemote, ReadsTheFoldersOrigin) {
  testkit::TempDir t;
  gittest::make_repo(t / "shop");
  auto loc = gittest::local(t / "shop");
  EXPECT_FALSE(azure_remote(loc).has_value());  // no origin at all
  gittest::sh_in(t / "shop", "git remote add origin https://u:tok@dev.azure.com/org/proj/_git/shop && "
                             "git config remote.origin.pushurl /elsewhere.git");
  auto r = azure_remote(loc);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->web_url, "https://dev.azure.com/org/proj/_git/shop");
}

TEST(PercentCoding, Tables) {
  struct Case {
    std::string in, path, query;
  } enc[] = {
      {"feature/x y", "feature%2Fx%20y", "feature%2Fx%20y"},
      {"a b%20c", "a%20b%20c", "a%20b%2520c"},
      {"ação", "a%C3%A7%C3%A3o", "a%C3%A7%C3%A3o"},
      {"-._~%:$()+!", "-._~%:$()+!", "-._~%25%3A%24%28%29%2B%21"},
      {"@=&?#", "%40%3D%26%3F%23", "%40%3D%26%3F%23"},
  };
  for (const Case& c : enc) {
    EXPECT_EQ(percent_encode_path(c.in), c.path) << c.in;
    EXPECT_EQ(percent_encode_query(c.in), c.query) << c.in;
  }
  struct Dec {
    std::string in, out;
  } dec[] = {
      {"My%20Repo", "My Repo"},  {"%C3%A7a", "ça"},  {"%+F", "\x0f"},    {"100%", "100%"},
      {"a%2", "a%2"},            {"%4", "%4"},       {"%zz", "%zz"},     {"%%41", "%A"},
      {"%FF", "\xEF\xBF\xBD"},   {"%", "%"},         {"", ""},
  };
  for (const Dec& d : dec) EXPECT_EQ(percent_decode(d.in), d.out) << d.in;
}

TEST(AzValues, EscapedAsOneValue) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"-x", " -x"},
      {"a=@b", "a= @b"},
      {"=@=@", "= @= @"},
      {"a\tb\r\nc", "a b  c"},
      {"", " "},
      {"@notes.txt", " @notes.txt"},
      {"\n@x", " @x"},
      {"x\x7f", "x "},
      {"\xC2\x85 next line", "  next line"},  // U+0085
      {"ő é", "ő é"},                         // C5 91: a continuation byte in the C1 range stays
      {"bad \xFF", "bad \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_az_value(c.in), c.out) << c.in;

  EXPECT_EQ(az_branch_value("@notes.txt"), "refs/heads/@notes.txt");
  EXPECT_EQ(az_branch_value("-x"), "refs/heads/-x");
  EXPECT_EQ(az_branch_value("zenta/fix@home"), "zenta/fix@home");
}

const AzureRepo kRepo{"https://dev.azure.com/org/proj/_git/repo", AzureCliTarget{"https://dev.azure.com/org", "proj", "repo"}};

std::string shown(const Result<std::optional<PrInfo>>& r) {
  if (!r) return "err:" + r.error();
  if (!*r) return "none";
  return std::to_string((*r)->number) + " " + pr_state_name((*r)->state) + " " + (*r)->url + " " +
         std::to_string((*r)->checked_at);
}

TEST(AzurePrAnswers, PickedFromTheList) {
  const std::string base = kRepo.web_url + "/pullrequest/";
  struct Case {
    std::string answer, want;
  } cases[] = {
      {" []\n", "none"},
      {R"([{"pullRequestId":3,"status":"active","isDraft":false},{"pullRequestId":7,"status":"completed"}])",
       "7 merged " + base + "7 9"},
      {R"([{"pullRequestId":5,"status":"active"},{"pullRequestId":5,"status":"abandoned"}])", "5 closed " + base + "5 9"},
      {R"([{"pullRequestId":8,"isDraft":true,"status":"active"},{"pullRequestId":"9"},{"pullRequestId":2}])",
       "8 draft " + base + "8 9"},
      {R"([{"pullRequestId":4,"isDraft":"yes","status":"Completed"}])", "4 open " + base + "4 9"},
      {R"([{"pullRequestId":4294967297}])", "1 open " + base + "1 9"},
      // Ids that are no ids, and answers that are no lists.
      {R"([{"pullRequestId":1.5}])", "err:az: PR sem número"},
      {R"([{"pullRequestId":-1}])", "err:az: PR sem número"},
      {R"([{"pullRequestId":18446744073709551616}])", "err:az: PR sem número"},
      {R"([{"status":"active"}])", "err:az: PR sem número"},
      {R"([[1]])", "err:az: PR sem número"},
      {R"({"pullRequestId":1})", "err:az: resposta inesperada"},
      {"\"text\"", "err:az: resposta inesperada"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(pick_azure_pr(kRepo, c.answer, 9)), c.want) << c.answer;
  for (std::string broken : {std::string(R"([{"pullRequestId":4)"), std::string(300, '[') + std::string(300, ']'),
                             std::string("")}) {
    auto r = pick_azure_pr(kRepo, broken, 9);
    EXPECT_FALSE(r.ok()) << broken;
  }
}

TEST(AzurePrAnswers, OneObject) {
  auto v = json::parse(R"({"pullRequestId":12,"isDraft":true,"status":"active"})");
  ASSERT_TRUE(v.ok());
  auto pr = azure_pr_info(kRepo, *v, 0);
  ASSERT_TRUE(pr.ok());
  EXPECT_EQ(*pr, (PrInfo{12, PrState::draft, kRepo.web_url + "/pullrequest/12", 0}));
  auto list = json::parse(R"([{"pullRequestId":12}])");
  EXPECT_EQ(azure_pr_info(kRepo, *list, 0).error(), "az: PR sem número");
}

TEST(AzCli, FailuresThatNeedTheUser) {
  struct Case {
    const char* error;
    bool needs_user;
  } cases[] = {
      {"No such file or directory (os error 2)", true},
      {"az não instalado", true},
      {"az failed: Please run 'az login' to setup account.", true},
      {"az failed: ERROR: PLEASE RUN 'AZ LOGIN'", true},
      {"az failed: Before you can run Azure DevOps commands, you need to run the login command", true},
      {"az failed: env: 'az': No such file or directory", true},
      {"az failed: ERROR: 'repos' is misspelled or not recognized by the system.", true},
      {"az failed: The command requires the extension azure-devops.", true},
      {"az failed: TF401019: The Git repository with name or identifier shop does not exist", false},
      {"az did not answer in time", false},
      {"az: servidor próprio", false},
  };
  for (const Case& c : cases) EXPECT_EQ(az_needs_user(c.error), c.needs_user) << c.error;
}

TEST(AzCli, OwnServerAndCommandLine) {
  testkit::TempDir t;
  AzureRepo own{"https://tfs.corp.example/tfs/Coll/Proj/_git/shop", std::nullopt};
  EXPECT_EQ(run_az_pr(own, Location::local(t.path().string()), "list", {}).error(), "az: servidor próprio");

  testkit::ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
  testkit::ScopedEnv dir("FAKE_AZ_DIR", t.path().string());
  testkit::ScopedEnv home("HOME", (t / "home").string());
  std::filesystem::create_directories(t / "home");
  testkit::write_file(t / "repos-pr-list.out", "[]\n");
  auto r = run_az_pr(kRepo, Location::local((t / "elsewhere").string()), "list", {"--top", "50"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(testkit::read_file(t / "calls"),
            "call az\ncwd " + (t / "home").string() +
                "\narg repos\narg pr\narg list\narg --organization\narg https://dev.azure.com/org\narg --project\n"
                "arg proj\narg --repository\narg repo\narg --detect\narg false\narg --output\narg json\narg --top\n"
                "arg 50\nenv AZURE_CORE_NO_COLOR=true\nenv AZURE_CORE_ONLY_SHOW_ERRORS=true\n"
                "env AZURE_EXTENSION_USE_DYNAMIC_INSTALL=no\nend\n");

  // On Windows only an az.exe (or .cmd, .bat) on PATH counts.
  testkit::ScopedEnv bare("PATH", (t / "empty").string());
  EXPECT_EQ(run_az_pr(kRepo, Location::windows("C:\\work"), "list", {}).error(), "az não instalado");
}

}  // namespace
}  // namespace zenta

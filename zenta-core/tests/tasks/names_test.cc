#include "zenta-core/tasks/names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/state/state.h"

namespace zenta {
namespace {

using testkit::ScopedEnv;

TEST(TaskNames, Titles) {
  std::string sixty(60, 'x');
  struct Case {
    std::string prompt, title;
  } cases[] = {
      {"  \n  Fix the login page\nmore text", "Fix the login page"},
      {"", ""},
      {" \n\t \n", ""},
      {"first\r\nsecond", "first"},
      {sixty, sixty},
      {sixty + "y", sixty + "\u2026"},
      // The cut is right-trimmed before the mark.
      {std::string(59, 'x') + "  yyy", std::string(59, 'x') + "\u2026"},
      // Characters, not bytes: 61 two-byte letters are cut to 60.
      {[] {
         std::string s;
         for (int i = 0; i < 61; i++) s += "é";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 60; i++) s += "é";
         return s + "\u2026";
       }()},
      {"\u3000Ideographic space\u3000", "Ideographic space"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_prompt(c.prompt), c.title) << c.prompt;
}

TEST(TaskNames, Slugs) {
  std::string word40(40, 'a'), word39(39, 'a');
  struct Case {
    std::string text, slug, task;
  } cases[] = {
      {"Ação Rápida!", "acao-rapida", "acao-rapida"},
      {"Straße", "stra-e", "stra"},  // "e" is a stop word,
      {"日本語のテキスト", "tarefa", "tarefa"},
      {"", "tarefa", "tarefa"},
      {"--A--B--", "a-b", "b"},
      {"ÉCOLE Über", "ecole-uber", "ecole-uber"},
      // Upper-case letters whose lower case lands in the folding table.
      {"ŸES ÅNGSTRÖM", "yes-angstrom", "yes-angstrom"},
      // The Kelvin sign lower-cases to an ASCII k; İ to i and a combining dot.
      {"\u212Aelvin İz", "kelvin-i-z", "kelvin-i-z"},
      {"æther ðe øre þorn", "ther-e-re-orn", "ther-re-orn"},
      {"Fix the login page in the API", "fix-the-login-page-in-the-api", "fix-login-page-api"},
      {"de para a", "de-para-a", "de-para-a"},
      {word40, "tarefa", "tarefa"},
      {word39, word39, word39},
      // Whole words only: 19 + 1 + 20 = 40 fits, one more word does not.
      {std::string(19, 'a') + " " + std::string(20, 'b') + " c",
       std::string(19, 'a') + "-" + std::string(20, 'b'), std::string(19, 'a')},
      // Four words at most, even when a fifth would fit.
      {"one two three four five", "one-two-three-four-five", "one-two-three-four"},
      // The first word that would pass 32 bytes ends the join; later short words are not tried.
      {"alpha " + std::string(30, 'b') + " c d", "alpha-" + std::string(30, 'b') + "-c-d", "alpha"},
      // The first word is taken whole.
      {std::string(35, 'q') + " x", std::string(35, 'q') + "-x", std::string(35, 'q')},
      {"tab\tand\nnewline", "tab-and-newline", "tab-newline"},
      {"x" + std::string(45, '!') + "y", "x-y", "x-y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slugify(c.text), c.slug) << c.text;
    EXPECT_EQ(task_slug(c.text), c.task) << c.text;
  }
}

// Every code point, lower-cased by Python's full Unicode mapping and folded
// by the table, must give the same slug as ours: this pins the lower-casing
// to Unicode rather than to whatever the locale says.
TEST(TaskNames, SlugLowerCaseMatchesUnicode) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(
      popen("python3 -c \""
            "import sys\n"
            "fold={0xe0:'a',0xe1:'a',0xe2:'a',0xe3:'a',0xe4:'a',0xe5:'a',0xe7:'c',0xe8:'e',0xe9:'e',"
            "0xea:'e',0xeb:'e',0xec:'i',0xed:'i',0xee:'i',0xef:'i',0xf1:'n',0xf2:'o',0xf3:'o',0xf4:'o',"
            "0xf5:'o',0xf6:'o',0xf9:'u',0xfa:'u',0xfb:'u',0xfc:'u',0xfd:'y',0xff:'y'}\n"
            "for c in range(0x80,0x110000):\n"
            " if 0xd800<=c<0xe000: continue\n"
            " out=''\n"
            " for ch in chr(c).lower():\n"
            "  o=ord(ch)\n"
            "  out+=ch if (ch.isascii() and ch.isalnum()) else fold.get(o,'-')\n"
            " s='-'.join(w for w in out.split('-') if w)\n"
            " if s: print(c, s)\n"
            "\"",
            "r"),
      pclose);
  ASSERT_TRUE(p);
  std::map<unsigned, std::string> expected;
  char line[64];
  while (fgets(line, sizeof line, p.get())) {
    unsigned cp;
    char slug[32];
    ASSERT_EQ(sscanf(line, "%u %31s", &cp, slug), 2);
    expected[cp] = slug;
  }
  // À..Þ without × Æ Ð Ø Þ, the folded small letters, Ÿ, K, Å and İ.
  ASSERT_EQ(expected.size(), 57u);
  for (unsigned cp = 0x80; cp < 0x110000; cp++) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    char buf[4];
    int n = 0;
    if (cp < 0x800) {
      buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    auto it = expected.find(cp);
    std::string want = it == expected.end() ? "tarefa" : it->second;
    ASSERT_EQ(slugify(std::string_view(buf, n)), want) << "U+" << std::hex << cp;
  }
}

TEST(TaskNames, BranchPrefix) {
  EXPECT_EQ(strip_branch_prefix(" zenta/fix-login "), "fix-login");
  EXPECT_EQ(strip_branch_prefix("feature/x"), "feature/x");
  EXPECT_EQ(strip_branch_prefix("zenta/"), "");
  // Only one prefix goes, and the rest is not trimmed again.
  EXPECT_EQ(strip_branch_prefix("zenta/zenta/ x"), "zenta/ x");
}

TEST(TaskNames, ProjectSlugs) {
  auto project = [](std::string id, std::string name) {
    Project p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
  };
  std::vector<Project> both = {project("aaaaaaaa-1111", "Shop"), project("bbbbbbbb-2222", "shop!"),
                               project("cccc", "Other")};
  EXPECT_EQ(project_slug(both, both[0]), "shop-aaaaaa");
  EXPECT_EQ(project_slug(both, both[1]), "shop-bbbbbb");
  EXPECT_EQ(project_slug(both, both[2]), "other");
  std::vector<Project> alone = {project("aaaaaaaa-1111", "Shop")};
  EXPECT_EQ(project_slug(alone, alone[0]), "shop");
  // An id shorter than six characters is used whole.
  std::vector<Project> short_ids = {project("ab", "X"), project("cd", "x")};
  EXPECT_EQ(project_slug(short_ids, short_ids[0]), "x-ab");
}

TEST(TaskNames, TasksRoot) {
  struct Case {
    std::string home;
    char sep;
    std::string project, root;
  } cases[] = {
      {"/home/u", '/', "/srv/shop", "/home/u/zenta/shop"},
      // The home folder itself: both roots lie inside it, so "zenta" wins.
      {"/home/u", '/', "/home/u", "/home/u/zenta/shop"},
      {"/home/u", '/', "/home/u/", "/home/u/zenta/shop"},
      // The "zenta" root is the project folder (case and trailing '/' ignored).
      {"/home/u", '/', "/HOME/U/Zenta/Shop//", "/home/u/zenta-tasks/shop"},
      // Inside the project folder.
      {"/home/u", '/', "/home/u/zenta", "/home/u/zenta-tasks/shop"},
      // A sibling whose name merely starts the same is not a parent.
      {"/home/u", '/', "/home/u/zen", "/home/u/zenta/shop"},
      {"C:\\Users\\u", '\\', "C:\\Users\\U\\zenta", "C:\\Users\\u\\zenta-tasks\\shop"},
      {"/home/Ünal", '/', "/home/üNAL/zenta/shop", "/home/Ünal/zenta-tasks/shop"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tasks_root_under(c.home, c.sep, c.project, "shop"), c.root) << c.project;

  ScopedEnv home("HOME", "/home/tester");
  auto root = tasks_root(Location::local("/srv/app"), "app");
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(*root, "/home/tester/zenta/app");
}

TEST(TaskNames, Paths) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::string name;
  } cases[] = {
      {"/srv", "", "srv"},
      {"/srv/app/", "/srv", "app"},
      {"a//b", "a/", "b"},
      {"name", std::nullopt, "name"},
      {"C:\\work\\app", "C:\\work", "app"},
      {"/", std::nullopt, ""},
      {"\\\\", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
  }
  EXPECT_EQ(project_folder_name("C:\\", "shop"), "shop");
  EXPECT_EQ(project_folder_name("/", "shop"), "shop");
  EXPECT_EQ(project_folder_name("/srv/My App", "shop"), "My App");
}

TEST(TaskNames, GenericWordFollowsLanguage) {
  EXPECT_EQ(generic_task_word(false), "tarefa");
  EXPECT_EQ(generic_task_word(true), "task");
}

TEST(TaskNames, SplitDashesKeepsTheNonEmptyWords) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_dashes("corrigir-login"), (V{"corrigir", "login"}));
  EXPECT_EQ(split_dashes("-a--b-"), (V{"a", "b"}));
  EXPECT_EQ(split_dashes(""), V{});
}

TEST(TaskNames, NormalisedPathsIgnoreCaseSeparatorsAndTrailingOnes) {
  EXPECT_EQ(normalise_path("C:\\Src\\App\\"), "c:/src/app");
  EXPECT_EQ(normalise_path("/srv/Ação//"), "/srv/ação");
  EXPECT_EQ(normalise_path("/"), "");
}

}  // namespace
}  // namespace zenta

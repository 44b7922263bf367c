/*
 * Checks the text side of git changes without running git: numstat and status output become a list
 * of files, long diffs are cut, entries are written as JSON, and branch names are tested before
 * use. Inputs are literals, so each row shows one rule of the format. Limits count bytes, not
 * characters, which matters for names and diffs outside ASCII.
 */
#include "zenta-core/git/diff_text.h"

#include <gtest/gtest.h>

#include "zenta-core/git/refs.h"

namespace zenta {
namespace {

FileChange changed(std::string path, std::optional<uint32_t> a, std::optional<uint32_t> r,
                   std::string kind = "changed") {
  return FileChange{std::move(path), a, r, std::move(kind), std::nullopt};
}

// The braces are replaced by what stands right of the arrow. When that is empty, as in "src/{old
// => }/a.rs", the two slashes left over become one.
TEST(RenameTarget, Forms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"src/{ => sub}/a.rs", "src/sub/a.rs"},
      {"src/{old => }/a.rs", "src/a.rs"},
      {"{a => b}/x.txt", "b/x.txt"},
      {"old.txt => new.txt", "new.txt"},
      {"\"quoted name.txt\"", "quoted name.txt"},
      {"\"a\\tb\"", "a\\tb"},  // escapes inside quotes stay
      {"a{b}c", "a{b}c"},
      {"}x{ => y", "y"},  // braces in the wrong order: plain arrow rule
      {"plain/path.txt", "plain/path.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(rename_target(c.in), c.out) << c.in;
}

TEST(ParseNumstat, Lines) {
  // Two dashes mean a binary file; a single dash, an empty field or a number too large only leaves
  // that count unset.
  std::string numstat =
      "-\t-\tassets/logo.png\n"
      "12\t0\tsrc/{old => new}/main.rs\r\n"
      "3\t4\n"                      // two fields: skipped
      "1\t2\tname\twith tab\n"      // the path keeps further tabs
      "+5\t4294967296\tbig.txt\n"   // "+5" reads, one past u32 max does not
      "5\t-\tx\n"
      "\t7\tempty-added\n";
  std::string status =
      " M src/main.rs\n"
      "A  added.txt\n"
      "?? notes/todo.md\n"
      "??\n"
      "?? \"caf\xC3\xA9 menu.txt\"\n";
  std::vector<FileChange> want = {
      changed("assets/logo.png", std::nullopt, std::nullopt, "binary"),
      changed("src/new/main.rs", 12, 0),
      changed("name\twith tab", 1, 2),
      changed("big.txt", 5, std::nullopt),
      changed("x", 5, std::nullopt),
      changed("empty-added", std::nullopt, 7),
      changed("notes/todo.md", std::nullopt, std::nullopt, "new"),
      changed("caf\xC3\xA9 menu.txt", std::nullopt, std::nullopt, "new"),
  };
  EXPECT_EQ(parse_numstat(numstat, status), want);
  EXPECT_TRUE(parse_numstat("", "").empty());
}

TEST(SplitGitLines, Endings) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_git_lines("a\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(split_git_lines("a\r\nb"), (V{"a", "b"}));
  EXPECT_EQ(split_git_lines("a\r"), (V{"a\r"}));  // only a CR before a LF goes
  // A line feed ends a line and does not open another, so two of them make two empty lines and not
  // three.
  EXPECT_EQ(split_git_lines("\n\n"), (V{"", ""}));
  EXPECT_EQ(split_git_lines(""), V{});
}

TEST(CutDiff, Limit) {
  // A text of exactly the limit is left alone; one byte more brings the cut and the notice.
  std::string exact(DIFF_LIMIT, 'a');
  cut_diff(exact);
  EXPECT_EQ(exact.size(), DIFF_LIMIT);

  std::string over(DIFF_LIMIT + 1, 'a');
  cut_diff(over);
  EXPECT_EQ(over, std::string(DIFF_LIMIT, 'a') + std::string(DIFF_CUT_NOTICE));
  EXPECT_EQ(DIFF_CUT_NOTICE.size(), 53u);

  // A three-byte character that crosses the limit is dropped whole.
  std::string wide(DIFF_LIMIT - 1, 'a');
  // The character takes bytes DIFF_LIMIT - 1 to DIFF_LIMIT + 1, counted from zero, so a cut at the
  // limit would keep one byte of three and leave broken UTF-8.
  wide += "\u2026tail";
  cut_diff(wide);
  EXPECT_EQ(wide, std::string(DIFF_LIMIT - 1, 'a') + std::string(DIFF_CUT_NOTICE));
}

TEST(FileChangeJson, Keys) {
  std::string out;
  json::Writer w(out);
  write_file_change(w, changed("a \"b\".png", std::nullopt, std::nullopt, "binary"));
  // Missing counts are written as null, but the repo key is left out when it is unset.
  EXPECT_EQ(out, R"({"path":"a \"b\".png","added":null,"removed":null,"kind":"binary"})");
  out.clear();
  FileChange c = changed("ação.txt", 3, 0);
  c.repo = "api";
  json::Writer w2(out);
  write_file_change(w2, c);
  EXPECT_EQ(out, R"({"path":"ação.txt","added":3,"removed":0,"kind":"changed","repo":"api"})");
}

TEST(RefGuard, RefusesOptionsAndControls) {
  // Slashes, dots, inner dashes and letters outside ASCII are fine, and so is the empty name: only
  // a leading dash and control characters are refused.
  for (const char* ok : {"main", "feature/x", "zenta/ação", "v1.0", "HEAD", "a-b", ""})
    EXPECT_TRUE(check_ref(ok).ok()) << ok;
  EXPECT_EQ(check_ref("--output=/tmp/x").error(), "nome de branch inválido: --output=/tmp/x");
  EXPECT_EQ(check_ref("-b").error(), "nome de branch inválido: -b");
  // The line feed is shown as "?", so the message stays on one line.
  EXPECT_EQ(check_ref("main\nx").error(), "nome de branch inválido: main?x");
  // The length is given because the literal holds a NUL; without it the view would end at "ma" and
  // pass.
  EXPECT_FALSE(ref_text_ok(std::string_view("ma\0in", 5)));
  EXPECT_FALSE(ref_text_ok("tab\there"));
  EXPECT_FALSE(ref_text_ok("del\x7f"));
}

}  // namespace
}  // namespace zenta

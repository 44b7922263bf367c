/*
 * Tests how a file git does not track yet is shown as a diff. new_file_components checks and
 * splits the relative path, and new_file_diff turns what lies at that path into diff text: added
 * lines, a binary note, or the bare header for things that are not regular files. The tests build
 * real files, links and a pipe in a temporary folder and compare the replies, mostly byte for
 * byte.
 */
#include "zenta-core/git/new_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"
#include "zenta-core/git/diff_text.h"

namespace zenta {
namespace {

using testkit::TempDir;
using testkit::write_file;

// The start shared by all successful replies. The name goes in as given: "a/./b" yields "diff
// --git a/a/./b b/a/./b", not a tidied path.
std::string header(std::string_view name) {
  return "diff --git a/" + std::string(name) + " b/" + std::string(name) + "\nnew file\n";
}

TEST(NewFilePath, Components) {
  using V = std::vector<std::string>;
  // Any ".." is refused, even where the path would stay inside the folder, as in "a/../b". A "."
  // is refused only at the start; further in it is dropped, as the later checks show.
  for (const char* bad : {"../x", "/etc/hosts", "./x", ".", "a/../b", "a/..", "..", "a/b/../../c"}) {
    auto r = new_file_components(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "arquivo inválido");
  }
  // The explicit length keeps the zero byte in the view; a plain literal would end at "a" and
  // pass.
  EXPECT_FALSE(new_file_components(std::string_view("a\0b", 3)).ok());
  EXPECT_EQ(*new_file_components("a/./b"), (V{"a", "b"}));
  EXPECT_EQ(*new_file_components("a//b/"), (V{"a", "b"}));
  EXPECT_EQ(*new_file_components(""), V{});
  EXPECT_EQ(*new_file_components(".hidden/x"), (V{".hidden", "x"}));
}

TEST(NewFileDiff, Replies) {
  TempDir dir;
  std::string f = dir.path().string();
  // Covers two line endings at once: the "\r" before a newline is dropped, and the last line gets
  // a newline although the file has none.
  write_file(dir / "a/b", "one\r\ntwo\nthree");
  write_file(dir / "empty.txt", "");
  write_file(dir / "ação.txt", "olá\n");
  write_file(dir / "bin.dat", std::string("ab\0cd", 5));
  // 0xFF is never valid UTF-8, so the reply holds the replacement character U+FFFD, the bytes EF
  // BF BD, in its place.
  write_file(dir / "bad.txt", "x\xFFy\n");
  ::symlink((dir / "a/b").c_str(), (dir / "link").c_str());
  ::symlink((dir / "a").c_str(), (dir / "dirlink").c_str());

  // `path` is what is read below the folder and `name` is what is printed. They differ in the
  // "api/" row.
  struct Case {
    const char* path;
    const char* name;
    std::string want;
  } cases[] = {
      {"a/./b", "a/./b", header("a/./b") + "--- /dev/null\n+++ b/a/./b\n+one\n+two\n+three\n"},
      {"empty.txt", "empty.txt", header("empty.txt") + "--- /dev/null\n+++ b/empty.txt\n"},
      {"ação.txt", "api/ação.txt", header("api/ação.txt") + "--- /dev/null\n+++ b/api/ação.txt\n+olá\n"},
      {"bin.dat", "bin.dat", header("bin.dat") + "Binary file\n"},
      {"bad.txt", "bad.txt", header("bad.txt") + "--- /dev/null\n+++ b/bad.txt\n+x\xEF\xBF\xBDy\n"},
      {"link", "link", header("link")},            // a link to a file
      {"dirlink", "dirlink", header("dirlink")},   // a link to a folder
      {"dirlink/b", "dirlink/b", header("dirlink/b")},  // a link on the way is not followed
      {"a", "a", header("a")},                     // a folder
      {"", "", header("")},                        // the folder itself
  };
  for (const auto& c : cases) {
    auto r = new_file_diff(f, c.path, c.name);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.path;
  }

  auto missing = new_file_diff(f, "nope.txt", "nope.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // empty.txt is a regular file, so nothing can lie below it and the system's error comes back.
  // The "dirlink/b" row above, by contrast, succeeds with a bare header.
  auto through_file = new_file_diff(f, "empty.txt/x", "empty.txt/x");
  ASSERT_FALSE(through_file.ok());
  EXPECT_EQ(through_file.error(), "Not a directory (os error 20)");
  EXPECT_EQ(new_file_diff(f, "../x", "../x").error(), "arquivo inválido");
}

TEST(NewFileDiff, PipeGivesHeaderWithoutBlocking) {
  TempDir dir;
  // Opening a pipe for reading normally waits for a writer. None exists here, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  auto r = new_file_diff(dir.path().string(), "fifo", "fifo");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, header("fifo"));
}

TEST(NewFileDiff, LongFiles) {
  TempDir dir;
  // 500000 bytes of text: cut at the limit with the notice.
  std::string text;
  while (text.size() < 500000) text += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuv\n";
  write_file(dir / "long.txt", text);
  auto r = new_file_diff(dir.path().string(), "long.txt", "long.txt");
  ASSERT_TRUE(r.ok());
  // The exact size shows that the header counts towards DIFF_LIMIT and only the notice is added on
  // top.
  EXPECT_EQ(r->size(), DIFF_LIMIT + DIFF_CUT_NOTICE.size());
  EXPECT_TRUE(r->ends_with(DIFF_CUT_NOTICE));

  // A zero byte only after the first DIFF_LIMIT + 1 bytes is not seen.
  std::string late(DIFF_LIMIT + 1, 'x');
  late += '\0';
  write_file(dir / "late.bin", late);
  r = new_file_diff(dir.path().string(), "late.bin", "late.bin");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->ends_with(DIFF_CUT_NOTICE));
  EXPECT_EQ(r->find("Binary file"), std::string::npos);

  // The zero byte sits at index DIFF_LIMIT, the last of the first DIFF_LIMIT + 1 bytes, so it is
  // still seen. One position later, as in late.bin, it is not.
  std::string early(DIFF_LIMIT, 'x');
  early += '\0';
  write_file(dir / "early.bin", early);
  r = new_file_diff(dir.path().string(), "early.bin", "early.bin");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, header("early.bin") + "Binary file\n");
}

}  // namespace
}  // namespace zenta

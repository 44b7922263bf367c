#include "zenta-core/util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"

namespace zenta {
namespace {

using testkit::TempDir;

TEST(AtomicWrite, ReplacesWholeFileWithFinalMode) {
  TempDir dir;
  auto target = dir / "a.json";
  testkit::write_file(target, "old content that is longer");
  ASSERT_TRUE(atomic_write(target, "new", 0600).ok());
  EXPECT_EQ(testkit::read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, MissingFolderReportsOsErrorAndKeepsNothing) {
  TempDir dir;
  auto st = atomic_write(dir / "no" / "such" / "f", "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST(AtomicWriteAt, ReplacesThroughAHiddenFileItRemovesOnFailure) {
  TempDir dir;
  int d = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(d, 0);
  testkit::write_file(dir / "n.md", "old content that is longer");
  auto w = atomic_write_at(d, "n.md", "new", 0604, true);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->st_size, 3);
  EXPECT_EQ(w->st_mode & 0777, 0604u);  // exactly, whatever the file-creation mask
  EXPECT_EQ(testkit::read_file(dir / "n.md"), "new");

  // The rename fails (a folder has the name): the temporary file goes too.
  std::filesystem::create_directories(dir / "sub" / "x");
  auto bad = atomic_write_at(d, "sub", "text", 0644);
  ::close(d);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Is a directory (os error 21)");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"n.md", "sub"}));
}

TEST(ReadFile, MissingFile) {
  TempDir dir;
  auto r = read_file(dir / "missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(WriteAll, WritesEverythingOrReportsTheOsError) {
  TempDir dir;
  auto path = dir / "w";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string big(300000, 'x');
  EXPECT_TRUE(write_all(fd, big).ok());
  ::close(fd);
  EXPECT_EQ(testkit::read_file(path), big);

  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto st = write_all(fd, "x");
  ::close(fd);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace zenta

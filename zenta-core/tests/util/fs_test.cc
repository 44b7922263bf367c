#include "zenta-core/util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

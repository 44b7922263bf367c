#include "zenta-core/util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <map>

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

// A link or a stale file at the temporary name: the link is never followed
// (the file it points to keeps its bytes), a stale regular file is replaced.
TEST(AtomicWrite, TemporaryNameIsCreatedExclusively) {
  TempDir dir;
  auto outside = dir / "outside";
  testkit::write_file(outside, "keep");
  std::filesystem::create_symlink(outside, dir / "a.json.tmp");
  EXPECT_FALSE(atomic_write(dir / "a.json", "new").ok());
  EXPECT_EQ(testkit::read_file(outside), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.json"));

  testkit::write_file(dir / "b.json.tmp", "half written");
  ASSERT_TRUE(atomic_write(dir / "b.json", "new").ok());
  EXPECT_EQ(testkit::read_file(dir / "b.json"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.json.tmp"));
}

// The folder of hostile entries the descriptor-relative helpers are for.
class HostileFolder : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path outside = dir / "outside";
  UniqueFd fd;

  void SetUp() override {
    testkit::write_file(outside / "secret", "outside bytes");
    auto in = dir / "in";
    testkit::write_file(in / "plain", "hello");
    testkit::write_file(in / "big", std::string(100, 'x'));
    std::filesystem::create_directories(in / "folder");
    std::filesystem::create_symlink(outside / "secret", in / "link");
    std::filesystem::create_symlink(outside, in / "folder-link");
    std::filesystem::create_symlink("/dev/zero", in / "zero");
    ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);
    fd = UniqueFd(::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
  }
};

TEST_F(HostileFolder, OnlyRegularFilesAreReadAndNeverPastTheLimit) {
  struct Case {
    const char* name;
    FileKind kind;
    std::string bytes;
    bool whole;
  };
  const Case cases[] = {
      {"plain", FileKind::regular, "hello", true},
      {"big", FileKind::regular, std::string(10, 'x'), false},
      {"folder", FileKind::folder, "", true},
      {"link", FileKind::other, "", true},
      {"folder-link", FileKind::other, "", true},
      {"zero", FileKind::other, "", true},
      {"fifo", FileKind::other, "", true},  // would block a plain open
      {"missing", FileKind::missing, "", true},
  };
  for (const Case& c : cases) {
    auto r = read_regular_at(fd.get(), c.name, 10);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << c.name;
    EXPECT_EQ(r->bytes, c.bytes) << c.name;
    EXPECT_EQ(r->whole, c.whole) << c.name;
    EXPECT_EQ(kind_at(fd.get(), c.name), c.kind) << c.name;
  }
  EXPECT_TRUE(read_regular_at(fd.get(), "plain", 5)->whole) << "exactly the limit is whole";
}

TEST_F(HostileFolder, FoldersAreOpenedAndMadeWithoutFollowingLinks) {
  EXPECT_TRUE(open_folder_at(fd.get(), "folder").ok());
  EXPECT_FALSE(open_folder_at(fd.get(), "folder-link", true).ok());
  EXPECT_FALSE(open_folder_at(fd.get(), "plain", true).ok());
  EXPECT_FALSE(open_folder_at(fd.get(), "..").ok());
  EXPECT_FALSE(open_folder_at(fd.get(), "folder/..").ok());
  EXPECT_FALSE(open_folder_at(fd.get(), "new").ok());
  auto made = open_folder_at(fd.get(), "new", true);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(atomic_write_at(made->get(), "f", "x", 0644).ok());
  EXPECT_EQ(testkit::read_file(dir / "in/new/f"), "x");

  // The last names of a path are taken as they are; those above them are the
  // user's own layout and followed.
  std::filesystem::create_symlink(dir / "in", dir / "via");
  EXPECT_TRUE(open_folder_tail(dir / "via/folder", 1).ok());
  EXPECT_FALSE(open_folder_tail(dir / "in/folder-link", 1).ok());
  EXPECT_FALSE(open_folder_tail(dir / "via/folder", 2).ok());
  EXPECT_TRUE(open_folder_tail(dir / "in/made/deeper", 2, true).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "in/made/deeper"));
  EXPECT_FALSE(open_folder_tail(dir / "in/folder-link/deeper", 2, true).ok());
  EXPECT_FALSE(std::filesystem::exists(outside / "deeper"));
}

TEST_F(HostileFolder, ListsKindsAndRemovesOnlyRegularFiles) {
  auto entries = list_folder(fd.get());
  ASSERT_TRUE(entries.ok());
  std::map<std::string, FileKind> kinds;
  for (const FolderEntry& e : *entries) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, FileKind>{{"big", FileKind::regular},
                                                    {"fifo", FileKind::other},
                                                    {"folder", FileKind::folder},
                                                    {"folder-link", FileKind::other},
                                                    {"link", FileKind::other},
                                                    {"plain", FileKind::regular},
                                                    {"zero", FileKind::other}}));
  EXPECT_EQ(list_folder(fd.get())->size(), 7u) << "a second listing starts from the top";
  for (const auto& [name, kind] : kinds) EXPECT_EQ(remove_regular_at(fd.get(), name), kind == FileKind::regular);
  EXPECT_EQ(list_folder(fd.get())->size(), 5u);
  EXPECT_EQ(testkit::read_file(outside / "secret"), "outside bytes");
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

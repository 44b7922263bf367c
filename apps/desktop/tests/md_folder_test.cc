/*
 * Tests the steps around a note that leave its text alone: finding the folder for a project or
 * task, judging a file name, listing the notes, building the displayed path and turning a file
 * time into a stamp. Failures are compared by their MD_ codes. The lookup, name, path and stamp
 * tests work on values in memory, while the scan tests need real entries in temporary folders.
 */
#include "apps/desktop/md/folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

Task task(std::string id, std::string project, std::string worktree, bool draft = false) {
  Task t;
  t.id = std::move(id);
  t.project_id = std::move(project);
  t.worktree = std::move(worktree);
  if (draft) t.draft = Draft{};
  return t;
}

Project project(std::string id, Location loc) {
  Project p;
  p.id = std::move(id);
  p.location = std::move(loc);
  return p;
}

TEST(MdFolder, FindsTheProjectOrTaskFolder) {
  AppState s;
  s.projects.push_back(project("p1", Location::local("/srv/site")));
  s.projects.push_back(project("p2", Location::windows("D:\\work")));
  s.projects.push_back(project("w", Location::wsl("Ubuntu", "/home/u/app")));
  s.tasks.push_back(task("t1", "p1", "/home/u/zenta/t1"));
  s.tasks.push_back(task("draft", "p1", "", true));
  s.tasks.push_back(task("tw", "w", "/home/u/zenta/tw"));

  struct Case {
    const char* project;
    std::optional<std::string> task;
    const char* host;  // or the error
    const char* dir;
    LocationKind kind;
  } cases[] = {
      {"p1", std::nullopt, "/srv/site", "/srv/site", LocationKind::local},
      {"p1", "t1", "/home/u/zenta/t1", "/home/u/zenta/t1", LocationKind::local},
      // Found by id alone; the given project supplies the location.
      {"p2", "t1", "/home/u/zenta/t1", "/home/u/zenta/t1", LocationKind::windows},
      {"w", "tw", "\\\\wsl.localhost\\Ubuntu\\home\\u\\zenta\\tw", "/home/u/zenta/tw", LocationKind::wsl},
      {"nope", "t1", "MD_GONE", "", {}},
      {"p1", "nope", "MD_GONE", "", {}},
      {"p1", "draft", "MD_NOT_STARTED", "", {}},
  };
  for (const auto& c : cases) {
    auto r = md_folder(s, c.project, c.task);
    SCOPED_TRACE(std::string(c.project) + " " + c.task.value_or("-"));
    // Error rows carry fillers for dir and kind, so the loop has to move on before it compares
    // them.
    if (std::string_view(c.host).starts_with("MD_")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.host);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    // host is the path this process opens, dir the path inside the location. They differ in the
    // WSL row, where the folder is reached through a share.
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->dir, c.dir);
    EXPECT_EQ(r->location.kind, c.kind);
  }
}

TEST(MdCheckName, TheRule) {
  // 117 letters and the three bytes of .md make exactly 120, so one more letter is over the limit.
  const std::string a117(117, 'a');
  std::string e58;  // 58 two-byte letters: 116 bytes
  // The letter takes two bytes, so 116 plus a.md is 120 and passes, while 116 plus é.md is 121 and
  // fails. Both names have 62 characters, which shows that bytes are counted.
  for (int i = 0; i < 58; i++) e58 += "é";
  const std::optional<std::string> refused;
  struct Case {
    std::string name;
    std::optional<std::string> want;  // the trimmed name; none: "MD_NAME"
  } cases[] = {
      {" Plan.MD ", "Plan.MD"},
      {"a.Md", "a.Md"},
      {"\t\u00A0\u3000notas.md\u2029\u0085", "notas.md"},
      {"notes .md", "notes .md"},
      {"İ.MD", "İ.MD"},
      // 120 bytes pass, 121 do not; bytes are counted after trimming.
      {a117 + ".md", a117 + ".md"},
      {"  " + a117 + ".md\u3000", a117 + ".md"},
      {a117 + "a.md", refused},
      {e58 + "a.md", e58 + "a.md"},
      {e58 + "é.md", refused},
      {".plan.md", refused},
      {"plan", refused},
      {"plan.md.txt", refused},
      {"a/b.md", refused},
      {"a\\b.md", refused},
      {"a:b.md", refused},
      {"a|b.md", refused},
      {"a\"b.md", refused},
      {"a*b.md", refused},
      {"a<b.md", refused},
      {"a>b.md", refused},
      {"a?b.md", refused},
      {std::string("a\0b.md", 6), refused},
      {"a\nb.md", refused},
      {"a\x7F" "b.md", refused},
      {"a\u0085b.md", refused},  // a C1 control inside the name, not at an end
      {"a\u009Fb.md", refused},
      {"a\xFF.md", refused},     // not UTF-8
      {"", refused},
      {"   ", refused},
      {".md", refused},
  };
  for (const auto& c : cases) {
    auto r = md_check_name(c.name);
    SCOPED_TRACE(c.name);
    if (!c.want) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "MD_NAME");
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, *c.want);
    }
  }
}

// Names in the order the folder's own listing gives them.
std::vector<std::string> listing_order(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (const struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

TEST(MdScan, KeepsRegularNotesInCaseFreeOrder) {
  TempDir dir;
  for (const char* n : {"b.md", "A.md", "c.MD", "notes.txt", ".hidden.md", "a.md", "É.md", "z.md", "ab.md",
                        "a.md.md", " lead.md", "trail.md ", "\xFF.md"})
    write_file(dir / n, "x");
  // From here on the names are fine but the entries are not regular files: a folder, a link to a
  // real note, a dangling link and a pipe. None may be listed.
  fs::create_directory(dir / "d.md");
  fs::create_symlink(dir / "b.md", dir / "e.md");
  fs::create_symlink(dir / "gone", dir / "dangling.md");
  ASSERT_EQ(::mkfifo((dir / "f.md").c_str(), 0644), 0);
  // 118 letters plus .md is 121 bytes, one more than a note's name may have, so this regular file
  // is left out too.
  write_file(dir / (std::string(118, 'x') + ".md"), "x");

  auto r = md_scan(dir.path().string());
  ASSERT_TRUE(r.ok());
  // a.md and A.md are equal once lower-cased and keep the listing's order.
  std::vector<std::string> pair;
  // The file system decides which of a.md and A.md it lists first, so the expected pair is read
  // from disk instead of written down. The two exist side by side only where names are
  // case-sensitive.
  for (const auto& n : listing_order(dir.path()))
    if (n == "a.md" || n == "A.md") pair.push_back(n);
  // A dot sorts before b, which puts a.md.md ahead of ab.md, and É comes after z because its bytes
  // lie above ASCII. Names with outer spaces, a leading dot or broken UTF-8 are left out.
  std::vector<std::string> want = {pair[0], pair[1], "a.md.md", "ab.md", "b.md", "c.MD", "z.md", "É.md"};
  EXPECT_EQ(*r, want);
}

TEST(MdScan, AFolderThatCannotBeListedIsGone) {
  TempDir dir;
  write_file(dir / "file", "x");
  for (fs::path p : {dir / "missing", dir / "file"}) {
    auto r = md_scan(p.string());
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), "MD_GONE");
  }
}

TEST(MdEntry, DisplayPath) {
  struct Case {
    Location loc;
    const char* name;
    const char* path;
  } cases[] = {
      {Location::local("/srv/site/"), "plan.md", "/srv/site/plan.md"},
      {Location::local("/"), "plan.md", "/plan.md"},
      {Location::local("/srv//"), "a.md", "/srv/a.md"},
      {Location::windows("D:\\notes\\"), "a.md", "D:\\notes\\a.md"},
      {Location::windows("D:\\notes/"), "a.md", "D:\\notes\\a.md"},
      // The path inside the distribution, not the share this process opens.
      {Location::wsl("Ubuntu", "/home/u/app"), "a.md", "/home/u/app/a.md"},
  };
  for (const auto& c : cases) {
    // The host form here matches no row, so a result built from it instead of the location's path
    // would fail the comparison.
    MdFolder f{"/host/form", c.loc.path, c.loc};
    EXPECT_EQ(md_entry(f, c.name), (MdEntry{c.name, c.path})) << c.loc.path;
  }
}

TEST(MdStamp, NanosecondsAsText) {
  struct Case {
    struct timespec t;
    std::optional<std::string> want;
  } cases[] = {
      {{0, 0}, "0"},
      {{0, 5}, "5"},
      {{1, 0}, "1000000000"},
      {{1700000000, 123456789}, "1700000000123456789"},
      {{1700000000, 5}, "1700000000000000005"},
      {{-1, 500000000}, "0"},  // before 1970
      {{LLONG_MAX, 999999999}, "9223372036854775807999999999"},
      {{5, 1000000000}, std::nullopt},
      {{5, -1}, std::nullopt},
  };
  // Nanoseconds are padded to nine digits after the seconds: 1700000000 s and 5 ns give
  // 1700000000000000005. A nanosecond count outside 0 to 999999999 gives no stamp. The largest
  // second count gives 28 digits, more than a 64-bit number can hold.
  for (const auto& c : cases) EXPECT_EQ(md_stamp(c.t), c.want) << c.t.tv_sec << "." << c.t.tv_nsec;
}

}  // namespace
}  // namespace zenta::app

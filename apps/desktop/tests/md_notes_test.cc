/*
 * Runs the note operations (create, list, read, write, rename and discard) against real files in
 * temporary folders. Tests check the returned value or MD_ code and, where files could change,
 * what the folder holds afterwards, so a refusal that still touched something is caught. A read
 * gives a stamp with the text; a write takes that stamp and gives back the next one, and an
 * outdated stamp is refused. Folders, links and pipes with note names appear throughout, since an
 * operation must neither follow nor replace them.
 */
#include "apps/desktop/md/notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"
#include "zenta-core/util/text.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

MdFolder folder_of(const fs::path& p) { return MdFolder{p.string(), p.string(), Location::local(p.string())}; }

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  // Hidden names and dangling links are listed as well, so a temporary file left behind by a call
  // shows up in the comparison.
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A file with a known modification time, so stamps differ whatever the
// file system's clock granularity.
void write_dated(const fs::path& p, std::string_view text, time_t sec, long nsec = 0) {
  write_file(p, text);
  // utimensat takes the access time first and the modification time second; both get the same
  // value here. With AT_SYMLINK_NOFOLLOW a link would be dated itself, not its target.
  struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

std::string stamp_on_disk(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return "none";
  return md_stamp(st).value_or("none");
}

template <class T>
std::string code(const Result<T>& r) {
  return r.ok() ? "ok" : r.error();
}

TEST(MdCreate, NamesAndNumbers) {
  TempDir dir;
  auto f = folder_of(dir.path());
  // The steps share one folder, so their order matters: the second notas gets -2 because the first
  // took notas.md. Lower-case .md endings are dropped before numbering, so Plan.md.md comes down
  // to Plan and then to Plan-2.md, while .MD stays part of the stem.
  struct Step {
    const char* base;
    const char* want;  // the note made, or the error
  } steps[] = {
      {"notas", "notas.md"},
      {"notas", "notas-2.md"},
      {"Plan.md", "Plan.md"},
      {"Plan.md.md", "Plan-2.md"},
      {"Plan.MD", "Plan.MD.md"},
      {"  spaced ", "spaced .md"},
      {"", "MD_NAME"},
      {"a/b", "MD_NAME"},
  };
  for (const auto& s : steps) {
    auto r = md_create(f, s.base);
    SCOPED_TRACE(s.base);
    if (std::string_view(s.want).starts_with("MD_")) {
      EXPECT_EQ(code(r), s.want);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (MdEntry{s.want, dir.path().string() + "/" + s.want}));
    EXPECT_EQ(testkit::read_file(dir / s.want), "");
  }
}

TEST(MdCreate, PassesOverEveryKindOfTakenName) {
  TempDir dir;
  auto f = folder_of(dir.path());
  write_file(dir / "n-2.md", "keep");
  EXPECT_EQ(md_create(f, "n")->name, "n.md");  // a gap is filled first
  fs::create_directory(dir / "d.md");
  fs::create_symlink(dir / "nowhere", dir / "d-2.md");
  // d.md is a folder and d-2.md a dangling link. Either kind takes the name, so the first free one
  // is d-3.md.
  EXPECT_EQ(md_create(f, "d")->name, "d-3.md");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));  // never created through the link
  EXPECT_EQ(testkit::read_file(dir / "n-2.md"), "keep");
}

TEST(MdCreate, RunsOutOfNames) {
  TempDir dir;
  auto f = folder_of(dir.path());
  write_file(dir / "full.md", "");
  // With full.md this makes 200 taken names, the numbers running up to 200. The MD_EXISTS below
  // shows that 201 is not tried.
  for (int n = 2; n <= 200; n++) write_file(dir / ("full-" + std::to_string(n) + ".md"), "");
  EXPECT_EQ(code(md_create(f, "full")), "MD_EXISTS");
  EXPECT_EQ(entries_of(dir.path()).size(), 200u);

  // A long stem fits only without a number; numbered names over the limit
  // are not made.
  std::string stem(117, 's');
  // 117 letters plus .md fill the 120 bytes. Adding -2 would make 122, so the second call has no
  // name left to try and answers MD_EXISTS, not MD_NAME.
  EXPECT_EQ(md_create(f, stem)->name, stem + ".md");
  EXPECT_EQ(code(md_create(f, stem)), "MD_EXISTS");
  EXPECT_EQ(entries_of(dir.path()).size(), 201u);
}

TEST(MdCreate, FolderGone) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_EQ(code(md_create(folder_of(dir / "missing"), "n")), "MD_GONE");
  EXPECT_EQ(code(md_create(folder_of(dir / "file"), "n")), "MD_GONE");
}

TEST(MdCreate, CallsAtOnceGetNotesOfTheirOwn) {
  TempDir dir;
  auto f = folder_of(dir.path());
  constexpr int kCalls = 16;
  // Sized before the threads start, so each thread writes its own element without a lock, and the
  // vector is read only after the joins.
  std::vector<std::string> got(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; i++)
    threads.emplace_back([&, i] {
      auto r = md_create(f, "same");
      // An error goes into the same slot as a name. It would show below as a repeated value, or as
      // one with no file in the folder.
      got[i] = r ? r->name : r.error();
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(got.begin(), got.end());
  // If looking for a free name and taking it were two separate steps, two calls could both find
  // same.md free and return equal names.
  EXPECT_EQ(distinct.size(), size_t{kCalls});
  EXPECT_EQ(entries_of(dir.path()), distinct);
}

TEST(MdList, EntriesOrGone) {
  TempDir dir;
  auto f = folder_of(dir.path());
  auto empty = md_list(f);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(md_entries_json(*empty), "[]");
  write_file(dir / "b.md", "");
  write_file(dir / "A.md", "");
  write_file(dir / "x.txt", "");
  auto r = md_list(f);
  ASSERT_TRUE(r.ok());
  std::string d = dir.path().string();
  EXPECT_EQ(md_entries_json(*r), R"([{"name":"A.md","path":")" + d + R"(/A.md"},{"name":"b.md","path":")" + d +
                                     R"(/b.md"}])");
  EXPECT_EQ(code(md_list(folder_of(dir / "deleted"))), "MD_GONE");
}

TEST(MdRead, WhatIsReadAndWhatIsRefused) {
  TempDir dir;
  TempDir outside;
  auto f = folder_of(dir.path());
  write_file(dir / "max.md", std::string(kMdReadLimit, 'a'));
  write_file(dir / "over.md", std::string(kMdReadLimit + 1, 'a'));
  write_file(dir / "latin1.md", "ol\xE1, cora\xE7\xE3o\n");
  const std::string bom_crlf = "\xEF\xBB\xBFtitle\r\nline\r\n";
  write_file(dir / "bom.md", bom_crlf);
  fs::create_directory(dir / "sub.md");
  write_file(outside / "secret.md", "secret");
  fs::create_symlink(outside / "secret.md", dir / "out.md");
  // This link leads to a readable note in the same folder and is refused too: the kind of entry
  // counts, not where it points.
  fs::create_symlink(dir / "bom.md", dir / "in.md");
  fs::create_symlink(dir / "nowhere", dir / "dangling.md");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a read that
  // did so would hang the test instead of answering MD_IO.
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0644), 0);
  {
    // 2 GiB that take no room: refused without reading it all.
    int fd = ::open((dir / "sparse.md").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }

  struct Case {
    const char* name;
    const char* want;  // "ok" or the code
  } cases[] = {
      {"max.md", "ok"},      {"over.md", "MD_IO"},   {"latin1.md", "MD_ENCODING"}, {" bom.md ", "ok"},
      {"missing.md", "MD_GONE"}, {"sub.md", "MD_IO"}, {"out.md", "MD_IO"},       {"in.md", "MD_IO"},
      {"dangling.md", "MD_IO"}, {"fifo.md", "MD_IO"}, {"sparse.md", "MD_IO"},   {"bom", "MD_NAME"},
  };
  // A dangling link gives MD_IO, not MD_GONE, because the entry itself is there. The name bom is
  // refused though bom.md exists: reading adds no ending, unlike md_create.
  for (const auto& c : cases) EXPECT_EQ(code(md_read(f, c.name)), c.want) << c.name;

  auto max = md_read(f, "max.md");
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->text.size(), kMdReadLimit);
  auto bom = md_read(f, "bom.md");
  ASSERT_TRUE(bom.ok());
  EXPECT_EQ(bom->text, bom_crlf);  // stored bytes, line ends and mark kept

  EXPECT_EQ(code(md_read(folder_of(dir / "deleted"), "a.md")), "MD_GONE");
  write_file(dir / "file", "");
  EXPECT_EQ(code(md_read(folder_of(dir / "file"), "a.md")), "MD_IO");
}

TEST(MdRead, Stamps) {
  TempDir dir;
  auto f = folder_of(dir.path());
  write_dated(dir / "old.md", "1969", -86400 * 365, 250);
  write_dated(dir / "now.md", "x", 1700000000, 123456789);
  auto old = md_read(f, "old.md");
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old->stamp, "0");
  auto now = md_read(f, "now.md");
  ASSERT_TRUE(now.ok());
  // The stamp goes out as a JSON string. 1700000000123456789 is above 2^53, so a reader that keeps
  // numbers as doubles, as JavaScript does, would round it.
  EXPECT_EQ(md_text_json(*now), R"({"text":"x","stamp":"1700000000123456789"})");
  EXPECT_EQ(md_text_json(MdText{"a\n", std::nullopt}), R"({"text":"a\n","stamp":null})");
}

TEST(MdWrite, TheStampGuard) {
  TempDir dir;
  auto f = folder_of(dir.path());
  auto note = dir / "n.md";
  // The old date makes sure that the next write, stamped with the current time, gets a different
  // stamp even on a coarse clock.
  write_dated(note, "first", 1600000000, 1);
  std::string read_stamp = *md_read(f, "n.md")->stamp;

  // The stamp the page holds: the write goes in and gives the new one.
  auto w = md_write(f, "n.md", "second", read_stamp);
  ASSERT_TRUE(w.ok()) << w.error();
  ASSERT_TRUE(w->has_value());
  // The stamp handed back has to be the one on disk, or the page's next write would be refused as
  // changed.
  EXPECT_EQ(**w, stamp_on_disk(note));
  EXPECT_NE(**w, read_stamp);
  EXPECT_EQ(testkit::read_file(note), "second");

  // Chained: the next write holds the stamp the last one gave.
  auto w2 = md_write(f, "n.md", "third", **w);
  ASSERT_TRUE(w2.ok()) << w2.error();
  EXPECT_EQ(testkit::read_file(note), "third");

  // An older stamp: refused, nothing written.
  EXPECT_EQ(code(md_write(f, "n.md", "lost", read_stamp)), "MD_CHANGED");
  EXPECT_EQ(testkit::read_file(note), "third");

  // No stamp: written whatever is there.
  ASSERT_TRUE(md_write(f, "n.md", "mine", std::nullopt).ok());
  EXPECT_EQ(testkit::read_file(note), "mine");

  // Deleted outside: made again whatever the page expected.
  fs::remove(note);
  ASSERT_TRUE(md_write(f, "n.md", "back", read_stamp).ok());
  EXPECT_EQ(testkit::read_file(note), "back");

  // An empty text leaves an empty note, which discard then removes.
  ASSERT_TRUE(md_write(f, " n.md", "", std::nullopt).ok());
  EXPECT_EQ(testkit::read_file(note), "");
  EXPECT_TRUE(md_discard_if_empty(f, "n.md").ok());
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{});  // no temporary file left either
}

TEST(MdWrite, AChangeMadeOutsideIsNotOverwritten) {
  TempDir dir;
  auto f = folder_of(dir.path());
  auto note = dir / "n.md";
  write_dated(note, "one", 1600000000);
  auto read = md_read(f, "n.md");
  ASSERT_TRUE(read.ok());

  // Another program saves the way editors do: a new file renamed over it.
  write_dated(dir / "other.tmp", "theirs", 1600000001);
  fs::rename(dir / "other.tmp", note);
  EXPECT_EQ(code(md_write(f, "n.md", "mine", read->stamp)), "MD_CHANGED");
  EXPECT_EQ(testkit::read_file(note), "theirs");

  // And one that writes in place.
  read = md_read(f, "n.md");
  write_dated(note, "in place", 1600000002);
  EXPECT_EQ(code(md_write(f, "n.md", "mine", read->stamp)), "MD_CHANGED");
  EXPECT_EQ(testkit::read_file(note), "in place");
}

TEST(MdWrite, KeepsTheNotesPermissionBits) {
  TempDir dir;
  auto f = folder_of(dir.path());
  write_file(dir / "n.md", "x", 0660);
  ASSERT_EQ(::chmod((dir / "n.md").c_str(), 0660), 0);  // whatever the file-creation mask
  ASSERT_TRUE(md_write(f, "n.md", "y", std::nullopt).ok());
  struct stat st;
  ASSERT_EQ(::stat((dir / "n.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST(MdWrite, RefusesAnythingButARegularFile) {
  TempDir dir;
  TempDir outside;
  auto f = folder_of(dir.path());
  write_file(outside / "target.md", "outside");
  fs::create_symlink(outside / "target.md", dir / "out.md");
  fs::create_symlink(dir / "nowhere.md", dir / "dangling.md");
  fs::create_directory(dir / "sub.md");
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0644), 0);
  for (const char* n : {"out.md", "dangling.md", "sub.md", "fifo.md"}) {
    // No stamp is passed, so the refusal comes from the kind of entry and not from a stamp that
    // differs.
    EXPECT_EQ(code(md_write(f, n, "text", std::nullopt)), "MD_IO") << n;
  }
  EXPECT_EQ(testkit::read_file(outside / "target.md"), "outside");
  EXPECT_TRUE(fs::is_symlink(dir / "out.md"));
  EXPECT_FALSE(fs::exists(dir / "nowhere.md"));
  // The four names are unchanged, so the refused writes left no temporary file behind.
  EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"out.md", "dangling.md", "sub.md", "fifo.md"}));

  EXPECT_EQ(code(md_write(f, "plan", "text", std::nullopt)), "MD_NAME");
  EXPECT_EQ(code(md_write(folder_of(dir / "deleted"), "n.md", "text", std::nullopt)), "MD_GONE");
  // The folder is tested before the name.
  EXPECT_EQ(code(md_write(folder_of(dir / "deleted"), "plan", "text", std::nullopt)), "MD_GONE");
}

TEST(MdRename, TakenNamesAndLetterCase) {
  TempDir dir;
  auto f = folder_of(dir.path());
  // A change of letter case alone passes while the new name is free, but a separate entry called
  // A.md blocks it. Renaming a note to its own name is MD_EXISTS while the note is there and MD_IO
  // when it is not, so a missing source outweighs the equal names.
  struct Case {
    std::vector<const char*> files;  // made empty; "dir:x" a folder, "link:x" a dangling link
    const char* from;
    const char* to;
    const char* want;                 // "ok" or the code
    std::set<std::string> after;
  } cases[] = {
      {{"a.md"}, "a.md", "A.md", "ok", {"A.md"}},
      {{"a.md", "A.md"}, "a.md", "A.md", "MD_EXISTS", {"a.md", "A.md"}},
      // Not a note, so the listing does not show it, yet it is never replaced.
      {{"a.md", "dir:A.md"}, "a.md", "A.md", "MD_EXISTS", {"a.md", "A.md"}},
      {{"a.md", "b.md"}, "a.md", "b.md", "MD_EXISTS", {"a.md", "b.md"}},
      {{"a.md", "link:b.md"}, "a.md", "b.md", "MD_EXISTS", {"a.md", "b.md"}},
      {{"a.md"}, " a.md", "c.md ", "ok", {"c.md"}},
      {{}, "a.md", "b.md", "MD_IO", {}},
      {{"a.md"}, "a.md", "a.md", "MD_EXISTS", {"a.md"}},
      {{}, "a.md", "a.md", "MD_IO", {}},
      {{"a.md"}, "a.md", "b", "MD_NAME", {"a.md"}},
      {{"a.md"}, "a", "b.md", "MD_NAME", {"a.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    for (std::string_view file : c.files) {
      if (file.starts_with("dir:")) fs::create_directory(dir / file.substr(4));
      else if (file.starts_with("link:")) fs::create_symlink(dir / "nowhere", dir / file.substr(5));
      else write_file(dir / file, "");
    }
    auto r = md_rename(f, c.from, c.to);
    EXPECT_EQ(code(r), c.want);
    if (r) {
      std::string to(trim(c.to));
      EXPECT_EQ(*r, (MdEntry{to, dir.path().string() + "/" + to}));
    }
    // Compared after refusals as well, so a failed rename must leave the folder as it was.
    EXPECT_EQ(entries_of(dir.path()), c.after);
  }
  // A missing folder is MD_IO here, where md_write, md_list and md_read answer MD_GONE.
  EXPECT_EQ(code(md_rename(folder_of(dir / "deleted"), "a.md", "b.md")), "MD_IO");
}

TEST(MdDiscardIfEmpty, RemovesOnlyAnEmptyNote) {
  TempDir dir;
  TempDir outside;
  auto f = folder_of(dir.path());
  write_file(dir / "empty.md", "");
  write_file(dir / "byte.md", "x");
  write_file(outside / "empty.md", "");
  fs::create_symlink(outside / "empty.md", dir / "link.md");
  fs::create_directory(dir / "sub.md");
  // All five calls succeed though one note is removed: finding nothing to discard is no error.
  // link.md points to an empty file, so a check that followed the link would take it for an empty
  // note.
  for (const char* n : {"empty.md", "byte.md", "link.md", "sub.md", "missing.md"})
    EXPECT_TRUE(md_discard_if_empty(f, n).ok()) << n;
  EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"byte.md", "link.md", "sub.md"}));
  EXPECT_TRUE(fs::exists(outside / "empty.md"));
  // A bad name is the one error expected in this test; even a missing folder counts as success.
  EXPECT_EQ(md_discard_if_empty(f, "x").error(), "MD_NAME");
  EXPECT_TRUE(md_discard_if_empty(folder_of(dir / "deleted"), "a.md").ok());
}

TEST(MdStampJson, TextOrNull) {
  EXPECT_EQ(md_stamp_json(std::string("12")), R"("12")");
  EXPECT_EQ(md_stamp_json(std::nullopt), "null");
}

}  // namespace
}  // namespace zenta::app

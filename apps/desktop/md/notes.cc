#include "apps/desktop/md/notes.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "zenta-core/json/json.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::app {

namespace {

// Opened for reading, so that a listing and the flush after a rename can use
// it too; every file step then names one entry of it.
UniqueFd open_folder(const MdFolder& f) {
  return UniqueFd(::open(f.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Any entry, a dangling link or a folder too.
bool has_entry(int dir, const std::string& name, struct stat* st) {
  return ::fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool same_file(int dir, const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return has_entry(dir, a, &sa) && has_entry(dir, b, &sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

Result<MdEntry> md_create(const MdFolder& f, std::string_view base) {
  std::string first = fmt::format("{}.md", base);
  auto name = md_check_name(first);
  if (!name) return std::move(name).take_error();
  std::string_view stem = *name;
  while (stem.size() >= 3 && stem.substr(stem.size() - 3) == ".md") stem.remove_suffix(3);

  UniqueFd dir = open_folder(f);
  if (!dir) return fail(kMdGone);
  for (int n = 1; n <= kMdCreateTries; n++) {
    std::string candidate = n == 1 ? fmt::format("{}.md", stem) : fmt::format("{}-{}.md", stem, n);
    // A longer stem grows past the name limit with its number; such a note
    // would be left out of the listing and refused by every other command.
    auto checked = md_check_name(candidate);
    if (!checked || checked->size() != candidate.size()) continue;
    UniqueFd fd(::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd) return md_entry(f, candidate);
    if (errno != EEXIST) return fail(kMdIo);
  }
  return fail(kMdExists);
}

Result<std::vector<MdEntry>> md_list(const MdFolder& f) {
  auto names = md_scan(f.host);
  if (!names) return std::move(names).take_error();
  std::vector<MdEntry> entries;
  entries.reserve(names->size());
  for (const std::string& n : *names) entries.push_back(md_entry(f, n));
  return entries;
}

Result<MdText> md_read(const MdFolder& f, std::string_view name) {
  auto checked = md_check_name(name);
  if (!checked) return std::move(checked).take_error();
  UniqueFd dir = open_folder(f);
  if (!dir) return fail(errno == ENOENT ? kMdGone : kMdIo);

  RegularFile file = open_regular_at(dir.get(), std::string(*checked).c_str());
  if (file.other_kind) return fail(kMdIo);
  if (!file.fd) return fail(file.err == ENOENT ? kMdGone : kMdIo);
  // One byte past the limit tells a note that is too long from one that
  // fits exactly, without reading more of a huge file.
  auto bytes = read_at_most(file.fd.get(), kMdReadLimit + 1);
  if (!bytes || bytes->size() > kMdReadLimit) return fail(kMdIo);
  if (!valid_utf8(*bytes)) return fail(kMdEncoding);

  // Taken from the file that was read, not by name: a note replaced since
  // must not lend its stamp to the older text.
  struct stat st;
  std::optional<std::string> stamp;
  if (::fstat(file.fd.get(), &st) == 0) stamp = md_stamp(st);
  return MdText{std::move(bytes).value(), std::move(stamp)};
}

Result<std::optional<std::string>> md_write(const MdFolder& f, std::string_view name, std::string_view text,
                                            const std::optional<std::string>& expected) {
  UniqueFd dir = open_folder(f);
  if (!dir) return fail(kMdGone);
  auto checked = md_check_name(name);
  if (!checked) return std::move(checked).take_error();
  std::string note(*checked);

  struct stat st;
  bool exists = has_entry(dir.get(), note, &st);
  if (!exists && errno != ENOENT) return fail(kMdIo);
  // Nothing is written through a link, and nothing replaces a folder, pipe
  // or device that happens to have the name.
  if (exists && !S_ISREG(st.st_mode)) return fail(kMdIo);
  if (expected && exists) {
    auto now = md_stamp(st);
    if (now && *now != *expected) return fail(kMdChanged);
  }
  auto written = atomic_write_at(dir.get(), note, text, exists ? st.st_mode : 0666, exists);
  if (!written) return fail(kMdIo);
  return md_stamp(*written);
}

Result<MdEntry> md_rename(const MdFolder& f, std::string_view from, std::string_view to) {
  auto target = md_check_name(to);
  if (!target) return std::move(target).take_error();
  auto source = md_check_name(from);
  if (!source) return std::move(source).take_error();
  std::string src(*source), dst(*target);
  UniqueFd dir = open_folder(f);
  if (!dir) return fail(kMdIo);

  struct stat st;
  bool case_only = src != dst && lower_text(src) == lower_text(dst);
  if (case_only) {
    // On a file system that ignores case the target's name finds the source
    // itself, so only a listed name spelt exactly so counts as taken.
    if (auto names = md_scan_at(dir.get()); names && std::find(names->begin(), names->end(), dst) != names->end())
      return fail(kMdExists);
  } else if (has_entry(dir.get(), dst, &st)) {
    return fail(kMdExists);
  }

  if (::renameat2(dir.get(), src.c_str(), dir.get(), dst.c_str(), RENAME_NOREPLACE) == 0) return md_entry(f, dst);
  int err = errno;
  bool plain = false;
  if (err == EEXIST && case_only) {
    // The target is the source under another spelling: a file system that
    // ignores case, where only a plain rename changes the spelling.
    plain = same_file(dir.get(), src, dst);
  } else if (err == EINVAL) {
    // A file system without the flag (some network and FUSE ones): the test
    // above is all there is.
    plain = true;
  }
  if (plain) {
    if (::renameat(dir.get(), src.c_str(), dir.get(), dst.c_str()) == 0) return md_entry(f, dst);
    err = errno;
  }
  return fail(err == EEXIST ? kMdExists : kMdIo);
}

Status md_discard_if_empty(const MdFolder& f, std::string_view name) {
  auto checked = md_check_name(name);
  if (!checked) return std::move(checked).take_error();
  std::string note(*checked);
  UniqueFd dir = open_folder(f);
  struct stat st;
  if (dir && has_entry(dir.get(), note, &st) && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlinkat(dir.get(), note.c_str(), 0);
  return {};
}

namespace {

void write_entry(json::Writer& w, const MdEntry& e) {
  w.begin_object();
  w.key("name");
  w.string(e.name);
  w.key("path");
  w.string(e.path);
  w.end_object();
}

void write_stamp(json::Writer& w, const std::optional<std::string>& stamp) {
  if (stamp) w.string(*stamp);
  else w.null();
}

}  // namespace

std::string md_entry_json(const MdEntry& e) {
  std::string out;
  json::Writer w(out);
  write_entry(w, e);
  return out;
}

std::string md_entries_json(const std::vector<MdEntry>& entries) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const MdEntry& e : entries) write_entry(w, e);
  w.end_array();
  return out;
}

std::string md_stamp_json(const std::optional<std::string>& stamp) {
  std::string out;
  json::Writer w(out);
  write_stamp(w, stamp);
  return out;
}

std::string md_text_json(const MdText& t) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("text");
  w.string(t.text);
  w.key("stamp");
  write_stamp(w, t.stamp);
  w.end_object();
  return out;
}

}  // namespace zenta::app

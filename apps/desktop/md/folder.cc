/*
 * Turns a notes request into a folder, and a folder into its list of notes. md_folder only reads
 * the state it is given and touches no file, while md_scan opens the folder and hands the
 * descriptor to md_scan_at, which keeps the entries that md_check_name accepts unchanged. md_entry
 * and md_stamp then put a name and a modification time into the form the page gets. Nothing is
 * kept between calls.
 */
#include "apps/desktop/md/folder.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::app {

namespace {

// Characters no note name may hold: they are refused by some file system
// the folder may live on, or they would make the name more than one path
// component.
bool forbidden(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      // Control characters: U+0000 to U+001F, and U+007F to U+009F.
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool is_regular(DIR* d, const struct dirent* e) {
  // Some file systems leave the type unknown in a listing; only then is the entry looked up,
  // without following a link, so a link to a file is still no regular file.
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_REG;
  struct stat st;
  return ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<MdFolder> md_folder(const AppState& s, std::string_view project_id,
                           const std::optional<std::string>& task_id) {
  auto project = find_project(s, project_id);
  if (!project) return fail(kMdGone);
  std::string dir = project->location.path;
  if (task_id) {
    auto t = std::find_if(s.tasks.begin(), s.tasks.end(), [&](const Task& t) { return t.id == *task_id; });
    if (t == s.tasks.end()) return fail(kMdGone);
    if (t->draft) return fail(kMdNotStarted);
    dir = t->worktree;
  }
  // Made before the return below, which moves both `dir` and the location away.
  std::string host = host_path(project->location, dir);
  return MdFolder{std::move(host), std::move(dir), std::move(project->location)};
}

Result<std::string_view> md_check_name(std::string_view name) {
  std::string_view n = trim(name);
  if (n.empty() || n.size() > kMdNameLimit || n.front() == '.') return fail(kMdName);
  for (size_t i = 0; i < n.size();) {
    char32_t c;
    size_t len = decode_utf8(n, i, &c);
    // A length of 0 marks bytes that are not UTF-8; going on with it would also leave `i` standing
    // still.
    if (len == 0 || forbidden(c)) return fail(kMdName);
    i += len;
  }
  if (!ends_with(lower_text(n), ".md")) return fail(kMdName);
  return n;
}

Result<std::vector<std::string>> md_scan(const std::string& host) {
  UniqueFd dir(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(kMdGone);
  return md_scan_at(dir.get());
}

Result<std::vector<std::string>> md_scan_at(int dir) {
  // The listing needs a descriptor of its own: closedir closes it.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(kMdGone);
  // A fresh open has its own read position. A duplicate of `dir` would share one, and a second
  // listing would begin where the first ended.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(fd), ::closedir);
  // fdopendir takes the descriptor over only when it succeeds, so here it still has to be closed
  // by hand.
  if (!d) {
    ::close(fd);
    return fail(kMdGone);
  }
  std::vector<std::pair<std::string, std::string>> found;  // lower-cased form, name
  while (const struct dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (!is_regular(d.get(), e) || !valid_utf8(name)) continue;
    auto checked = md_check_name(name);
    if (!checked || checked->size() != name.size()) continue;
    found.emplace_back(lower_text(name), name);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

MdEntry md_entry(const MdFolder& f, std::string_view name) {
  std::string_view dir = f.dir;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
  return MdEntry{std::string(name), join_location_path(f.location, dir, name)};
}

std::optional<std::string> md_stamp(const struct timespec& mtime) {
  if (mtime.tv_nsec < 0 || mtime.tv_nsec >= 1000000000) return std::nullopt;
  if (mtime.tv_sec < 0) return "0";
  // seconds * 10^9 + nanoseconds, written without the 128-bit product.
  if (mtime.tv_sec == 0) return fmt::format("{}", mtime.tv_nsec);
  // The padding keeps the digits in place: 5 s and 7 ns give "5000000007", not "57". Zero seconds
  // are handled above, where padding would leave leading zeros.
  return fmt::format("{}{:09}", mtime.tv_sec, mtime.tv_nsec);
}

}  // namespace zenta::app

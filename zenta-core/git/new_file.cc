/*
 * Builds a diff that shows one file as entirely new by reading the file itself, without running
 * git. new_file_components reduces the path to plain names, walk_folders opens the folders one by
 * one, and the file is opened relative to the last descriptor. A symbolic link among the folders,
 * or a last name that is no regular file, gives just the opening header lines instead of an error.
 */
#include "zenta-core/git/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "zenta-core/git/diff_text.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta {

Result<std::vector<std::string>> new_file_components(std::string_view path) {
  auto invalid = [] { return fail("arquivo inválido"); };
  // The names are later passed on as C strings, which end at the first NUL, so a shorter name than
  // the one checked would be opened.
  if (path.find('\0') != std::string_view::npos) return invalid();
  if (!path.empty() && path.front() == '/') return invalid();
  std::vector<std::string> parts;
  bool first = true;
  size_t start = 0;
  // Empty parts are skipped, so "a//b/" gives {"a", "b"}. A "." is dropped after a name, as in
  // "a/./b", but refused in front, as in "./a".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    if (part == "..") return invalid();
    if (part == ".") {
      if (first) return invalid();
      continue;
    }
    first = false;
    parts.emplace_back(part);
  }
  return parts;
}

namespace {

Error os_fail(int err) { return fail(os_error_text(err)); }

// Follows `parts` from `dir` one folder at a time, never through a symbolic
// link. Gives the descriptor of the last folder; sets `*blocked` (and gives
// no descriptor) when a symbolic link stands in the way.
Result<UniqueFd> walk_folders(int dir, const std::vector<std::string>& parts, size_t count, bool* blocked) {
  // Works on a duplicate, so that `cur` can close what it holds while the caller keeps `dir`.
  UniqueFd cur(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!cur) return os_fail(errno);
  for (size_t i = 0; i < count; i++) {
    int fd = ::openat(cur.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Saved at once because fstatat may overwrite errno. With these flags a link can fail with
      // ENOTDIR just as a plain file does, and fstatat tells them apart: the link sets `*blocked`,
      // the file is an error.
      int err = errno;
      struct stat st;
      if ((err == ENOTDIR || err == ELOOP) &&
          ::fstatat(cur.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        *blocked = true;
        return UniqueFd();
      }
      return os_fail(err);
    }
    cur = UniqueFd(fd);
  }
  return cur;
}

}  // namespace

Result<std::string> new_file_diff(const std::string& folder, std::string_view path, std::string_view name) {
  auto parts = new_file_components(path);
  if (!parts) return std::move(parts).take_error();
  std::string reply = fmt::format("diff --git a/{} b/{}\nnew file\n", name, name);

  // Opened without O_NOFOLLOW, so `folder` itself may be a symbolic link; the rule against links
  // starts below it.
  UniqueFd root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return os_fail(errno);
  if (parts->empty()) return reply;  // the folder itself

  bool blocked = false;
  // The subtraction relies on the empty case having returned above, since 0 - 1 would wrap to a
  // huge count.
  auto parent = walk_folders(root.get(), *parts, parts->size() - 1, &blocked);
  if (!parent) return std::move(parent).take_error();
  // A blocked walk returns success with an empty descriptor, so this test must precede the use of
  // `parent`.
  if (blocked) return reply;

  RegularFile file = open_regular_at(parent->get(), parts->back().c_str());
  if (file.other_kind) return reply;
  if (!file.fd) return os_fail(file.err);
  // One byte beyond the limit is enough to make cut_diff shorten the reply and add its notice,
  // without loading the rest of a huge file. The NUL test below therefore sees this first stretch
  // only.
  auto read = read_at_most(file.fd.get(), DIFF_LIMIT + 1);
  if (!read) return std::move(read).take_error();
  const std::string& bytes = *read;

  if (bytes.find('\0') != std::string::npos) return reply + "Binary file\n";
  reply += fmt::format("--- /dev/null\n+++ b/{}\n", name);
  std::string text = utf8_repair(bytes);
  for (std::string_view line : split_git_lines(text)) {
    reply += '+';
    reply += line;
    reply += '\n';
  }
  cut_diff(reply);
  return reply;
}

}  // namespace zenta

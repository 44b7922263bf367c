#include "zenta-core/util/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fmt/format.h>


namespace zenta {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(os_error_text(n < 0 ? errno : EIO));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {

Error os_fail(int err) { return fail(os_error_text(err)); }

UniqueFd open_parent(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Creates `name` in `dir` for writing, exclusively. A regular file of that
// name is what an earlier failed write left and goes first; anything else
// there is refused (EEXIST), never opened.
Result<UniqueFd> create_exclusive_at(int dir, const std::string& name, mode_t mode) {
  for (int attempt = 0; attempt < 2; attempt++) {
    UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return fd;
    if (errno != EEXIST || attempt > 0 || !remove_regular_at(dir, name)) return os_fail(errno);
  }
  return os_fail(EEXIST);
}

Status write_and_rename(int tmp_dir, const std::string& tmp, int dir, const std::string& name, std::string_view data,
                        mode_t mode) {
  {
    auto fd = create_exclusive_at(tmp_dir, tmp, mode);
    if (!fd) return std::move(fd).take_error();
    Status st = write_all(fd->get(), data);
    if (st && ::fsync(fd->get()) != 0) st = os_fail(errno);
    if (st && fd->close() != 0) st = os_fail(errno);
    if (!st) {
      ::unlinkat(tmp_dir, tmp.c_str(), 0);
      return st;
    }
  }
  if (::renameat(tmp_dir, tmp.c_str(), dir, name.c_str()) != 0) return os_fail(errno);
  // Make the rename itself durable. A folder that cannot be flushed does not
  // undo a completed rename, so this is best effort.
  ::fsync(dir);
  return {};
}

}  // namespace

Status atomic_write(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view data, mode_t mode) {
  UniqueFd dir = open_parent(target);
  if (!dir) return os_fail(errno);
  UniqueFd tmp_dir = open_parent(tmp);
  if (!tmp_dir) return os_fail(errno);
  return write_and_rename(tmp_dir.get(), tmp.filename().string(), dir.get(), target.filename().string(), data,
                          mode);
}

Status atomic_write(const std::filesystem::path& target, std::string_view data, mode_t mode) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  return atomic_write(target, tmp, data, mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

FileKind kind_at(int dir, std::string_view name) {
  struct stat st;
  if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::other;
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::folder;
  return FileKind::other;
}

Result<UniqueFd> open_folder_at(int dir, std::string_view name, bool make, mode_t mode) {
  std::string n(name);
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) return os_fail(EINVAL);
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::openat(dir, n.c_str(), flags));
  if (!fd && errno == ENOENT && make) {
    if (::mkdirat(dir, n.c_str(), mode) != 0 && errno != EEXIST) return os_fail(errno);
    fd.reset(::openat(dir, n.c_str(), flags));
  }
  if (!fd) return os_fail(errno);
  return fd;
}

Result<UniqueFd> open_folder_tail(const std::filesystem::path& path, size_t depth, bool make) {
  std::vector<std::string> tail;
  std::filesystem::path base = path;
  while (base.has_filename() == false && base.has_parent_path() && base != base.parent_path())
    base = base.parent_path();  // "a/b/" names "a/b"
  for (size_t i = 0; i < depth; i++) {
    if (!base.has_filename()) return os_fail(EINVAL);
    tail.push_back(base.filename().string());
    base = base.parent_path();
  }
  if (base.empty()) base = ".";
  if (make) {
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
  }
  UniqueFd cur(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return os_fail(errno);
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    auto next = open_folder_at(cur.get(), *it, make);
    if (!next) return next;
    cur = std::move(next).value();
  }
  return cur;
}

Result<RegularRead> read_regular_at(int dir, std::string_view name, size_t limit) {
  RegularRead out;
  std::string n(name);
  // Looked at before opening: opening a device can have effects of its own.
  out.kind = kind_at(dir, n);
  if (out.kind != FileKind::regular) return out;
  // Non-blocking, so a file swapped for a pipe after the look cannot hang
  // the read; the descriptor is looked at again for the same reason.
  UniqueFd fd(::openat(dir, n.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return RegularRead{FileKind::missing, {}, true};
    if (errno == ELOOP) return RegularRead{FileKind::other, {}, true};
    return os_fail(errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_fail(errno);
  if (!S_ISREG(st.st_mode)) return RegularRead{S_ISDIR(st.st_mode) ? FileKind::folder : FileKind::other, {}, true};
  // One byte past the limit tells a file that is longer, whatever its
  // size said a moment ago.
  size_t want = limit < SIZE_MAX ? limit + 1 : limit;
  if (st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < want) want = static_cast<size_t>(st.st_size) + 1;
  std::string bytes;
  bytes.resize(std::min<size_t>(want, 65536));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= want) break;
      bytes.resize(std::min(want, bytes.size() * 2));
    }
    ssize_t r = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  out.whole = got <= limit;
  if (!out.whole) bytes.resize(limit);
  out.bytes = std::move(bytes);
  return out;
}

Status atomic_write_at(int dir, std::string_view name, std::string_view data, mode_t mode,
                       std::string_view tmp_name) {
  std::string n(name);
  std::string tmp = tmp_name.empty() ? n + ".tmp" : std::string(tmp_name);
  return write_and_rename(dir, tmp, dir, n, data, mode);
}

bool remove_regular_at(int dir, std::string_view name) {
  std::string n(name);
  if (kind_at(dir, n) != FileKind::regular) return false;
  // Swapped for something else meanwhile, the entry itself goes: unlinking
  // never follows a link, and never removes a folder.
  return ::unlinkat(dir, n.c_str(), 0) == 0;
}

Result<std::vector<FolderEntry>> list_folder(int dir) {
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return os_fail(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(copy), ::closedir);
  if (!d) {
    int err = errno;
    ::close(copy);
    return os_fail(err);
  }
  // The duplicate shares its offset with `dir`: start from the top whatever
  // an earlier listing left.
  ::rewinddir(d.get());
  std::vector<FolderEntry> out;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    FileKind k;
    switch (e->d_type) {
      case DT_REG: k = FileKind::regular; break;
      case DT_DIR: k = FileKind::folder; break;
      case DT_UNKNOWN: k = kind_at(dir, n); break;
      default: k = FileKind::other; break;
    }
    out.push_back({std::string(n), k});
  }
  return out;
}

}  // namespace zenta

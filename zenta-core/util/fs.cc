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
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zenta-core/util/unique_fd.h"
#include "zenta-core/util/uuid.h"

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

// The content of a new temporary file, on disk before it is renamed into
// place, with its metadata in `*st` when asked; closes `fd`.
Status fill_and_flush(UniqueFd& fd, std::string_view data, struct stat* st = nullptr) {
  if (auto w = write_all(fd.get(), data); !w) return w;
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  if (st && ::fstat(fd.get(), st) != 0) return fail(os_error_text(errno));
  if (fd.close() != 0) return fail(os_error_text(errno));
  return {};
}

// Makes a rename in the folder durable. A folder that cannot be flushed does
// not undo a completed rename, so this is best effort.
void flush_folder(int dir) { ::fsync(dir); }

// Creates `name` in `dir` for writing, exclusively. A regular file of that
// name is what an earlier failed write left and goes first; anything else
// there is refused (EEXIST), never opened.
Result<UniqueFd> create_exclusive_at(int dir, const std::string& name, mode_t mode) {
  for (int attempt = 0; attempt < 2; attempt++) {
    UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return fd;
    if (errno != EEXIST || attempt > 0 || !remove_regular_at(dir, name)) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

UniqueFd open_parent(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

Status atomic_write(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view data, mode_t mode) {
  UniqueFd dir = open_parent(target);
  if (!dir) return fail(os_error_text(errno));
  UniqueFd tmp_dir = open_parent(tmp);
  if (!tmp_dir) return fail(os_error_text(errno));
  std::string tmp_name = tmp.filename().string();
  {
    auto fd = create_exclusive_at(tmp_dir.get(), tmp_name, mode);
    if (!fd) return std::move(fd).take_error();
    if (auto st = fill_and_flush(*fd, data); !st) {
      ::unlinkat(tmp_dir.get(), tmp_name.c_str(), 0);
      return st;
    }
  }
  if (::renameat(tmp_dir.get(), tmp_name.c_str(), dir.get(), target.filename().c_str()) != 0)
    return fail(os_error_text(errno));
  flush_folder(dir.get());
  return {};
}

Result<struct stat> atomic_write_at(int dir, std::string_view name, std::string_view data, mode_t mode,
                                    bool exact) {
  unsigned char id[8];
  random_bytes(id, sizeof id);
  std::string tmp = fmt::format(".{}.{:02x}.tmp", name, fmt::join(id, ""));
  UniqueFd fd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
  if (!fd) return fail(os_error_text(errno));
  auto undo = [&](Error e) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return e;
  };
  // Before any content goes in, so the text is never readable by more
  // people than the bits allow.
  if (exact && ::fchmod(fd.get(), mode & 0777) != 0) return undo(fail(os_error_text(errno)));
  struct stat st {};
  if (auto w = fill_and_flush(fd, data, &st); !w) return undo(std::move(w).take_error());
  if (::renameat(dir, tmp.c_str(), dir, std::string(name).c_str()) != 0) return undo(fail(os_error_text(errno)));
  flush_folder(dir);
  return st;
}

Status atomic_write(const std::filesystem::path& target, std::string_view data, mode_t mode) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  return atomic_write(target, tmp, data, mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  return read_at_most(fd.get(), SIZE_MAX);
}

Result<std::string> read_at_most(int fd, size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

RegularFile open_regular_at(int dir, const char* name) {
  RegularFile f;
  auto other_kind = [&] {
    f.fd.reset();
    f.other_kind = true;
    return std::move(f);
  };
  // The type is looked at before the open, so no device is ever opened, and
  // again on the descriptor, for a name swapped in between.
  if (::fstatat(dir, name, &f.st, AT_SYMLINK_NOFOLLOW) != 0) {
    f.err = errno;
    return f;
  }
  if (!S_ISREG(f.st.st_mode)) return other_kind();
  f.fd.reset(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!f.fd) {
    if (errno == ELOOP) return other_kind();
    f.err = errno;
    return f;
  }
  if (::fstat(f.fd.get(), &f.st) != 0) {
    f.err = errno;
    f.fd.reset();
    return f;
  }
  if (!S_ISREG(f.st.st_mode)) return other_kind();
  return f;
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
  RegularFile f = open_regular_at(dir, std::string(name).c_str());
  if (!f.fd) {
    if (f.other_kind) return RegularRead{S_ISDIR(f.st.st_mode) ? FileKind::folder : FileKind::other, {}, true};
    if (f.err == ENOENT || f.err == ENOTDIR) return RegularRead{};
    return fail(os_error_text(f.err));
  }
  // One byte past the limit tells a file that is longer.
  auto bytes = read_at_most(f.fd.get(), limit < SIZE_MAX ? limit + 1 : limit);
  if (!bytes) return std::move(bytes).take_error();
  RegularRead out{FileKind::regular, std::move(bytes).value(), true};
  if (out.bytes.size() > limit) {
    out.whole = false;
    out.bytes.resize(limit);
  }
  return out;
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

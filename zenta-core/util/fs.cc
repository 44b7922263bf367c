#include "zenta-core/util/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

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

}  // namespace

Status atomic_write(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view data, mode_t mode) {
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) return fail(os_error_text(errno));
    if (auto st = fill_and_flush(fd, data); !st) return st;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d) flush_folder(d.get());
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

}  // namespace zenta

#include "zenta-core/util/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "zenta-core/util/unique_fd.h"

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

Status atomic_write(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view data, mode_t mode) {
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) return fail(os_error_text(errno));
    if (auto st = write_all(fd.get(), data); !st) return st;
    if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
    if (fd.close() != 0) return fail(os_error_text(errno));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  // Make the rename itself durable. A folder that cannot be opened or
  // flushed does not undo a completed rename, so this is best effort.
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d) ::fsync(d.get());
  return {};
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

}  // namespace zenta

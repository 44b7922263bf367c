// Installing an update: the package streamed beside the running AppImage,
// checked, and renamed over it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "apps/desktop/update/signature.h"
#include "apps/desktop/update/update.h"
#include "platform/http.h"
#include "zenta-core/util/address.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/unique_fd.h"
#include "zenta-core/util/uuid.h"

namespace zenta::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotAppImage =
    "esta cópia da Zenta não se atualiza sozinha: só o AppImage se atualiza; instale a versão nova "
    "pelo mesmo caminho por onde instalou esta";

// Takes the error number as an argument so that callers read errno right after the failing call.
std::string disk_error(int err) { return "não deu para gravar a atualização: " + os_error_text(err); }

// The temporary file beside the AppImage; removed unless it was renamed
// into place.
struct TempPackage {
  // Borrowed, not owned: install_update declares the owning descriptor first, so it is still open
  // when this destructor unlinks through it.
  int dir;
  // Empty until the file exists, so a failed create unlinks nothing.
  std::string name;
  UniqueFd fd;
  bool placed = false;
  ~TempPackage() {
    fd.reset();
    if (!placed && !name.empty()) (void)::unlinkat(dir, name.c_str(), 0);
  }
};

// A plain ("Ed") signature covers the file itself: it is read back from
// the disk, mapped rather than copied.
Status finish_check(PackageCheck& check, int fd, uint64_t size) {
  // mmap rejects a length of zero, so an empty download skips the mapping; its signature is still
  // checked, over no bytes.
  if (!check.needs_whole_file() || size == 0) return check.finish({});
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return fail(disk_error(errno));
  Status s = check.finish(std::string_view(static_cast<const char*>(map), size));
  ::munmap(map, size);
  return s;
}

}  // namespace

// Needs APPIMAGE to be an absolute path to a regular file. lstat does not follow links, so a
// symlink is refused: a rename over it would replace the link and leave its target old.
Result<fs::path> running_appimage() {
  const char* v = std::getenv("APPIMAGE");
  if (!v || !*v) return fail(std::string(kNotAppImage));
  fs::path p(v);
  struct stat st;
  if (!p.is_absolute() || !p.has_filename() || ::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(std::string(kNotAppImage));
  return p;
}

Status install_update(const UpdateOffer& offer, const UpdateSource& src, const fs::path& appimage,
                      const InstallEvents& events) {
  // Everything that can be checked before the package arrives is, so that
  // a bad offer writes nothing at all.
  auto key = parse_public_key(src.pubkey);
  if (!key) return std::move(key).take_error();
  auto sig = parse_signature(offer.signature);
  if (!sig) return std::move(sig).take_error();
  if (Status s = check_signature_record(*key, *sig); !s) return s;
  // The package address is judged on its own, apart from the feed's: loopback http passes only if
  // the source allows it, and everything else must be https.
  bool plain = src.loopback_http && loopback_http_address(offer.url);
  if (!plain && !offer.url.starts_with("https://")) return fail("o endereço da atualização não é https");

  // Create, rename and unlink all go through this descriptor, so they act on the same directory
  // even if its path is changed during the download.
  UniqueFd dir(::open(appimage.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(disk_error(errno));
  TempPackage tmp{dir.get(), {}, {}};
  std::string name = "." + appimage.filename().string() + ".update-" + new_uuid();
  // Sits in the AppImage's own directory because a rename cannot cross file systems. O_EXCL
  // refuses a name already taken, and the file is opened for reading as well because finish_check
  // may map it.
  tmp.fd.reset(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!tmp.fd) return fail(disk_error(errno));
  tmp.name = std::move(name);

  auto client = platform::HttpClient::make();
  if (!client) return std::move(client).take_error();
  PackageCheck check(*key, *sig);
  std::optional<uint64_t> total;
  uint64_t got = 0;
  std::string write_error;
  platform::HttpHandlers handlers{
      [&](const platform::HttpResponse& r) {
        // Stays empty when the server announces no length; progress then has no total.
        total = r.length;
        return true;
      },
      [&](std::string_view piece) {
        if (Status w = write_all(tmp.fd.get(), piece); !w) {
          // Kept aside because the client reports just that the transfer was stopped; the text
          // tells a disk failure from a network one below.
          write_error = w.error();
          return false;
        }
        check.add(piece);
        got += piece.size();
        if (events.piece) events.piece(got, total);
        return true;
      },
  };
  platform::HttpOutcome out = client->get(platform::HttpGet{offer.url, plain}, handlers);
  switch (out.end) {
    case platform::HttpEnd::done: break;
    case platform::HttpEnd::error_status:
      return fail(fmt::format("não deu para baixar a atualização: o servidor respondeu {}", out.status));
    case platform::HttpEnd::stopped:
      if (!write_error.empty()) return fail("não deu para gravar a atualização: " + write_error);
      [[fallthrough]];
    case platform::HttpEnd::no_response:
    case platform::HttpEnd::body_broke:
      return fail("não deu para baixar a atualização");
  }
  if (events.finished) events.finished();

  // The data must reach the disk before the rename, or a crash could leave the AppImage's name on
  // an incomplete file.
  if (::fsync(tmp.fd.get()) != 0) return fail(disk_error(errno));
  if (Status s = finish_check(check, tmp.fd.get(), got); !s) return s;
  // Executable only once checked, and exactly 0755 whatever the mask.
  if (::fchmod(tmp.fd.get(), 0755) != 0) return fail(disk_error(errno));
  // Closed by hand before the rename because close can still report a write error, which the
  // destructor would drop.
  if (tmp.fd.close() != 0) return fail(disk_error(errno));
  // The rename swaps the file in one step: the path leads to the old package or the new one, never
  // to a partial one.
  if (::renameat(dir.get(), tmp.name.c_str(), dir.get(), appimage.filename().c_str()) != 0)
    return fail(disk_error(errno));
  // The temporary name is gone now, so the destructor has nothing to remove. A failed directory
  // sync is ignored because the new package is already in place.
  tmp.placed = true;
  (void)::fsync(dir.get());
  return {};
}

}  // namespace zenta::update

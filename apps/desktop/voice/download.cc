#include "apps/desktop/voice/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "apps/desktop/voice/models.h"
#include "platform/http.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::voice {

namespace fs = std::filesystem;

bool ProgressPacer::add(uint64_t n) {
  got_ += n;
  if (got_ - last_sent_ > 1'048'575 || got_ == total_) {
    last_sent_ = got_;
    return true;
  }
  return false;
}

namespace {

constexpr std::string_view kNetwork = "VOICE_NETWORK";
constexpr std::string_view kDisk = "VOICE_DISK";
constexpr std::string_view kCorrupt = "VOICE_CORRUPT";

// Clears the busy flag on every way out of a download that set it.
struct BusyGuard {
  std::atomic<bool>& flag;
  ~BusyGuard() { flag.exchange(false); }
};

struct Sha256 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;

  void update(std::string_view bytes) {
    ok = ok && EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) == 1;
  }
  // 64 lowercase hexadecimal digits; empty when the digest failed.
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
    std::string out;
    for (unsigned i = 0; i < len; i++) out += fmt::format("{:02x}", md[i]);
    return out;
  }
};

// One source's attempt: the partial file, what arrived, and why it stopped.
struct Attempt {
  int dir;
  const VoiceModel& model;
  const ProgressFn& progress;
  std::string part;
  UniqueFd file;
  Sha256 digest;
  ProgressPacer pacer{model.size};
  std::string_view failure;  // set by a handler that stopped the transfer

  bool open_part() {
    // A leftover is replaced, not written through: unlinking first lets the
    // exclusive create below make a fresh file even where a link stood.
    if (::unlinkat(dir, part.c_str(), 0) != 0 && errno != ENOENT) {
      failure = kDisk;
      return false;
    }
    file.reset(::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
      failure = kDisk;
      return false;
    }
    if (progress) progress(0, model.size);
    return true;
  }

  bool take(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > model.size - pacer.got()) {
      failure = kCorrupt;
      return false;
    }
    if (!write_all(file.get(), bytes)) {
      failure = kDisk;
      return false;
    }
    digest.update(bytes);
    if (pacer.add(bytes.size()) && progress) progress(pacer.got(), model.size);
    return true;
  }

  void discard() {
    file.reset();
    (void)::unlinkat(dir, part.c_str(), 0);
  }

  // The end of a complete body: the model's name only for the right bytes.
  std::string_view finish() {
    bool flushed = ::fsync(file.get()) == 0;
    bool closed = file.close() == 0;
    if (!flushed || !closed) return kDisk;
    if (pacer.got() != model.size || digest.hex() != model.sha256) {
      discard();
      return kCorrupt;
    }
    if (::renameat(dir, part.c_str(), dir, model.file.c_str()) != 0) return kDisk;
    (void)::fsync(dir);
    return {};
  }
};

// Tries one source; empty on success, else the failure code.
std::string_view try_source(platform::HttpClient& client, const VoiceSource& source, std::chrono::seconds stall,
                            int dir, const VoiceModel& model, const ProgressFn& progress) {
  Attempt a{dir, model, progress, model.file + ".part", {}, {}, ProgressPacer(model.size), {}};
  platform::HttpGet get{source.base + "/" + model.file, source.plain_http, stall};
  platform::HttpHandlers handlers{
      [&](const platform::HttpResponse&) { return a.open_part(); },
      [&](std::string_view bytes) { return a.take(bytes); },
  };
  platform::HttpOutcome out = client.get(get, handlers);
  switch (out.end) {
    case platform::HttpEnd::no_response:
    case platform::HttpEnd::error_status:
      return kNetwork;
    case platform::HttpEnd::body_broke:
      a.discard();
      return kNetwork;
    case platform::HttpEnd::stopped:
      // A failed write leaves the partial file for the next attempt to
      // replace; a body past the size is not worth keeping.
      if (a.failure == kCorrupt) a.discard();
      return a.failure.empty() ? kNetwork : a.failure;
    case platform::HttpEnd::done:
      break;
  }
  return a.finish();
}

}  // namespace

Status voice_download(Voice& voice, std::string_view name, const ProgressFn& progress) {
  const VoiceModel* model = find_preset(voice.presets, name);
  if (!model) return fail("VOICE_UNKNOWN_MODEL");
  if (voice.download_busy.exchange(true)) return fail("VOICE_BUSY");
  BusyGuard busy{voice.download_busy};

  auto dir = voice_models_dir(voice);
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  UniqueFd dir_fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd) return fail(os_error_text(errno));

  auto client = platform::HttpClient::make();
  if (!client) return std::move(client).take_error();

  std::string_view last = kNetwork;
  bool done = false;
  for (const VoiceSource& source : voice.sources) {
    last = try_source(*client, source, voice.stall_limit, dir_fd.get(), *model, progress);
    if (last.empty()) {
      done = true;
      break;
    }
  }
  if (!done) return fail(std::string(last));

  for (const VoiceModel& other : voice.presets)
    if (other.name != model->name && other.file != model->file)
      (void)::unlinkat(dir_fd.get(), other.file.c_str(), 0);
  return {};
}

}  // namespace zenta::voice

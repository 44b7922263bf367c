// voice_download: fetches one preset's model into the models folder.
//
// The body streams into "<file>.part" in the folder (created exclusively,
// never through a link), is hashed as it arrives and takes the model's name
// by a rename only once its length and SHA-256 digest match the preset's: a
// model file is always complete and verified. The sources are tried in
// order, each from byte 0; the reply is the last source's failure. One
// download runs at a time in the process; a second is refused at once.
//
// Replies (Status error texts):
//   VOICE_UNKNOWN_MODEL  no preset has that name (checked before the busy flag)
//   VOICE_BUSY           another download runs
//   VOICE_NETWORK        not sent, no response, status 400-599, the body broke
//                        off, or the source sent nothing for the stall limit
//   VOICE_DISK           the partial file could not be created, written,
//                        flushed or renamed (the partial file then stays)
//   VOICE_CORRUPT        the length or digest differs; a body that passes the
//                        preset's size is not read further
//   other texts          no models folder is known, it cannot be created, or
//                        the HTTP client cannot be set up
// On success the other presets' model files are deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "apps/desktop/voice/voice.h"
#include "zenta-core/util/result.h"

namespace zenta::voice {

// When to tell the page how far a download got: at 0 when a source's partial
// file is made (the caller sends that one), then whenever more than
// 1,048,575 bytes arrived since the last message, and when the count reaches
// the total.
class ProgressPacer {
 public:
  explicit ProgressPacer(uint64_t total) : total_(total) {}
  // Counts `n` more bytes; true when a message with got() is due.
  bool add(uint64_t n);
  uint64_t got() const { return got_; }

 private:
  uint64_t total_;
  uint64_t got_ = 0;
  uint64_t last_sent_ = 0;
};

// Called with (got, total); total is always the preset's size.
using ProgressFn = std::function<void(uint64_t got, uint64_t total)>;

Status voice_download(Voice& voice, std::string_view model, const ProgressFn& progress);

}  // namespace zenta::voice

// How calls and data travel between the injected page object and the shell,
// kept apart from the window so that it can be tested without one.
//
// Page -> shell: a JSON envelope text {t, k, name, ...} posted to the "zenta"
// script message handler; a raw-body call posts [envelope, bytes] instead.
// Shell -> page: batches evaluated as `__zentaRecv([[kind, target, data], ...])`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/util/result.h"

namespace zenta::platform {

// Whether an address belongs to the page's own origin, zenta://localhost.
bool is_app_address(std::string_view uri);

// A fresh random token for one page load: 32 lower-case hex digits.
std::string random_token();

// Compares in time that depends only on the lengths, so a frame probing the
// bridge learns nothing from how fast it is refused.
bool token_equal(std::string_view a, std::string_view b);

// What the page sent. Channels stand in the argument text as the string
// "__zentaChannel:<id>"; `channels` maps each such top-level key to its id.
struct Envelope {
  std::string token;
  std::string kind;     // "invoke" or "op"
  std::string name;     // command name, or operation name
  std::string service;  // operations only: "window", "dialog", "app"
  std::string args_json = "{}";
  bool raw = false;  // a raw body follows the envelope
  std::map<std::string, std::string> headers;  // names lower-case
  std::map<std::string, uint64_t> channels;
};
Result<Envelope> parse_envelope(std::string_view text);

// Reply texts the page unwraps: "1" + JSON result, or "0" + error text.
std::string reply_ok(std::string_view json);
std::string reply_error(std::string_view text);

// One message for the page. Events and shell notices (close requested, file
// drops) are dispatched by name; channel messages by the page's channel id.
struct Outgoing {
  enum Kind { event = 0, channel_json = 1, channel_bytes = 2, notice = 3 };
  Kind kind;
  uint64_t load = 0;  // page load a channel message belongs to
  uint64_t channel = 0;
  std::string name;
  std::string data;  // JSON text, or raw bytes for channel_bytes
};

// Appends one message to a batch script being built; begin with
// batch_begin() and close with batch_end().
void batch_begin(std::string& script);
void batch_add(std::string& script, const Outgoing& m);
void batch_end(std::string& script);

// Standard base64 with padding; the decoder refuses anything else.
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

// Decompresses one Brotli stream.
Result<std::string> brotli_decode(std::string_view compressed);

// The page object injected into the top frame, carrying this load's token.
std::string host_script(std::string_view token);

}  // namespace zenta::platform

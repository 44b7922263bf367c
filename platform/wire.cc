/*
 * Checks page addresses and tokens, and converts between the shell's values and the texts
 * exchanged with the page. An incoming envelope is parsed into typed fields, and malformed input
 * comes back as a failed Result; the token is only carried through, not compared. Outgoing
 * messages are gathered into one script text that the caller owns and passes through begin, add
 * and end, in that order. Binary data travels inside it as base64.
 */
#include "platform/wire.h"

#include <brotli/decode.h>

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "zenta-core/util/uuid.h"

namespace zenta::platform {

using nlohmann::json;

bool is_app_address(std::string_view u) {
  constexpr std::string_view origin = "zenta://localhost";
  if (u.substr(0, origin.size()) != origin) return false;
  if (u.size() == origin.size()) return true;
  char next = u[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string random_token() {
  unsigned char raw[16];
  random_bytes(raw, sizeof raw);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool token_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered with OR instead of returning at the first one, and volatile keeps the
  // compiler from adding an early exit.
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

namespace {

constexpr std::string_view channel_prefix = "__zentaChannel:";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("bridge message is not a JSON object");
  Envelope e;
  // A missing key keeps the field's default, so absent args stay "{}". An absent kind stays empty
  // and is refused by the kind check below.
  auto text_of = [&](const char* key, std::string& out) -> bool {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text_of("t", e.token) || !text_of("k", e.kind) || !text_of("name", e.name) ||
      !text_of("service", e.service) || !text_of("args", e.args_json))
    return fail("bridge message has a field of the wrong type");
  if (e.kind != "invoke" && e.kind != "op") return fail("bridge message of unknown kind");
  if (auto it = j.find("raw"); it != j.end()) {
    if (!it->is_boolean()) return fail("bridge message has a field of the wrong type");
    e.raw = it->get<bool>();
  }
  if (auto it = j.find("headers"); it != j.end()) {
    if (!it->is_object()) return fail("bridge message has a field of the wrong type");
    for (auto& [k, v] : it->items()) {
      if (!v.is_string()) return fail("bridge message has a header that is not text");
      e.headers[lower(k)] = v.get<std::string>();
    }
  }
  if (!e.raw) {
    // The channel keys are read from the argument text itself so that the
    // page cannot name a channel under a key the arguments do not carry.
    json args = json::parse(e.args_json, nullptr, false);
    // Arguments that do not parse, or are not an object, yield no channels rather than an error.
    if (args.is_object()) {
      for (auto& [k, v] : args.items()) {
        if (!v.is_string()) continue;
        const std::string& s = v.get_ref<const std::string&>();
        if (s.compare(0, channel_prefix.size(), channel_prefix) != 0) continue;
        std::string digits = s.substr(channel_prefix.size());
        // At most 15 digits keep stoull() from overflowing: "__zentaChannel:7" gives 7, while an
        // empty, longer or non-digit tail leaves the string an ordinary argument.
        if (digits.empty() || digits.size() > 15 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
          continue;
        e.channels[k] = std::stoull(digits);
      }
    }
  }
  return e;
}

std::string reply_ok(std::string_view json_text) { return "1" + std::string(json_text); }
std::string reply_error(std::string_view text) { return "0" + std::string(text); }

namespace {

void append_string_literal(std::string& out, std::string_view s) {
  // JSON quoting makes the text a script string literal. The replace handler puts U+FFFD in place
  // of invalid UTF-8, where the default would throw.
  out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The guard makes the script do nothing while the page has no __zentaRecv, instead of raising an
// error.
void batch_begin(std::string& script) { script += "window.__zentaRecv&&__zentaRecv(["; }

// The script must already hold the output of batch_begin(): back() needs a non-empty text, and a
// final '[' marks the first message, which takes no comma. An event "a" with data {} becomes
// [0,"a","{}"], so JSON data arrives as a string, not as an object.
void batch_add(std::string& script, const Outgoing& m) {
  if (script.back() != '[') script += ',';
  script += '[';
  script += std::to_string(int(m.kind));
  script += ',';
  if (m.kind == Outgoing::channel_json || m.kind == Outgoing::channel_bytes)
    script += std::to_string(m.channel);
  else
    append_string_literal(script, m.name);
  script += ',';
  if (m.kind == Outgoing::channel_bytes) {
    script += '"';
    script += base64_encode(m.data);
    script += '"';
  } else {
    append_string_literal(script, m.data);
  }
  script += ']';
}

void batch_end(std::string& script) { script += "]);void 0"; }

std::string base64_encode(std::string_view in) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.resize((in.size() + 2) / 3 * 4);
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size(), i = 0, o = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out[o++] = table[v >> 18];
    out[o++] = table[(v >> 12) & 63];
    out[o++] = table[(v >> 6) & 63];
    out[o++] = table[v & 63];
  }
  // One or two bytes are left. "M" (0x4D) gives v = 0x4D0000, indices 19 and 16, and so "TQ==".
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0);
    out[o++] = table[v >> 18];
    out[o++] = table[(v >> 12) & 63];
    out[o++] = i + 1 < n ? table[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view in) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; i++) t[static_cast<unsigned char>(a[i])] = int8_t(i);
    return t;
  }();
  if (in.size() % 4 != 0) return fail("raw body is not base64 text");
  size_t pad = 0;
  // Padding shortens the output: "TQ==" has pad 2 and yields 4 / 4 * 3 - 2 = 1 byte.
  if (!in.empty() && in.back() == '=') pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.resize(in.size() / 4 * 3 - pad);
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t o = 0;
  for (size_t i = 0; i < in.size(); i += 4) {
    bool last = i + 4 == in.size();
    int a = table[p[i]], b = table[p[i + 1]];
    int c = last && pad == 2 ? 0 : table[p[i + 2]];
    int d = last && pad >= 1 ? 0 : table[p[i + 3]];
    // Invalid characters map to -1, whose sign bit survives the OR. '=' is invalid too, except in
    // the padding places of the last group, which were set to 0 above.
    if ((a | b | c | d) < 0) return fail("raw body is not base64 text");
    uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    out[o++] = char(v >> 16);
    if (o < out.size()) out[o++] = char((v >> 8) & 255);
    if (o < out.size()) out[o++] = char(v & 255);
  }
  return out;
}

Result<std::string> brotli_decode(std::string_view compressed) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return fail("out of memory");
  std::string out;
  size_t avail_in = compressed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult r;
  do {
    uint8_t buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    // All input is offered at once, so a request for more input means a truncated stream. It ends
    // the loop and fails below, as do bytes left after the stream's end.
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return fail("damaged compressed asset");
  return out;
}

}  // namespace zenta::platform

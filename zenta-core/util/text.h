// Text helpers: counting and cutting by Unicode code point, trimming, UTF-8
// repair. One place for these so every message is cut the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zenta {

// White space as the messages use it: ASCII blanks and the Unicode spaces.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim_start(std::string_view s);
// The words between runs of that white space; never an empty word.
std::vector<std::string_view> split_blanks(std::string_view s);
// The pieces between every `sep`, empty ones included: "a//b" is "a", "", "b";
// "" is one empty piece.
std::vector<std::string_view> split_at(std::string_view s, char sep);

// Number of code points in valid UTF-8 text.
size_t char_count(std::string_view s);

// The first `n` code points of `s` (all of it when it is shorter).
std::string_view first_chars(std::string_view s, size_t n);

// More than `n` code points: the first `n`, trailing white space removed,
// then `mark` ("…" unless told otherwise). Otherwise `s` unchanged.
std::string cut_text(std::string_view s, size_t n, std::string_view mark = "\u2026");

// One code point of UTF-8 at s[i]: its length in bytes, with the code point in
// *out, or 0 when the sequence there is invalid (overlong, surrogate, out of
// range or cut short).
size_t decode_utf8(std::string_view s, size_t i, char32_t* out);

// `c` appended as UTF-8; a value past U+10FFFF as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// True when `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// Invalid UTF-8 sequences replaced by U+FFFD, one per maximal invalid part,
// as most decoders do.
std::string utf8_repair(std::string_view bytes);

// Text safe to type into a terminal: C0 controls other than line feed and
// tab, DEL, and the C1 controls U+0080..U+009F (8-bit forms of escape
// sequences) dropped. Expects valid UTF-8.
std::string drop_controls(std::string_view s);

}  // namespace zenta

// Settings files that their program reads with comments in them (Gemini CLI's
// settings.json): the comments found and blanked out for the JSON reader,
// where each value lies in the text, and edits made in the text itself, so
// that every comment stays where the user put it. An edit goes only where
// the text already is JSON; the caller checks the result (same comments,
// the intended values) before it writes anything.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenta-core/json/json.h"
#include "zenta-core/util/result.h"

namespace zenta::hooks {

// The text with each comment outside strings ("//" to the end of its line,
// "/*" to "*/") turned into blanks, line feeds kept: the same offsets, and
// JSON where the text was JSON with comments.
std::string blank_comments(std::string_view text);

// The comments of the text, in order, each with its markers.
std::vector<std::string> comments_of(std::string_view text);

// Where one value lies: [begin, end) in the text; an object's members (key,
// value) and an array's items in order.
struct TextSpan {
  size_t begin = 0, end = 0;
  size_t key_begin = 0;  // a member's value: where the member's key starts
  json::Type type = json::Type::null;
  std::vector<std::pair<std::string, TextSpan>> members;
  std::vector<TextSpan> items;

  const TextSpan* member(std::string_view key) const;
};

// The spans of a JSON text (comments blanked): a leading byte-order mark and
// white space are skipped.
Result<TextSpan> scan_spans(std::string_view strict);

// Edits of `text` whose spans (of its blanked form) are given; each returns
// the new text. Added values are written in the pretty form, indented one
// level (two spaces) deeper than the line that opens their container.
std::string append_member(std::string_view text, const TextSpan& object, std::string_view key, const json::Value& v);
std::string append_item(std::string_view text, const TextSpan& array, const json::Value& v);
// Removes a member or an item with its comma; a comment inside what goes
// goes with it, which the caller's check then refuses.
std::string remove_member(std::string_view text, const TextSpan& object, size_t index);
std::string remove_item(std::string_view text, const TextSpan& array, size_t index);

}  // namespace zenta::hooks

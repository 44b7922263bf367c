/*
 * Edits JSON that carries comments by splicing its text instead of writing it anew from a parsed
 * tree. Comments are first turned into blanks of the same length, that copy is scanned into a tree
 * of byte ranges, and the ranges are then applied to the untouched text, which works because both
 * have the same offsets. An insertion or removal returns a new string that the old ranges no
 * longer fit, so a second edit needs a fresh blanking and scan. Nothing is kept between calls.
 */
#include "zenta-core/hooks/jsonc.h"

#include <fmt/format.h>

#include "zenta-core/hooks/settings_file.h"

namespace zenta::hooks {

namespace {

// Calls `on_comment(begin, end)` for each comment outside strings. An
// unclosed block comment runs to the end of the text.
template <class F>
void each_comment(std::string_view t, F&& on_comment) {
  // A quote after a backslash does not close the string, so the slashes in "a\"//b" are still
  // text.
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '/' && i + 1 < t.size() && (t[i + 1] == '/' || t[i + 1] == '*')) {
      size_t end;
      if (t[i + 1] == '/') {
        end = t.find('\n', i);
        if (end == std::string_view::npos) end = t.size();
      } else {
        end = t.find("*/", i + 2);
        end = end == std::string_view::npos ? t.size() : end + 2;
      }
      on_comment(i, end);
      // The loop's i++ then lands on `end`; for a line comment that is the line feed, which is not
      // part of the comment.
      i = end - 1;
    }
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks JSON without comments from front to back and notes where values lie, decoding only the
// member keys. `at` is the next unread byte and only moves forward.
struct Scanner {
  std::string_view t;
  size_t at = 0;

  void skip() {
    while (at < t.size() && is_space(t[at])) at++;
  }
  Status expect(char c) {
    skip();
    if (at >= t.size() || t[at] != c) return fail(fmt::format("expected '{}' at {}", c, at));
    at++;
    return {};
  }
  // `from` is the opening quote; the result is one past the closing one. A backslash skips the
  // byte after it, so \\" ends the string and \" does not.
  Result<size_t> string_end(size_t from) {
    for (size_t i = from + 1; i < t.size(); i++) {
      if (t[i] == '\\') i++;
      else if (t[i] == '"') return i + 1;
    }
    return fail("unclosed string");
  }
  Result<TextSpan> value(int depth) {
    // Each nested container is one recursive call, so this bounds the stack. The outermost value
    // is at depth 0.
    if (depth > 512) return fail("too deep");
    skip();
    if (at >= t.size()) return fail("value expected");
    TextSpan s;
    s.begin = at;
    char c = t[at];
    if (c == '{' || c == '[') {
      bool object = c == '{';
      s.type = object ? json::Type::object : json::Type::array;
      at++;
      skip();
      if (at < t.size() && t[at] == (object ? '}' : ']')) {
        s.end = ++at;
        return s;
      }
      for (;;) {
        std::string key;
        size_t key_begin = 0;
        if (object) {
          skip();
          key_begin = at;
          if (at >= t.size() || t[at] != '"') return fail("key expected");
          auto end = string_end(at);
          if (!end) return std::move(end).take_error();
          auto k = json::parse(t.substr(at, *end - at));
          if (!k || !k->is_string()) return fail("bad key");
          key = k->text;
          at = *end;
          if (auto st = expect(':'); !st) return std::move(st).take_error();
        }
        auto v = value(depth + 1);
        if (!v) return v;
        // Set by the parent, since value() itself starts after the colon. For an array item it is
        // 0.
        v->key_begin = key_begin;
        if (object) s.members.emplace_back(std::move(key), std::move(*v));
        else s.items.push_back(std::move(*v));
        skip();
        if (at < t.size() && t[at] == ',') {
          at++;
          continue;
        }
        if (auto st = expect(object ? '}' : ']'); !st) return std::move(st).take_error();
        s.end = at;
        return s;
      }
    }
    if (c == '"') {
      auto end = string_end(at);
      if (!end) return std::move(end).take_error();
      s.type = json::Type::string;
      s.end = at = *end;
      return s;
    }
    while (at < t.size() && !is_space(t[at]) && t[at] != ',' && t[at] != '}' && t[at] != ']') at++;
    // No byte was taken, as at the bracket in [1,] or the comma in [,1]. A token is only measured
    // here, not parsed: `type` stays null for numbers, true and false as well.
    if (at == s.begin) return fail("value expected");
    s.end = at;
    return s;
  }
};

// The white space that opens the line holding `pos`.
std::string_view line_indent(std::string_view t, size_t pos) {
  size_t start = t.rfind('\n', pos);
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t end = start;
  while (end < t.size() && (t[end] == ' ' || t[end] == '\t')) end++;
  return t.substr(start, end - start);
}

// `v` in the pretty form, its later lines indented by `indent`.
std::string indented(const json::Value& v, std::string_view indent) {
  std::string pretty = write_pretty(v), out;
  for (char c : pretty) {
    out += c;
    // The writer escapes line feeds inside strings, so each one met here starts a new line and no
    // string is altered.
    if (c == '\n') out += indent;
  }
  return out;
}

// Adds `entry` last in the container spanning `c`: after its last element's
// comma, before the white space that leads to its closing bracket, so that
// comments after the last element stay after it.
std::string append_entry(std::string_view t, const TextSpan& c, size_t last_end, bool has_last,
                         const std::string& entry) {
  std::string base(line_indent(t, c.begin));
  std::string inner = base + "  ";
  // A span ends one past its closing bracket.
  size_t close = c.end - 1;
  size_t ins = close;
  while (ins > c.begin + 1 && is_space(t[ins - 1])) ins--;
  std::string out(t.substr(0, ins));
  // `out` is still an exact prefix of `t`, so `last_end` is valid in it. The comma goes right
  // behind the element, ahead of a trailing comment: `1 // x` becomes `1, // x`.
  if (has_last) out.insert(last_end, ",");
  out += "\n" + inner + entry;
  std::string_view rest = t.substr(ins, close - ins);
  // A container closed on its last element's line, like {"a":1}, gets its bracket on a new line at
  // the base indent; otherwise the white space already there is reused.
  if (rest.find('\n') == std::string_view::npos) out += "\n" + base;
  else out += rest;
  out += t.substr(close);
  return out;
}

// Removes element `i` of `spans` (the elements' [begin, end) in order) from
// the container spanning `c`.
std::string remove_entry(std::string_view t, const TextSpan& c, const std::vector<std::pair<size_t, size_t>>& spans,
                         size_t i) {
  auto [begin, end] = spans[i];
  if (spans.size() == 1) {
    // Alone: what lies between the brackets goes, but for comments.
    return std::string(t.substr(0, begin)) + std::string(t.substr(end));
  }
  if (i + 1 < spans.size()) {
    // The element, its comma, and the rest of its line when only blanks
    // remain there; also the blanks that opened its line.
    size_t comma = t.find(',', end);
    size_t to = comma + 1;
    size_t from = begin;
    while (from > c.begin + 1 && (t[from - 1] == ' ' || t[from - 1] == '\t')) from--;
    // An element that opens its line and has only blanks after its comma takes the whole line with
    // it: removing 1 from "[\n  1,\n  2\n]" cuts bytes 2 up to 7 and leaves "[\n  2\n]". If
    // anything else follows on the line, its indentation stays for that.
    if (from > 0 && t[from - 1] == '\n') {
      size_t nl = to;
      while (nl < t.size() && (t[nl] == ' ' || t[nl] == '\t')) nl++;
      if (nl < t.size() && t[nl] == '\n') to = nl + 1;
      else from = begin;
    } else {
      from = begin;
    }
    return std::string(t.substr(0, from)) + std::string(t.substr(to));
  }
  // The last one: from the end of the one before, its comma with it.
  size_t from = spans[i - 1].second;
  // [1, 2] becomes [1]: the cut starts behind the 1, so no comma is left before the bracket.
  return std::string(t.substr(0, from)) + std::string(t.substr(end));
}

}  // namespace

// Works byte by byte, so a multi-byte character becomes several blanks and no later offset moves.
std::string blank_comments(std::string_view text) {
  std::string out(text);
  each_comment(text, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; i++)
      if (out[i] != '\n') out[i] = ' ';
  });
  return out;
}

std::vector<std::string> comments_of(std::string_view text) {
  std::vector<std::string> out;
  // In CRLF text a line comment's range includes the carriage return; without the trim the same
  // comment would differ between line-ending styles.
  each_comment(text, [&](size_t b, size_t e) {
    std::string_view c = text.substr(b, e - b);
    while (!c.empty() && (c.back() == '\r' || c.back() == '\n')) c.remove_suffix(1);
    out.emplace_back(c);
  });
  return out;
}

// With repeated keys the first wins. The pointer is into this span's own vector and is good only
// while that is unchanged.
const TextSpan* TextSpan::member(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

Result<TextSpan> scan_spans(std::string_view strict) {
  // The mark is stepped over, not cut off, so the offsets count it and fit the caller's text.
  // Reading stops at the end of the outermost value.
  Scanner s{strict};
  while (strict.substr(s.at).starts_with("\xEF\xBB\xBF")) s.at += 3;
  return s.value(0);
}

std::string append_member(std::string_view text, const TextSpan& object, std::string_view key,
                          const json::Value& v) {
  std::string entry;
  json::append_string(entry, key);
  // For an object whose line is indented by 2, the member stands at 4 and the value's later lines
  // get 4 plus their own pretty indent, so its children stand at 6.
  entry += ": " + indented(v, std::string(line_indent(text, object.begin)) + "  ");
  bool has_last = !object.members.empty();
  return append_entry(text, object, has_last ? object.members.back().second.end : 0, has_last, entry);
}

std::string append_item(std::string_view text, const TextSpan& array, const json::Value& v) {
  std::string entry = indented(v, std::string(line_indent(text, array.begin)) + "  ");
  bool has_last = !array.items.empty();
  return append_entry(text, array, has_last ? array.items.back().end : 0, has_last, entry);
}

// `index` counts members in text order and must be below their number; it is not checked.
std::string remove_member(std::string_view text, const TextSpan& object, size_t index) {
  std::vector<std::pair<size_t, size_t>> spans;
  // Starts at the key, so that key, colon and value go together.
  for (const auto& [k, v] : object.members) spans.emplace_back(v.key_begin, v.end);
  return remove_entry(text, object, spans, index);
}

std::string remove_item(std::string_view text, const TextSpan& array, size_t index) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (const TextSpan& v : array.items) spans.emplace_back(v.begin, v.end);
  return remove_entry(text, array, spans, index);
}

}  // namespace zenta::hooks

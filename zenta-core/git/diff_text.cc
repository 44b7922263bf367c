/*
 * Turns git's line output into FileChange records, bounds diff text and writes records as JSON.
 * parse_numstat ties the readers together: split_git_lines cuts the lines, parse_u32 reads the
 * counts and rename_target settles the path. The lines are views into the caller's text, which has
 * to outlive them; the records own their strings.
 */
#include "zenta-core/git/diff_text.h"



namespace zenta {

std::vector<std::string_view> split_git_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Stopping once start reaches the end is what avoids an empty last line: "a\n" gives one line,
  // "a\n\n" gives "a" and "".
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = nl;
    // The end > start test keeps the look back inside the current line, so an empty line stays
    // empty.
    if (end > start && text[end - 1] == '\r') end--;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // 64 bits leave room for one more digit than fits the result: 4294967296 is seen as too large
  // here instead of wrapping to 0.
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::string rename_target(std::string_view path) {
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  constexpr std::string_view arrow = " => ";
  size_t open = path.find('{');
  size_t close = path.rfind('}');
  // "a/{b => c}/d.rs" is put together from "a/", "c" and "/d.rs". Braces without an arrow inside,
  // as in "x{1}.c", belong to the name and fall through.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    std::string_view inner = path.substr(open + 1, close - open - 1);
    size_t a = inner.find(arrow);
    if (a != std::string_view::npos) {
      std::string joined(path.substr(0, open));
      joined += inner.substr(a + arrow.size());
      joined += path.substr(close + 1);
      // "src/{old => }/a.rs" leaves "src//a.rs".
      std::string out;
      out.reserve(joined.size());
      for (size_t i = 0; i < joined.size(); i++) {
        out += joined[i];
        if (joined[i] == '/' && i + 1 < joined.size() && joined[i + 1] == '/') i++;
      }
      return out;
    }
  }
  if (size_t a = path.find(arrow); a != std::string_view::npos) return std::string(path.substr(a + arrow.size()));
  return std::string(path);
}

std::vector<FileChange> parse_numstat(std::string_view numstat, std::string_view status) {
  std::vector<FileChange> out;
  for (std::string_view line : split_git_lines(numstat)) {
    size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos) continue;
    size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    // Git prints "-" for both counts of a binary file. parse_u32 rejects it, so the counts stay
    // absent, and the same "-" selects the kind.
    std::string_view added = line.substr(0, t1);
    std::string_view removed = line.substr(t1 + 1, t2 - t1 - 1);
    out.push_back(FileChange{rename_target(line.substr(t2 + 1)), parse_u32(added), parse_u32(removed),
                             added == "-" ? "binary" : "changed", std::nullopt});
  }
  for (std::string_view line : split_git_lines(status)) {
    if (line.size() >= 3 && line.substr(0, 3) == "?? ")
      out.push_back(FileChange{rename_target(line.substr(3)), std::nullopt, std::nullopt, "new", std::nullopt});
  }
  return out;
}

void cut_diff(std::string& text) {
  if (text.size() <= DIFF_LIMIT) return;
  // text[n] is the first byte to go, and it exists because the text is longer than the limit. If a
  // three-byte character starts at 399999, text[400000] is a continuation byte, n steps back to
  // 399999 and the whole character is dropped. The notice comes on top of the limit.
  size_t n = DIFF_LIMIT;
  // Back off to the first byte of the character that crosses the limit.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  text.resize(n);
  text += DIFF_CUT_NOTICE;
}

void PrintTo(const FileChange& c, std::ostream* os) {
  std::string out;
  json::Writer w(out);
  write_file_change(w, c);
  *os << out;
}

void write_file_change(json::Writer& w, const FileChange& c) {
  // An absent count is written as null with its key kept, which tells a binary file from one with
  // 0 lines.
  auto count = [&](const std::optional<uint32_t>& v) { v ? w.uint(*v) : w.null(); };
  w.begin_object();
  w.key("path");
  w.string(c.path);
  w.key("added");
  count(c.added);
  w.key("removed");
  count(c.removed);
  w.key("kind");
  w.string(c.kind);
  if (c.repo) {
    w.key("repo");
    w.string(*c.repo);
  }
  w.end_object();
}

}  // namespace zenta

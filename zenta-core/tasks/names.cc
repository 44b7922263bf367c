/*
 * Turns free text and paths into the titles, slugs and folder paths that tasks are named by.
 * slugify does the base work of folding text to ASCII words; task_slug and project_slug shorten or
 * extend its result, and tasks_root_under puts a slug into a path. The path helpers cut at both
 * kinds of separator whatever the platform, and those that return views point into the caller's
 * string.
 */
#include "zenta-core/tasks/names.h"

#include <algorithm>
#include <array>

#include "zenta-core/state/state.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {


// Folding of U+00E0..U+00FF after lower-casing; 0 marks a separator
// (æ ð ÷ ø þ and the rest of the block have no one-letter ASCII form).
constexpr std::array<char, 32> kFold = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c',  // à..å æ ç
    'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // è..ë ì..ï
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,    // ð ñ ò..ö ÷
    0,   'u', 'u', 'u', 'u', 'y', 0,   'y',  // ø ù..ü ý þ ÿ
};

// Compared with words slugify has already folded, so entries must be lower-case ASCII: "à" arrives
// as "a" and "é" as "e". Keep the array size equal to the number of words, as a larger one would
// add empty entries.
constexpr std::array<std::string_view, 34> kTaskStopWords = {
    "a",   "o",   "as",  "os",   "um",   "uma", "de",  "do",  "da", "dos", "das", "e",
    "em",  "no",  "na",  "nos",  "nas",  "para", "pra", "por", "com", "que", "the", "an",
    "of",  "to",  "in",  "on",   "for",  "and", "with", "at", "by",  "is",
};

bool is_sep(char c) { return c == '/' || c == '\\'; }

// A path of separators alone, such as "/", becomes empty.
std::string_view trim_seps_end(std::string_view s) {
  while (!s.empty() && is_sep(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// The views point into `s`, which must outlive them. In "a--b" the second dash ends a word of
// length zero, which is dropped, leaving "a" and "b".
std::vector<std::string_view> split_dashes(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('-', start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) words.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// For comparing only, not for opening files: "C:\Work\App\" becomes "c:/work/app", and "/" becomes
// "". Paths that differ only in case compare equal on every platform.
std::string normalise_path(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  return lower_text(s);
}

std::string title_from_prompt(std::string_view prompt) {
  // Trimming before the search for a newline keeps leading blank lines from giving an empty title.
  std::string_view s = trim(prompt);
  size_t nl = s.find('\n');
  std::string_view line = trim(nl == std::string_view::npos ? s : s.substr(0, nl));
  return cut_text(line, 60);
}

std::string strip_branch_prefix(std::string_view text) {
  std::string_view s = trim(text);
  if (s.starts_with("zenta/")) s.remove_prefix(6);
  return std::string(s);
}

// "Correção do Login!" is lowered, folded to "correcao-do-login-", and loses its last dash.
std::string slugify(std::string_view text) {
  std::string lower = lower_text(text);
  std::string folded;
  folded.reserve(lower.size());
  // Adds no dash at the start or after another, so a run of separators gives one.
  auto dash = [&] {
    if (!folded.empty() && folded.back() != '-') folded += '-';
  };
  // Only U+00E0..U+00FF fold, and those are all "\xC3" and one byte from
  // 0xA0 up; every other non-ASCII sequence is one separator.
  for (size_t i = 0; i < lower.size();) {
    unsigned char c = static_cast<unsigned char>(lower[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      folded += static_cast<char>(c);
      i++;
      continue;
    }
    if (c == 0xC3 && i + 1 < lower.size()) {
      unsigned char t = static_cast<unsigned char>(lower[i + 1]);
      // U+00E0 plus n is encoded as 0xC3 and 0xA0 plus n, so the second byte indexes the table
      // directly: "ç" ends in 0xA7 and gives entry 7, 'c'.
      if (t >= 0xA0 && t <= 0xBF && kFold[t - 0xA0]) {
        folded += kFold[t - 0xA0];
        i += 2;
        continue;
      }
    }
    dash();
    i++;
    if (c >= 0x80)
      while (i < lower.size() && (static_cast<unsigned char>(lower[i]) & 0xC0) == 0x80) i++;
  }
  while (!folded.empty() && folded.back() == '-') folded.pop_back();

  // Whole words only, and the separator counts even before the first word,
  // so a first word of 40 bytes or more leaves nothing.
  std::string out;
  for (std::string_view w : split_dashes(folded)) {
    // Stops at the first word that does not fit instead of trying later, shorter ones. With 35
    // bytes so far, a word of 5 would make 41 and ends the slug.
    if (out.size() + 1 + w.size() > 40) break;
    if (!out.empty()) out += '-';
    out += w;
  }
  return out.empty() ? "tarefa" : out;
}

bool skip_task_stop_words(std::string_view word) {
  return std::find(kTaskStopWords.begin(), kTaskStopWords.end(), word) != kTaskStopWords.end();
}

// "Fix the login of the admin page" gives "fix-login-admin-page". Stop words are dropped after
// slugify has made its 40-byte cut, so words beyond that cut are not considered.
std::string task_slug(std::string_view text) {
  std::string s = slugify(text);
  std::vector<std::string_view> all = split_dashes(s);
  std::vector<std::string_view> words;
  for (std::string_view w : all)
    if (!skip_task_stop_words(w)) words.push_back(w);
  // A text of stop words alone keeps them: "of the" gives "of-the".
  if (words.empty()) words = all;

  std::string out;
  for (size_t i = 0; i < words.size() && i < 4; i++) {
    if (i == 0) {
      out = words[0];
      continue;
    }
    if (out.size() + 1 + words[i].size() > 32) break;
    out += '-';
    out += words[i];
  }
  return out.empty() ? "tarefa" : out;
}

std::string_view generic_task_word(bool english) { return english ? "task" : "tarefa"; }

// Slugs are compared, not names, so "App" and "app!" clash, and both of them get the suffix,
// whichever is asked about.
std::string project_slug(const std::vector<Project>& projects, const Project& project) {
  std::string s = slugify(project.name);
  for (const Project& other : projects) {
    if (other.id != project.id && slugify(other.name) == s)
      return s + "-" + std::string(first_chars(project.id, 6));
  }
  return s;
}

std::string tasks_root_under(std::string_view home, char sep, std::string_view project_path,
                             std::string_view project_slug) {
  std::string project = normalise_path(project_path);
  std::string first;
  for (std::string_view word : {"zenta", "zenta-tasks"}) {
    std::string candidate = std::string(home) + sep + std::string(word) + sep + std::string(project_slug);
    if (first.empty()) first = candidate;
    std::string norm = normalise_path(candidate);
    // The added "/" keeps a sibling from counting as inside. For the project "/home/u/zenta" with
    // slug "zenta", "/home/u/zenta/zenta" is inside and skipped, while "/home/u/zenta-tasks/zenta"
    // is accepted.
    bool inside = norm == project || norm.starts_with(project + "/");
    if (!inside) return candidate;
  }
  // Both candidates lie inside when the project is the home folder itself; the "zenta" one is then
  // used.
  return first;
}

std::string project_folder_name(std::string_view project_path, std::string_view project_slug) {
  std::string name = path_file_name(project_path);
  if (name.empty() || name.find(':') != std::string::npos) return std::string(project_slug);
  return name;
}

std::string project_folder_name(const Project& project, std::string_view project_slug) {
  return project_folder_name(project.location.path, project_slug);
}

// "a/b/c/" returns "c" and leaves "a/b". An empty `rest` can mean either a root or no parts left.
std::string_view rsplit_path_next(std::string_view& rest) {
  rest = trim_seps_end(rest);
  size_t i = rest.size();
  while (i > 0 && !is_sep(rest[i - 1])) i--;
  std::string_view part = rest.substr(i);
  rest = i > 0 ? rest.substr(0, i - 1) : std::string_view{};
  return part;
}

std::optional<std::string> path_parent(std::string_view path) {
  std::string_view s = trim_seps_end(path);
  size_t i = s.size();
  while (i > 0 && !is_sep(s[i - 1])) i--;
  // "/" trims to nothing and so has no parent either.
  if (i == 0) return std::nullopt;
  return std::string(s.substr(0, i - 1));
}

std::string path_file_name(std::string_view path) {
  std::string_view rest = path;
  return std::string(rsplit_path_next(rest));
}

}  // namespace zenta

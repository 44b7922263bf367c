/*
 * Derives a handle from the first telling words of a task's title and numbers the repeats by age.
 * Nothing is kept between calls, so the same task list gives the same handles.
 */
#include "apps/desktop/bus/handles.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>

#include "zenta-core/tasks/names.h"

namespace zenta {

namespace {

constexpr std::array<std::string_view, 29> kHandleStopWords = {
    "a",  "o",  "as",  "os",   "de", "da", "do", "das", "dos", "e",  "em",  "no",  "na",   "nos", "nas",
    "para", "pra", "com", "um", "uma", "the", "of", "to", "an", "and", "in", "on", "for", "with",
};

bool is_stop_word(std::string_view w) {
  return std::find(kHandleStopWords.begin(), kHandleStopWords.end(), w) != kHandleStopWords.end();
}

std::string handle_base(std::string_view title) {
  std::string slug = slugify(title);
  std::vector<std::string_view> words = split_dashes(slug);
  std::erase_if(words, is_stop_word);
  if (words.empty()) return "tarefa";
  // The joining hyphen is not counted, so a handle of several words may
  // reach 18 bytes.
  std::string base(words[0]);
  for (size_t i = 1; i < words.size() && i < 3; i++) {
    // The words "fix", "login", "page" give "fix-login-page": 3 + 5 and then 9 + 4 stay within 17.
    // A first word is taken at whatever length.
    if (base.size() + words[i].size() > 17) break;
    base += '-';
    base += words[i];
  }
  return base;
}

}  // namespace

HandleMap agent_handles(const std::vector<Task>& tasks) {
  std::vector<size_t> order(tasks.size());
  std::iota(order.begin(), order.end(), 0);
  // The oldest task gets the bare base and later ones "-2", "-3"; tasks created at the same time
  // keep their list order, so numbering does not flicker.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return tasks[a].created_at < tasks[b].created_at; });
  HandleMap handles;
  handles.reserve(tasks.size());
  std::unordered_map<std::string, unsigned> seen;
  for (size_t i : order) {
    std::string base = handle_base(tasks[i].title);
    unsigned n = ++seen[base];
    handles[tasks[i].id] = n == 1 ? base : base + "-" + std::to_string(n);
  }
  return handles;
}

}  // namespace zenta

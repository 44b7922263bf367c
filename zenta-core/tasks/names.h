// Task titles, slugs and the names of task folders and branches. A started
// task's name is both the last part of its branch ("zenta/<name>") and the
// name of its folder under the tasks root, so every rule that produces one
// lives here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta {

struct Project;

// At most 60 code points of the prompt's first line, trimmed; a longer line
// is cut, right-trimmed and ends in "…". A blank prompt gives "".
std::string title_from_prompt(std::string_view prompt);

// Trims, then drops one leading "zenta/".
std::string strip_branch_prefix(std::string_view text);

// Lower-case ASCII words joined by single '-', at most 40 bytes, never empty
// ("tarefa" stands in for a text without letters or digits).
std::string slugify(std::string_view text);

// Whether a slug word is one of the task slug's stop words.
bool skip_task_stop_words(std::string_view word);

// The slug of a text cut to at most four words without stop words, 32 bytes
// unless its first word alone is longer.
std::string task_slug(std::string_view text);

// The generic word a task's name falls back to: "task" while the page speaks
// English, "tarefa" otherwise.
std::string_view generic_task_word(bool english);

// The slug of `project`'s name, with '-' and the first six characters of its
// id appended when another project's name gives the same slug.
std::string project_slug(const std::vector<Project>& projects, const Project& project);

// <home>/zenta/<project slug>, or zenta-tasks in place of zenta when the first
// would be the project folder or lie inside it. Fails only when a WSL
// distribution's home folder cannot be read.
Result<std::string> tasks_root(const Location& location, std::string_view project_slug);

// The same rule with the home folder and separator given; tasks_root uses it.
std::string tasks_root_under(std::string_view home, char sep, std::string_view project_path,
                             std::string_view project_slug);

// The last part of the project's folder path, or the project slug when that
// part is empty or names a drive ("C:").
std::string project_folder_name(const Project& project, std::string_view project_slug);
std::string project_folder_name(std::string_view project_path, std::string_view project_slug);

// The non-empty words of a slug, split at its dashes.
std::vector<std::string_view> split_dashes(std::string_view s);

// A path in the form two paths compare in: lower-cased, '\' written '/',
// trailing separators dropped.
std::string normalise_path(std::string_view path);

// Path parts, with both '/' and '\' as separators and trailing separators
// ignored. The parent of "/srv" is "", of "name" nothing.
std::optional<std::string> path_parent(std::string_view path);
std::string path_file_name(std::string_view path);

// Takes the last part off `rest` (trailing separators first) and returns it;
// `rest` keeps what lies before that part's separator, or becomes empty.
std::string_view rsplit_path_next(std::string_view& rest);

}  // namespace zenta

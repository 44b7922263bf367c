// The diff of one untracked file, which `git diff` does not show: read from
// the task folder without ever leaving it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/util/result.h"

namespace zenta {

// The plain-name components of a relative path, or "arquivo inválido" for a
// path that starts with "/", starts with ".", holds a ".." component or a
// NUL. Repeated slashes and inner "." components are dropped ("a/./b" names
// a/b); the empty path gives no components (the folder itself).
Result<std::vector<std::string>> new_file_components(std::string_view path);

// The reply for the file `path` under `folder` (a path this process opens),
// shown as `name`: "diff --git a/{name} b/{name}\nnew file\n", then for a
// regular file "Binary file\n" or "--- /dev/null\n+++ b/{name}\n" and its
// lines as "+" lines, cut to the diff limit. Not a regular file (a folder, a
// symbolic link anywhere on the way, a device, a pipe): the header alone.
// No component is followed through a symbolic link, so the read stays inside
// `folder`. Errors are the system's texts.
Result<std::string> new_file_diff(const std::string& folder, std::string_view path, std::string_view name);

}  // namespace zenta

// memory_mb: the memory the program uses, its own process and the web
// view's processes together, as proportional set size (a shared page counts
// divided by the processes sharing it), so the figure adds up the way the
// machine's memory does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zenta::app {

struct ProcInfo {
  pid_t pid = 0;
  std::string name;           // the kernel's short name of the process (comm)
  std::optional<pid_t> ppid;  // none for the first processes
  uint64_t rss_bytes = 0;     // resident pages times the page size
};

// Every process under `proc` (normally "/proc"), read afresh; processes that
// end while they are read are left out.
std::vector<ProcInfo> list_processes(const std::filesystem::path& proc);

// Whether the name is a web-view process's: it begins with "webkit" (the
// web view's processes here) or "msedgewebview2", compared lower-cased.
bool webview_name(std::string_view name);

// The "Pss:" figure of a smaps_rollup text in bytes; none when the line is
// missing or its number does not parse.
std::optional<uint64_t> pss_bytes(std::string_view smaps_rollup);

// `self` and the web-view processes whose parents lead to it within 16
// lookups in the list, in list order.
std::vector<const ProcInfo*> counted_processes(pid_t self, const std::vector<ProcInfo>& list);

// The bytes the counted processes use: each one's Pss from
// `<proc>/<pid>/smaps_rollup`, else its resident size from the list.
uint64_t memory_bytes(pid_t self, const std::vector<ProcInfo>& list, const std::filesystem::path& proc);

// memory_bytes of this process in whole MiB.
uint64_t memory_mb();

}  // namespace zenta::app

/*
 * Adds up the memory of this process and of the web-view processes descended from it, by reading
 * /proc. One pass turns the stat file of each numbered folder into a ProcInfo; the list is then
 * narrowed to the processes that count, and smaps_rollup is read for those alone. Nothing is kept
 * between calls, so a process that ends midway is either left out or counted by its listed
 * resident size. The narrowed list holds pointers into the full one, which must outlive it
 * unchanged.
 */
#include "apps/desktop/lib/cmd_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "apps/desktop/lib/commands.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

namespace fs = std::filesystem;

namespace {

constexpr int kParentLookups = 16;
// Enough for any /proc/<pid>/stat or smaps_rollup; a longer one is not the
// kernel's.
constexpr size_t kProcFileLimit = 64 * 1024;

std::optional<std::string> read_small(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  auto text = read_at_most(fd.get(), kProcFileLimit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!digits(s)) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d = uint64_t(c - '0');
    // Tested before multiplying, so v * 10 + d cannot wrap: after 1844674407370955161 a digit 5
    // gives UINT64_MAX and passes, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// "<pid> (<comm>) <state> <ppid> ... <rss> ...": the name may hold blanks
// and parentheses, so it ends at the last ")".
std::optional<ProcInfo> parse_stat(pid_t pid, std::string_view stat, uint64_t page) {
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcInfo p;
  p.pid = pid;
  p.name = utf8_repair(stat.substr(open + 1, close - open - 1));
  std::vector<std::string_view> f = split_blanks(stat.substr(close + 1));
  // f[0] is the state (field 3), f[1] the parent (4), f[21] the resident pages (24).
  if (f.size() < 22) return std::nullopt;
  auto ppid = parse_unsigned(f[1]);
  auto rss = parse_unsigned(f[21]);
  if (!ppid || !rss) return std::nullopt;
  // A parent of 0 leaves ppid empty, which ends the parent walk in counted_processes.
  if (*ppid != 0) p.ppid = pid_t(*ppid);
  p.rss_bytes = *rss * page;
  return p;
}

}  // namespace

std::vector<ProcInfo> list_processes(const fs::path& proc) {
  std::vector<ProcInfo> out;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(proc.c_str()), ::closedir);
  if (!d) return out;
  long page = ::sysconf(_SC_PAGESIZE);
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    // Skips ".", ".." and entries such as "self". parse_unsigned alone would accept a leading "+".
    if (!digits(name)) continue;
    auto pid = parse_unsigned(name);
    if (!pid || *pid > uint64_t(INT32_MAX)) continue;
    auto stat = read_small(proc / name / "stat");
    if (!stat) continue;
    if (auto p = parse_stat(pid_t(*pid), *stat, page > 0 ? uint64_t(page) : 4096)) out.push_back(std::move(*p));
  }
  return out;
}

bool webview_name(std::string_view name) {
  auto starts = [&](std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  // Linux cuts comm to 15 bytes, so "WebKitWebProcess" arrives as "WebKitWebProces"; matching by
  // prefix still finds it.
  return starts("webkit") || starts("msedgewebview2");
}

std::optional<uint64_t> pss_bytes(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // The colon keeps out longer keys such as "Pss_Anon:". From "Pss:   1234 kB" the number left
    // is 1234, giving 1263616 bytes.
    if (line.substr(0, 4) != "Pss:") continue;
    std::string_view v = trim(line.substr(4));
    while (v.size() >= 2 && v.substr(v.size() - 2) == "kB") v.remove_suffix(2);
    auto kb = parse_unsigned(trim(v));
    if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
    return *kb * 1024;
  }
  return std::nullopt;
}

std::vector<const ProcInfo*> counted_processes(pid_t self, const std::vector<ProcInfo>& list) {
  std::unordered_map<pid_t, const ProcInfo*> by_pid;
  for (const ProcInfo& p : list) by_pid.emplace(p.pid, &p);
  // The first lookup is the process itself, so self may be its parent or stand up to 16 levels
  // above it. The limit also ends the walk should the parents in the list form a loop.
  auto descends = [&](pid_t pid) {
    pid_t cur = pid;
    for (int i = 0; i < kParentLookups; i++) {
      auto it = by_pid.find(cur);
      if (it == by_pid.end() || !it->second->ppid) return false;
      cur = *it->second->ppid;
      if (cur == self) return true;
    }
    return false;
  };
  std::vector<const ProcInfo*> out;
  for (const ProcInfo& p : list)
    if (p.pid == self || (webview_name(p.name) && descends(p.pid))) out.push_back(&p);
  return out;
}

uint64_t memory_bytes(pid_t self, const std::vector<ProcInfo>& list, const fs::path& proc) {
  uint64_t total = 0;
  for (const ProcInfo* p : counted_processes(self, list)) {
    std::optional<uint64_t> pss;
    if (auto text = read_small(proc / std::to_string(p->pid) / "smaps_rollup")) pss = pss_bytes(*text);
    // The resident size counts shared pages in full, so a process without a readable Pss can push
    // the total up.
    total += pss.value_or(p->rss_bytes);
  }
  return total;
}

uint64_t memory_mb() {
  const fs::path proc = "/proc";
  // The temporary list lives until the whole expression ends, so the pointers into it stay valid
  // inside memory_bytes. The division rounds down.
  return memory_bytes(::getpid(), list_processes(proc), proc) / (1024 * 1024);
}

void memory_commands(CommandList& l) {
  l.add("memory_mb", Runs::task, kNoState, [](Env&) -> Result<std::string> { return std::to_string(memory_mb()); });
}

}  // namespace zenta::app

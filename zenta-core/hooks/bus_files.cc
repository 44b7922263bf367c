/*
 * Reads, writes and clears the small files through which a task's agent and this process exchange
 * requests, replies, finished turns and notices. Each operation opens its folder first and then
 * names files relative to that open descriptor. A folder that cannot be opened ends the work there
 * quietly: the caller gets nothing, false or no effect.
 */
#include "zenta-core/hooks/bus_files.h"

#include <map>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::hooks {

namespace {

// The turns folder and the file's name in it.
struct TurnPlace {
  UniqueFd dir;
  std::string name;
};

// For ".../bus/turns/7.json" the opened folder is ".../bus/turns" and the name "7.json"; the 1
// covers just the last folder, `turns`.
std::optional<TurnPlace> turn_place(const std::string& turn_file) {
  std::filesystem::path p(turn_file);
  auto dir = open_folder_tail(p.parent_path(), 1);
  if (!dir) return std::nullopt;
  return TurnPlace{std::move(dir).value(), p.filename().string()};
}

}  // namespace

Result<UniqueFd> open_task_bus_folder(const std::string& host_dir, std::string_view sub, bool make) {
  // The count grows with the path: 1 covers the task's folder, 2 covers it and `sub`.
  if (sub.empty()) return open_folder_tail(host_dir, 1, make);
  return open_folder_tail(join_path(host_dir, sub), 2, make);
}

void write_bus_reply(const std::string& host_dir, std::string_view request_id, bool ok, std::string_view text) {
  auto in = open_task_bus_folder(host_dir, "in", true);
  if (!in) return;
  std::string content = fmt::format("{}\n{}\n", ok ? "ok" : "error", trim_end(text));
  std::string id(request_id);
  (void)atomic_write_at(in->get(), id + ".txt", content, 0644);
}

bool write_task_bus_file(const std::string& host_dir, std::string_view name, std::string_view text) {
  auto dir = open_task_bus_folder(host_dir, "", true);
  return dir && atomic_write_at(dir->get(), name, text, 0644).ok();
}

std::optional<std::string> take_turn_file(const std::string& turn_file) {
  auto place = turn_place(turn_file);
  if (!place) return std::nullopt;
  auto r = read_regular_at(place->dir.get(), place->name, kTurnFileLimit);
  if (!r || r->kind != FileKind::regular) return std::nullopt;
  // Deleted before the size check, so an oversized file is not reported again on the next call.
  // Its empty string still tells the caller that the turn ended, which nullopt would not.
  remove_regular_at(place->dir.get(), place->name);
  if (!r->whole) return std::string();
  return std::move(r->bytes);
}

void remove_turn_file(const std::string& turn_file) {
  if (auto place = turn_place(turn_file)) remove_regular_at(place->dir.get(), place->name);
}

void remove_turn_files(const std::vector<std::string>& turn_files) {
  // Grouped by parent, so ten files of one folder cost one open.
  std::map<std::filesystem::path, std::vector<std::string>> by_folder;
  for (const std::string& f : turn_files) {
    std::filesystem::path p(f);
    by_folder[p.parent_path()].push_back(p.filename().string());
  }
  for (const auto& [folder, names] : by_folder) {
    auto dir = open_folder_tail(folder, 1);
    if (!dir) continue;
    for (const std::string& n : names) remove_regular_at(dir->get(), n);
  }
}

void clear_stale_requests(const std::string& host_dir) {
  auto out = open_task_bus_folder(host_dir, "out");
  if (!out) return;
  auto entries = list_folder(out->get());
  if (!entries) return;
  for (const FolderEntry& e : *entries)
    if (e.kind == FileKind::regular && (e.name.ends_with(".req") || e.name.ends_with(".tmp")))
      remove_regular_at(out->get(), e.name);
}

void rewrite_notice(const std::string& host_dir, const std::function<std::string(const std::string&)>& update) {
  auto dir = open_task_bus_folder(host_dir, "", true);
  if (!dir) return;
  std::string old;
  // When the old text is missing or over the limit, `old` stays empty and the write below replaces
  // the file.
  if (auto r = read_regular_at(dir->get(), "notice", kNoticeLimit); r && r->kind == FileKind::regular && r->whole)
    old = std::move(r->bytes);
  (void)atomic_write_at(dir->get(), "notice", update(old), 0644);
}

}  // namespace zenta::hooks

#include "zenta-core/usage/usage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "zenta-core/exec/paths.h"
#include "zenta-core/json/json.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta {

std::vector<Location> usage_locations(const std::vector<Project>& projects) {
  std::vector<Location> out;
  std::vector<std::string> keys;
  for (const Project& p : projects) {
    if (p.location.kind == LocationKind::windows) continue;
    std::string key = location_key(p.location);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    out.push_back(p.location);
  }
  return out;
}

namespace {

std::optional<double> number_of(const json::Value& v) {
  switch (v.type) {
    case json::Type::unsigned_integer: return double(v.uint);
    case json::Type::negative_integer: return double(v.sint);
    case json::Type::floating: return v.real;
    default: return std::nullopt;
  }
}

// A reset time as Unix seconds: negatives and NaN give 0, values beyond the
// range the largest one, fractions are cut off.
std::optional<uint64_t> seconds_of(const json::Value& v) {
  switch (v.type) {
    case json::Type::unsigned_integer: return v.uint;
    case json::Type::negative_integer: return 0;
    case json::Type::floating: {
      double d = v.real;
      if (std::isnan(d) || d <= 0) return 0;
      if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
      return uint64_t(d);
    }
    default: return std::nullopt;
  }
}

std::optional<UsageWindow> read_window(const json::Value* w, uint64_t now) {
  if (!w || !w->is_object()) return std::nullopt;
  const json::Value* used = w->find("used_percentage");
  const json::Value* resets = w->find("resets_at");
  if (!used || !resets) return std::nullopt;
  std::optional<double> pct = number_of(*used);
  std::optional<uint64_t> at = seconds_of(*resets);
  if (!pct || !at || *at <= now) return std::nullopt;
  return UsageWindow{std::clamp(*pct, 0.0, 100.0), *at};
}

uint64_t mtime_secs(const struct stat& st) { return st.st_mtim.tv_sec > 0 ? uint64_t(st.st_mtim.tv_sec) : 0; }

}  // namespace

std::optional<UsageReport> parse_usage_record(std::string_view text, uint64_t now) {
  Result<json::Value> root = json::parse(text);
  if (!root || !root->is_object()) return std::nullopt;
  const json::Value* limits = root->find("rate_limits");
  if (!limits || !limits->is_object()) return std::nullopt;
  UsageReport r;
  r.session = read_window(limits->find("five_hour"), now);
  r.week = read_window(limits->find("seven_day"), now);
  if (!r.session && !r.week) return std::nullopt;
  return r;
}

std::optional<UsageReport> read_usage_files(const std::vector<std::string>& paths, uint64_t now) {
  std::optional<std::string> chosen;
  uint64_t chosen_time = 0;
  for (const std::string& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    uint64_t t = mtime_secs(st);
    if (chosen && t <= chosen_time) continue;
    // A file that cannot be read as text leaves the choice made so far.
    Result<std::string> text = read_file(path);
    if (!text || !valid_utf8(*text)) continue;
    chosen = std::move(*text);
    chosen_time = t;
  }
  if (!chosen) return std::nullopt;
  std::optional<UsageReport> r = parse_usage_record(*chosen, now);
  if (r) r->updated = chosen_time;
  return r;
}

std::optional<UsageReport> read_usage_report(const std::vector<Location>& locations, uint64_t now) {
  std::vector<std::string> paths;
  for (const Location& loc : locations) {
    Result<DataDir> dir = data_dir(loc);
    if (dir) paths.push_back(join_path(dir->on_host, "usage/claude.json"));
  }
  return read_usage_files(paths, now);
}

std::string usage_report_json(const std::optional<UsageReport>& report) {
  if (!report) return "null";
  auto window = [](const std::optional<UsageWindow>& w) {
    if (!w) return nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json o;
    o["used"] = w->used;
    o["resets_at"] = w->resets_at;
    return o;
  };
  nlohmann::ordered_json o;
  o["session"] = window(report->session);
  o["week"] = window(report->week);
  o["updated"] = report->updated;
  return o.dump();
}

}  // namespace zenta

// The compact JSON the page receives: whole records with the keys of
// state.json, and field writers that append one member to an object being
// written (the comma is the writer's business).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/json/json.h"
#include "zenta-core/state/state.h"

namespace zenta {

// A link as the page sees it, built by the agent bus from a Link and its
// statistics.
struct LinkView {
  std::string id;
  std::string from;
  std::string to;
  uint32_t msgs = 0;     // messages that went over the link
  uint64_t tokens = 0;   // estimate of the tokens that went over it
  bool operator==(const LinkView&) const = default;
};

// Whole objects as compact text.
std::string write_task(const Task& t);
std::string write_project(const Project& p);
// One progress message of a download: {"got": got, "total": total}, the
// total null when it is not known.
std::string progress_json(uint64_t got, std::optional<uint64_t> total);

void write_link_view(json::Writer& w, const LinkView& l);

void write_tasks_field(json::Writer& w, const std::vector<Task>& tasks);           // "tasks"
void write_links_field(json::Writer& w, const std::vector<LinkView>& links);       // "links"
void write_pr_field(json::Writer& w, const std::optional<PrInfo>& pr);             // "pr"
void write_repos_field(json::Writer& w, const std::vector<SubRepo>& repos);        // "repos"
void write_string_list_field(json::Writer& w, std::string_view key, const std::vector<std::string>& list);
void write_bool_field(json::Writer& w, std::string_view key, bool value);
void write_text_field(json::Writer& w, std::string_view key, std::string_view value);
void write_u64_field(json::Writer& w, std::string_view key, uint64_t value);
void write_u16_field(json::Writer& w, std::string_view key, uint16_t value);
void write_agent_field(json::Writer& w, std::string_view key, Agent value);

// A text-to-text map in the map's own iteration order (std::map,
// std::unordered_map, a vector of pairs, ...).
template <class Map>
void write_string_map_field(json::Writer& w, std::string_view key, const Map& map) {
  w.key(key);
  w.begin_object();
  for (const auto& [k, v] : map) {
    w.key(k);
    w.string(v);
  }
  w.end_object();
}

}  // namespace zenta

/*
 * Turns records and single members into compact JSON by driving a json::Writer. The functions that
 * return text wrap a compact writer around their own string and hand it over once the outermost
 * value is closed. The field writers append a key and its value, so they need an object already
 * open on the writer they are given, and they leave it open for the next member.
 */
#include "zenta-core/state/page_json.h"

namespace zenta {

std::string write_task(const Task& t) {
  std::string out;
  json::Writer w(out);
  write_task(w, t);
  return out;
}

std::string write_project(const Project& p) {
  std::string out;
  json::Writer w(out);
  write_project(w, p);
  return out;
}

std::string progress_json(uint64_t got, std::optional<uint64_t> total) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_u64_field(w, "got", got);
  w.key("total");
  // The test is on the optional, not on the number: a known total of 0 is written as 0. With got 5
  // and no total the text is {"got":5,"total":null}.
  if (total) w.uint(*total);
  else w.null();
  w.end_object();
  return out;
}

void write_link_view(json::Writer& w, const LinkView& l) {
  w.begin_object();
  w.key("id");
  w.string(l.id);
  w.key("from");
  w.string(l.from);
  w.key("to");
  w.string(l.to);
  w.key("msgs");
  w.uint(l.msgs);
  w.key("tokens");
  w.uint(l.tokens);
  w.end_object();
}

void write_tasks_field(json::Writer& w, const std::vector<Task>& tasks) {
  w.key("tasks");
  w.begin_array();
  for (const Task& t : tasks) write_task(w, t);
  w.end_array();
}

void write_links_field(json::Writer& w, const std::vector<LinkView>& links) {
  w.key("links");
  w.begin_array();
  for (const LinkView& l : links) write_link_view(w, l);
  w.end_array();
}

// An absent PR still gets its key, with null as the value.
void write_pr_field(json::Writer& w, const std::optional<PrInfo>& pr) {
  w.key("pr");
  if (pr)
    write_pr_info(w, *pr);
  else
    w.null();
}

void write_repos_field(json::Writer& w, const std::vector<SubRepo>& repos) {
  w.key("repos");
  write_sub_repos(w, repos);
}

void write_string_list_field(json::Writer& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

void write_bool_field(json::Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

void write_text_field(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void write_u64_field(json::Writer& w, std::string_view key, uint64_t value) {
  w.key(key);
  w.uint(value);
}

void write_u16_field(json::Writer& w, std::string_view key, uint16_t value) {
  w.key(key);
  w.uint(value);
}

void write_agent_field(json::Writer& w, std::string_view key, Agent value) {
  w.key(key);
  w.string(agent_name(value));
}

}  // namespace zenta

#include "zenta-core/state/state.h"

#include <span>

#include <fmt/format.h>

namespace zenta {

namespace {

constexpr std::string_view agent_names[] = {"claude",  "codex",       "gemini", "opencode",
                                            "copilot", "antigravity", "shell"};
constexpr std::string_view rule_names[] = {"note", "working", "waiting", "done"};
constexpr std::string_view pr_names[] = {"draft", "open", "merged", "closed"};
constexpr std::string_view kind_names[] = {"windows", "wsl", "local"};  // LocationKind order

template <class T, class U>
Status assign(Result<T> r, U& out) {
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return {};
}

template <class E, size_t N>
Result<E> enum_from_name(std::string_view name, const std::string_view (&names)[N]) {
  auto r = json::variant_from_name(name, names);
  if (!r) return std::move(r).take_error();
  return static_cast<E>(*r);
}

template <class E, size_t N>
Status read_enum(const json::Value& v, const std::string_view (&names)[N], E& out) {
  auto r = json::read_variant(v, names);
  if (!r) return std::move(r).take_error();
  out = static_cast<E>(*r);
  return {};
}

// An optional record: null means absent.
template <class T, class F>
Status read_optional(const json::Value& v, std::optional<T>& out, F&& read) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  return assign(read(v), out);
}

// An optional text: null means absent.
Status read_opt_text(const json::Value& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string s;
  if (Status st = json::read_into(v, s); !st) return st;
  out = std::move(s);
  return {};
}

// Reads `v` as a record of type T with `fields`, starting from T's defaults.
template <class T, size_t N, class F>
Result<T> read_as(const json::Value& v, std::string_view name, const json::FieldSpec (&fields)[N], F&& field) {
  T rec;
  Status st = json::read_record(v, name, fields,
                                [&](size_t i, const json::Value& f) { return field(rec, i, f); });
  if (!st) return std::move(st).take_error();
  return rec;
}

}  // namespace

// --- Constructors ------------------------------------------------------------

Column make_column(std::string id, std::string color, std::optional<ColumnRule> rule) {
  return Column{std::move(id), {}, std::move(color), rule};
}

std::vector<Column> default_columns() {
  return {
      make_column("backlog", "#9aa3b2", ColumnRule::note),
      make_column("progress", "#9ec0f5", ColumnRule::working),
      make_column("waiting", "#f2b661", ColumnRule::waiting),
      make_column("review", "#7dd3a8", ColumnRule::done),
      make_column("done", "#6b7380", std::nullopt),
  };
}

Settings default_settings() { return Settings{}; }

AppState clone_app_state(const AppState& s) { return s; }

// --- Names -------------------------------------------------------------------

const char* agent_name(Agent a) { return agent_names[static_cast<size_t>(a)].data(); }
const char* column_rule_name(ColumnRule r) { return rule_names[static_cast<size_t>(r)].data(); }
const char* pr_state_name(PrState s) { return pr_names[static_cast<size_t>(s)].data(); }

Result<Agent> agent_from_name(std::string_view name) { return enum_from_name<Agent>(name, agent_names); }
Result<ColumnRule> column_rule_from_name(std::string_view name) {
  return enum_from_name<ColumnRule>(name, rule_names);
}
Result<PrState> pr_state_from_name(std::string_view name) { return enum_from_name<PrState>(name, pr_names); }
Result<LocationKind> location_kind_from_name(std::string_view name) {
  return enum_from_name<LocationKind>(name, kind_names);
}

// --- Readers -----------------------------------------------------------------

Result<Location> read_location(const json::Value& v) {
  // The kind decides which other members belong; it may come anywhere in
  // the object, or first in the array form.
  const json::Value* kind_value = nullptr;
  if (v.is_object()) {
    kind_value = v.find("kind");
    if (!kind_value) return json::missing_field("kind");
  } else if (v.is_array()) {
    if (v.items.empty()) return fail("invalid length 0, expected struct Location");
    kind_value = &v.items[0];
  } else {
    return json::invalid_type(v, "struct Location");
  }
  if (!kind_value->is_string()) return json::invalid_type(*kind_value, "a string");
  auto kind = location_kind_from_name(kind_value->text);
  if (!kind) return std::move(kind).take_error();

  Location loc;
  loc.kind = *kind;
  static constexpr json::FieldSpec wsl_fields[] = {{"kind", true}, {"distro", true}, {"path", true}};
  static constexpr json::FieldSpec path_fields[] = {{"kind", true}, {"path", true}};
  bool wsl = *kind == LocationKind::wsl;
  std::span<const json::FieldSpec> fields = wsl ? std::span<const json::FieldSpec>(wsl_fields)
                                                : std::span<const json::FieldSpec>(path_fields);
  Status st = json::read_record(v, "Location", fields, [&](size_t i, const json::Value& f) -> Status {
    if (i == 0) return {};  // the kind, read above
    if (wsl && i == 1) return json::read_into(f, loc.distro);
    return json::read_into(f, loc.path);
  });
  if (!st) return std::move(st).take_error();
  return loc;
}

Result<std::optional<ColumnRule>> read_column_rule(const json::Value& v) {
  if (v.is_null()) return std::optional<ColumnRule>();
  ColumnRule r{};
  if (Status st = read_enum(v, rule_names, r); !st) return std::move(st).take_error();
  return std::optional<ColumnRule>(r);
}

Result<Column> read_column(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {{"id", true}, {"name", false}, {"color", true}, {"rule", false}};
  return read_as<Column>(v, "Column", fields, [](Column& c, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return json::read_into(f, c.id);
      case 1: return json::read_into(f, c.name);
      case 2: return json::read_into(f, c.color);
      default: return assign(read_column_rule(f), c.rule);
    }
  });
}

Result<std::vector<Column>> read_column_list(const json::Value& v) {
  return json::read_list<Column>(v, read_column);
}

Result<Board> read_board(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {{"columns", false}};
  return read_as<Board>(v, "Board", fields, [](Board& b, size_t, const json::Value& f) {
    return assign(read_column_list(f), b.columns);
  });
}

static Result<SubRepo> read_sub_repo(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {{"dir", true}, {"base_branch", true}};
  return read_as<SubRepo>(v, "SubRepo", fields, [](SubRepo& r, size_t i, const json::Value& f) {
    return json::read_into(f, i == 0 ? r.dir : r.base_branch);
  });
}

Result<std::vector<SubRepo>> read_sub_repo_list(const json::Value& v) {
  return json::read_list<SubRepo>(v, read_sub_repo);
}

Result<Project> read_project(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {{"id", true},          {"name", true}, {"location", true},
                                               {"base_branch", true}, {"git", false}, {"board", false},
                                               {"repos", false}};
  return read_as<Project>(v, "Project", fields, [](Project& p, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return json::read_into(f, p.id);
      case 1: return json::read_into(f, p.name);
      case 2: return assign(read_location(f), p.location);
      case 3: return json::read_into(f, p.base_branch);
      case 4: return json::read_into(f, p.git);
      case 5: return assign(read_board(f), p.board);
      default: return assign(read_sub_repo_list(f), p.repos);
    }
  });
}

Result<std::vector<Project>> read_project_list(const json::Value& v) {
  return json::read_list<Project>(v, read_project);
}

Result<Draft> read_draft(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {
      {"branch", false}, {"existing_branch", false}, {"install_deps", false}};
  return read_as<Draft>(v, "Draft", fields, [](Draft& d, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return read_opt_text(f, d.branch);
      case 1: return json::read_into(f, d.existing_branch);
      default: return json::read_into(f, d.install_deps);
    }
  });
}

Result<After> read_after(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {{"task", true}, {"base", false}};
  return read_as<After>(v, "After", fields, [](After& a, size_t i, const json::Value& f) {
    return json::read_into(f, i == 0 ? a.task : a.base);
  });
}

Result<PrInfo> read_pr_info(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {
      {"number", true}, {"state", true}, {"url", true}, {"checked_at", false}};
  return read_as<PrInfo>(v, "PrInfo", fields, [](PrInfo& p, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return json::read_into(f, p.number);
      case 1: return read_enum(f, pr_names, p.state);
      case 2: return json::read_into(f, p.url);
      default: return json::read_into(f, p.checked_at);
    }
  });
}

Result<Agent> read_agent_kind(const json::Value& v) {
  Agent a{};
  if (Status st = read_enum(v, agent_names, a); !st) return std::move(st).take_error();
  return a;
}

Result<Task> read_task(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {
      {"id", true},          {"project_id", true},    {"title", true},       {"prompt", false},
      {"branch", true},      {"worktree", true},      {"agent", true},       {"port", true},
      {"install_deps", true}, {"created_at", true},   {"started", false},    {"own_session", false},
      {"draft", false},      {"column", false},       {"column_since", false}, {"pinned", false},
      {"pr", false},         {"in_project", false},   {"after", false},      {"repos", false}};
  return read_as<Task>(v, "Task", fields, [](Task& t, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return json::read_into(f, t.id);
      case 1: return json::read_into(f, t.project_id);
      case 2: return json::read_into(f, t.title);
      case 3: return json::read_into(f, t.prompt);
      case 4: return json::read_into(f, t.branch);
      case 5: return json::read_into(f, t.worktree);
      case 6: return assign(read_agent_kind(f), t.agent);
      case 7: return json::read_into(f, t.port);
      case 8: return json::read_into(f, t.install_deps);
      case 9: return json::read_into(f, t.created_at);
      case 10: return json::read_into(f, t.started);
      case 11: return json::read_into(f, t.own_session);
      case 12: return read_optional(f, t.draft, read_draft);
      case 13: return json::read_into(f, t.column);
      case 14: return json::read_into(f, t.column_since);
      case 15: return json::read_into(f, t.pinned);
      case 16: return read_optional(f, t.pr, read_pr_info);
      case 17: return json::read_into(f, t.in_project);
      case 18: return read_optional(f, t.after, read_after);
      default: return assign(read_sub_repo_list(f), t.repos);
    }
  });
}

Result<std::vector<Task>> read_task_list(const json::Value& v) { return json::read_list<Task>(v, read_task); }

static Result<Link> read_link(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {{"id", true}, {"from", true}, {"to", true}};
  return read_as<Link>(v, "Link", fields, [](Link& l, size_t i, const json::Value& f) {
    return json::read_into(f, i == 0 ? l.id : i == 1 ? l.from : l.to);
  });
}

Result<std::vector<Link>> read_link_list(const json::Value& v) { return json::read_list<Link>(v, read_link); }

Result<Settings> read_settings(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {
      {"language", false},      {"ui_font", false},       {"term_font", false},   {"term_font_size", false},
      {"default_agent", false}, {"install_deps", false},  {"notifications", false}, {"auto_update", false},
      {"agent_hooks", false},   {"claude_usage", false}};
  return read_as<Settings>(v, "Settings", fields, [](Settings& s, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return json::read_into(f, s.language);
      case 1: return json::read_into(f, s.ui_font);
      case 2: return json::read_into(f, s.term_font);
      case 3: return json::read_into(f, s.term_font_size);
      case 4: return assign(read_agent_kind(f), s.default_agent);
      case 5: return json::read_into(f, s.install_deps);
      case 6: return json::read_into(f, s.notifications);
      case 7: return json::read_into(f, s.auto_update);
      case 8: return json::read_into(f, s.agent_hooks);
      default: return json::read_into(f, s.claude_usage);
    }
  });
}

Result<NewTask> read_new_task(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {
      {"project_id", true},    {"prompt", true}, {"agent", true},      {"branch", false}, {"existing_branch", false},
      {"install_deps", false}, {"draft", false}, {"in_project", false}, {"after", false}};
  return read_as<NewTask>(v, "NewTask", fields, [](NewTask& n, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return json::read_into(f, n.project_id);
      case 1: return json::read_into(f, n.prompt);
      case 2: return assign(read_agent_kind(f), n.agent);
      case 3: return read_opt_text(f, n.branch);
      case 4: return json::read_into(f, n.existing_branch);
      case 5: return json::read_into(f, n.install_deps);
      case 6: return json::read_into(f, n.draft);
      case 7: return json::read_into(f, n.in_project);
      default: return read_opt_text(f, n.after);
    }
  });
}

Result<AppState> read_app_state(const json::Value& v) {
  static constexpr json::FieldSpec fields[] = {
      {"projects", false}, {"tasks", false}, {"settings", false}, {"links", false}, {"links_paused", false}};
  return read_as<AppState>(v, "AppState", fields, [](AppState& s, size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return assign(read_project_list(f), s.projects);
      case 1: return assign(read_task_list(f), s.tasks);
      case 2: return assign(read_settings(f), s.settings);
      case 3: return assign(read_link_list(f), s.links);
      default: return json::read_into(f, s.links_paused);
    }
  });
}

Result<AppState> parse_app_state(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::move(tree).take_error();
  return read_app_state(*tree);
}

// --- Writer ------------------------------------------------------------------

static void write_location(json::Writer& w, const Location& l) {
  w.begin_object();
  w.key("kind");
  w.string(location_kind_name(l.kind));
  if (l.kind == LocationKind::wsl) {
    w.key("distro");
    w.string(l.distro);
  }
  w.key("path");
  w.string(l.path);
  w.end_object();
}

static void write_column(json::Writer& w, const Column& c) {
  w.begin_object();
  w.key("id");
  w.string(c.id);
  w.key("name");
  w.string(c.name);
  w.key("color");
  w.string(c.color);
  w.key("rule");
  if (c.rule)
    w.string(column_rule_name(*c.rule));
  else
    w.null();
  w.end_object();
}

void write_sub_repos(json::Writer& w, const std::vector<SubRepo>& repos) {
  w.begin_array();
  for (const SubRepo& r : repos) {
    w.begin_object();
    w.key("dir");
    w.string(r.dir);
    w.key("base_branch");
    w.string(r.base_branch);
    w.end_object();
  }
  w.end_array();
}

void write_project(json::Writer& w, const Project& p) {
  w.begin_object();
  w.key("id");
  w.string(p.id);
  w.key("name");
  w.string(p.name);
  w.key("location");
  write_location(w, p.location);
  w.key("base_branch");
  w.string(p.base_branch);
  w.key("git");
  w.boolean(p.git);
  w.key("board");
  w.begin_object();
  w.key("columns");
  w.begin_array();
  for (const Column& c : p.board.columns) write_column(w, c);
  w.end_array();
  w.end_object();
  if (!p.repos.empty()) {
    w.key("repos");
    write_sub_repos(w, p.repos);
  }
  w.end_object();
}

void write_pr_info(json::Writer& w, const PrInfo& p) {
  w.begin_object();
  w.key("number");
  w.uint(p.number);
  w.key("state");
  w.string(pr_state_name(p.state));
  w.key("url");
  w.string(p.url);
  w.key("checked_at");
  w.uint(p.checked_at);
  w.end_object();
}

void write_task(json::Writer& w, const Task& t) {
  w.begin_object();
  w.key("id");
  w.string(t.id);
  w.key("project_id");
  w.string(t.project_id);
  w.key("title");
  w.string(t.title);
  w.key("prompt");
  w.string(t.prompt);
  w.key("branch");
  w.string(t.branch);
  w.key("worktree");
  w.string(t.worktree);
  w.key("agent");
  w.string(agent_name(t.agent));
  w.key("port");
  w.uint(t.port);
  w.key("install_deps");
  w.boolean(t.install_deps);
  w.key("created_at");
  w.uint(t.created_at);
  w.key("started");
  w.boolean(t.started);
  w.key("own_session");
  w.boolean(t.own_session);
  w.key("draft");
  if (t.draft) {
    w.begin_object();
    w.key("branch");
    if (t.draft->branch)
      w.string(*t.draft->branch);
    else
      w.null();
    w.key("existing_branch");
    w.boolean(t.draft->existing_branch);
    w.key("install_deps");
    w.boolean(t.draft->install_deps);
    w.end_object();
  } else {
    w.null();
  }
  w.key("column");
  w.string(t.column);
  w.key("column_since");
  w.uint(t.column_since);
  w.key("pinned");
  w.boolean(t.pinned);
  w.key("pr");
  if (t.pr)
    write_pr_info(w, *t.pr);
  else
    w.null();
  w.key("in_project");
  w.boolean(t.in_project);
  if (t.after) {
    w.key("after");
    w.begin_object();
    w.key("task");
    w.string(t.after->task);
    w.key("base");
    w.string(t.after->base);
    w.end_object();
  }
  if (!t.repos.empty()) {
    w.key("repos");
    write_sub_repos(w, t.repos);
  }
  w.end_object();
}

void write_settings(json::Writer& w, const Settings& s) {
  w.begin_object();
  w.key("language");
  w.string(s.language);
  w.key("ui_font");
  w.string(s.ui_font);
  w.key("term_font");
  w.string(s.term_font);
  w.key("term_font_size");
  w.uint(s.term_font_size);
  w.key("default_agent");
  w.string(agent_name(s.default_agent));
  w.key("install_deps");
  w.boolean(s.install_deps);
  w.key("notifications");
  w.boolean(s.notifications);
  w.key("auto_update");
  w.boolean(s.auto_update);
  w.key("agent_hooks");
  w.boolean(s.agent_hooks);
  w.key("claude_usage");
  w.boolean(s.claude_usage);
  w.end_object();
}

std::string write_state_json(const AppState& s) {
  std::string out;
  // Roughly what a task costs, so a large state is built without many regrowths.
  out.reserve(1024 + 1024 * s.tasks.size() + 1536 * s.projects.size() + 160 * s.links.size());
  json::Writer w(out, true);
  w.begin_object();
  w.key("projects");
  w.begin_array();
  for (const Project& p : s.projects) write_project(w, p);
  w.end_array();
  w.key("tasks");
  w.begin_array();
  for (const Task& t : s.tasks) write_task(w, t);
  w.end_array();
  w.key("settings");
  write_settings(w, s.settings);
  w.key("links");
  w.begin_array();
  for (const Link& l : s.links) {
    w.begin_object();
    w.key("id");
    w.string(l.id);
    w.key("from");
    w.string(l.from);
    w.key("to");
    w.string(l.to);
    w.end_object();
  }
  w.end_array();
  w.key("links_paused");
  w.boolean(s.links_paused);
  w.end_object();
  return out;
}

// --- Lookups -----------------------------------------------------------------

Result<Project> find_project(const AppState& s, std::string_view project_id) {
  for (const Project& p : s.projects)
    if (p.id == project_id) return p;
  return fail("projeto não encontrado");
}

Result<std::pair<Project, Task>> find_task(const AppState& s, std::string_view task_id) {
  for (const Task& t : s.tasks) {
    if (t.id != task_id) continue;
    auto p = find_project(s, t.project_id);
    if (!p) return std::move(p).take_error();
    return std::pair<Project, Task>(std::move(*p), t);
  }
  return fail("tarefa não encontrada");
}

Result<std::pair<Project, Task>> find_started_task(const AppState& s, std::string_view task_id) {
  auto r = find_task(s, task_id);
  if (r && r->second.draft) return fail("tarefa ainda não começou");
  return r;
}

}  // namespace zenta

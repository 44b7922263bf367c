/*
 * Reads application records from parsed JSON, writes them back, and looks up projects and tasks in
 * a state. Each value type has a Codec with a read and a write, and codecs nest: the one for a
 * list or an optional calls its element's, and the one for a record walks that record's field
 * table. Reading starts from a default-built value, so keys that do not occur keep their defaults,
 * and an error at any depth ends the whole read. The public functions at the end are thin entries
 * into these codecs. The lookups return copies, which stay valid when the state changes.
 */
#include "zenta-core/state/state.h"

#include <array>
#include <span>

#include <fmt/format.h>

namespace zenta {

namespace {

// In these tables the position of a name is the value of its enumerator, for reading and for
// writing. An enumerator added, removed or moved must change its table in the same way, or names
// shift to the wrong values.
constexpr std::string_view agent_names[] = {"claude",  "codex",       "gemini", "opencode",
                                            "copilot", "antigravity", "shell"};
constexpr std::string_view rule_names[] = {"note", "working", "waiting", "done"};
constexpr std::string_view pr_names[] = {"draft", "open", "merged", "closed"};
constexpr std::string_view kind_names[] = {"windows", "wsl", "local"};  // LocationKind order

// `out` is assigned only on success; on failure it keeps its old value and the error moves on to
// the caller.
template <class T, class U>
Status assign(Result<T> r, U& out) {
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return {};
}

// Taking the table by reference keeps its length N, so the search covers exactly its entries.
// "waiting" in rule_names is found at index 2, which becomes the ColumnRule with value 2.
template <class E, size_t N>
Result<E> enum_from_name(std::string_view name, const std::string_view (&names)[N]) {
  auto r = json::variant_from_name(name, names);
  if (!r) return std::move(r).take_error();
  return static_cast<E>(*r);
}

// Goes through read_variant, so besides "codex" it also takes the object form {"codex": null};
// enum_from_name takes the bare name only.
template <class E, size_t N>
Status read_enum(const json::Value& v, const std::string_view (&names)[N], E& out) {
  auto r = json::read_variant(v, names);
  if (!r) return std::move(r).take_error();
  out = static_cast<E>(*r);
  return {};
}

}  // namespace

// --- Constructors ------------------------------------------------------------

Column make_column(std::string id, std::string color, std::optional<ColumnRule> rule) {
  // The name is left empty; only the id, color and rule are given.
  return Column{std::move(id), {}, std::move(color), rule};
}

// The rule and the id differ for the last two: ColumnRule::done sits on `review`, while the column
// with the id `done` has no rule at all.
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
// Returning data() as a C string works because each table entry is a whole literal, ending in a
// zero byte. The index is not checked, so the value must be a declared enumerator.
const char* column_rule_name(ColumnRule r) { return rule_names[static_cast<size_t>(r)].data(); }
const char* pr_state_name(PrState s) { return pr_names[static_cast<size_t>(s)].data(); }

Result<Agent> agent_from_name(std::string_view name) { return enum_from_name<Agent>(name, agent_names); }
Result<ColumnRule> column_rule_from_name(std::string_view name) {
  return enum_from_name<ColumnRule>(name, rule_names);
}
Result<PrState> pr_state_from_name(std::string_view name) { return enum_from_name<PrState>(name, pr_names); }
// Reads names from kind_names, while Location is written through the switch in location_kind_name.
// The two must spell each kind alike, or a written location could not be read back.
Result<LocationKind> location_kind_from_name(std::string_view name) {
  return enum_from_name<LocationKind>(name, kind_names);
}

// --- Field tables ----------------------------------------------------------
// Each record's fields are listed once, in their JSON key order, with the
// member each key holds. The table drives both the record's reader (through
// json::read_record, so objects and the array form read alike) and its
// writer, so a field cannot be read in one order and written in another.

namespace {

// How one value type is read from and written as JSON. Records with a table
// get theirs below; the rest are the plain values and enumerations.
template <class T>
struct Codec;

// Supplies the read half only, picking the read_into overload by the type of `out`; each codec
// built on it adds its own write.
template <class T>
struct PlainCodec {
  static Status read(const json::Value& v, T& out) { return json::read_into(v, out); }
};

template <>
struct Codec<std::string> : PlainCodec<std::string> {
  static void write(json::Writer& w, const std::string& s) { w.string(s); }
};
template <>
struct Codec<bool> : PlainCodec<bool> {
  static void write(json::Writer& w, bool b) { w.boolean(b); }
};
// The writer has one integer call, taking 64 bits, so the narrower types widen without loss here.
// Reading still goes by T's own overload.
template <class T>
struct UintCodec : PlainCodec<T> {
  static void write(json::Writer& w, T n) { w.uint(n); }
};
template <>
struct Codec<uint16_t> : UintCodec<uint16_t> {};
template <>
struct Codec<uint32_t> : UintCodec<uint32_t> {};
template <>
struct Codec<uint64_t> : UintCodec<uint64_t> {};

// The table is a template argument, so the codec needs no state and its functions can stay static.
// Writing indexes the table unchecked, as the name functions do.
template <class E, const auto& Names>
struct EnumCodec {
  static Status read(const json::Value& v, E& out) { return read_enum(v, Names, out); }
  static void write(json::Writer& w, E e) { w.string(Names[static_cast<size_t>(e)]); }
};
template <>
struct Codec<Agent> : EnumCodec<Agent, agent_names> {};
template <>
struct Codec<ColumnRule> : EnumCodec<ColumnRule, rule_names> {};
template <>
struct Codec<PrState> : EnumCodec<PrState, pr_names> {};

// An optional value: null means absent, and absent is written as null
// unless its field is left out when empty.
template <class T>
struct Codec<std::optional<T>> {
  static Status read(const json::Value& v, std::optional<T>& out) {
    // Null must be caught before T's codec sees it. It also differs from a missing key: null
    // clears a value the caller preset, a missing key leaves it alone.
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // Reads into a fresh value, so a failure leaves `out` as it was, and a nested record takes its
    // defaults from T{} rather than from what `out` held before.
    T value{};
    if (Status st = Codec<T>::read(v, value); !st) return st;
    out = std::move(value);
    return {};
  }
  static void write(json::Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  // The list read replaces `out` as a whole instead of adding to it, and only when each element
  // was read. Every element starts from its own T{}, so nothing carries over from the one before.
  static Status read(const json::Value& v, std::vector<T>& out) {
    auto r = json::read_list<T>(v, [](const json::Value& item) -> Result<T> {
      T value{};
      if (Status st = Codec<T>::read(item, value); !st) return std::move(st).take_error();
      return value;
    });
    return assign(std::move(r), out);
  }
  static void write(json::Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const T& item : list) Codec<T>::write(w, item);
    w.end_array();
  }
};

// The location's keys depend on its kind, so it has no fixed table: the kind
// may come anywhere in the object, or first in the array form.
template <>
struct Codec<Location> {
  // Works in two passes: the kind is found first, since it decides which fields exist, then
  // read_record goes over the whole value with the field list for that kind.
  static Status read(const json::Value& v, Location& out) {
    const json::Value* kind_value = nullptr;
    if (v.is_object()) {
      // find gives the first `kind`; a second one is still refused, by read_record below.
      kind_value = v.find("kind");
      if (!kind_value) return json::missing_field("kind");
    } else if (v.is_array()) {
      // Must come before items[0], which does not exist in an empty array.
      if (v.items.empty()) return fail("invalid length 0, expected struct Location");
      kind_value = &v.items[0];
    } else {
      return json::invalid_type(v, "struct Location");
    }
    // Stricter than the other enumerations: the kind has to be a plain string, so {"wsl": null} is
    // refused here.
    if (!kind_value->is_string()) return json::invalid_type(*kind_value, "a string");
    auto kind = location_kind_from_name(kind_value->text);
    if (!kind) return std::move(kind).take_error();

    Location loc;
    loc.kind = *kind;
    // In the array form ["wsl", "d", "/p"] has three items and ["local", "/p"] two, so a third
    // item after "local" is too long. In the object form a `distro` beside a kind other than wsl
    // is just an unknown key and is skipped.
    static constexpr json::FieldSpec wsl_fields[] = {{"kind", true}, {"distro", true}, {"path", true}};
    static constexpr json::FieldSpec path_fields[] = {{"kind", true}, {"path", true}};
    bool wsl = *kind == LocationKind::wsl;
    std::span<const json::FieldSpec> fields = wsl ? std::span<const json::FieldSpec>(wsl_fields)
                                                  : std::span<const json::FieldSpec>(path_fields);
    Status st = json::read_record(v, "Location", fields, [&](size_t i, const json::Value& f) -> Status {
      if (i == 0) return {};  // the kind, read above
      // The path is field 2 for wsl but field 1 for the other kinds, so index 1 means `distro`
      // only when `wsl` is set; anything else that gets here is the path.
      if (wsl && i == 1) return json::read_into(f, loc.distro);
      return json::read_into(f, loc.path);
    });
    if (!st) return st;
    // Stored only after all fields were read, so a failed read never leaves a kind paired with
    // another location's path.
    out = std::move(loc);
    return {};
  }
  static void write(json::Writer& w, const Location& l) {
    w.begin_object();
    w.key("kind");
    w.string(location_kind_name(l.kind));
    // Mirrors the reader's field lists: a distro held by a location of another kind is not
    // written.
    if (l.kind == LocationKind::wsl) {
      w.key("distro");
      w.string(l.distro);
    }
    w.key("path");
    w.string(l.path);
    w.end_object();
  }
};

enum class Omit : uint8_t { never, when_empty };  // when_empty: an empty list, an absent optional

// One table row. Plain function pointers let the tables be compile-time constants; `empty` is null
// for a field that is written whatever it holds.
template <class R>
struct Field {
  json::FieldSpec spec;
  Status (*read)(const json::Value&, R&);
  void (*write)(json::Writer&, const R&);
  bool (*empty)(const R&);
};

// Takes a pointer-to-member type V R::* apart into the record R and the member type V, so a table
// row names only the member and its codec follows from the type.
template <class M>
struct MemberOf;
template <class R, class V>
struct MemberOf<V R::*> {
  using Record = R;
  using Value = V;
};

// An optional is asked whether it holds a value, never whether that value is empty: an optional
// holding an empty string counts as not empty. Other types need an empty() member.
template <class V>
bool is_empty(const V& v) {
  if constexpr (requires { v.has_value(); })
    return !v.has_value();
  else
    return v.empty();
}

// The field of member M under `key`.
template <auto M, Omit O = Omit::never>
constexpr Field<typename MemberOf<decltype(M)>::Record> field(std::string_view key, bool required) {
  using R = typename MemberOf<decltype(M)>::Record;
  using V = typename MemberOf<decltype(M)>::Value;
  bool (*empty)(const R&) = nullptr;
  // Compiled only for when_empty, because is_empty would not build for a bool or a number.
  if constexpr (O == Omit::when_empty) empty = [](const R& r) { return is_empty(r.*M); };
  // M is a template argument, so the lambdas capture nothing and convert to the plain function
  // pointers that Field holds.
  return {{key, required},
          [](const json::Value& v, R& r) { return Codec<V>::read(v, r.*M); },
          [](json::Writer& w, const R& r) { Codec<V>::write(w, r.*M); },
          empty};
}

// A record with a table: Table<R>::name (as read errors name it) and
// Table<R>::fields.
template <class R>
struct Table;

// read_record wants the specs in one contiguous run, while the table keeps them inside its rows.
// The copy is made at compile time and keeps the order, so index i means the same field in both.
template <class R, size_t N>
constexpr std::array<json::FieldSpec, N> specs_of(const Field<R> (&fields)[N]) {
  std::array<json::FieldSpec, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = fields[i].spec;
  return out;
}

template <class R>
struct RecordCodec {
  static constexpr auto specs = specs_of(Table<R>::fields);
  // Fields that do not occur keep what `out` held: the record's defaults.
  static Status read(const json::Value& v, R& out) {
    // Fields are stored straight into `out`, so a failure can leave it partly filled. That does no
    // harm below read_value, which drops its local value on an error.
    return json::read_record(v, Table<R>::name, specs,
                             [&](size_t i, const json::Value& f) { return Table<R>::fields[i].read(f, out); });
  }
  static void write(json::Writer& w, const R& r) {
    w.begin_object();
    for (const Field<R>& f : Table<R>::fields) {
      // The test has to precede key(), as a key once written needs a value. A field that can be
      // left out must also be marked not required in its table, or the written object would be
      // refused when read.
      if (f.empty && f.empty(r)) continue;
      w.key(f.spec.key);
      f.write(w, r);
    }
    w.end_object();
  }
};

// Chosen for any type whose Table has `fields`; a type with neither a table nor a codec of its own
// fails to compile. A table must be specialised before its Codec is first needed, which is why
// nested records stand above the records that hold them.
template <class R>
  requires requires { Table<R>::fields; }
struct Codec<R> : RecordCodec<R> {};

// Row order is the key order when writing and the position in the array form: ["api", "main"]
// reads as dir "api" and base_branch "main". Swapping rows, or inserting one before the end,
// changes what existing arrays mean.
template <>
struct Table<SubRepo> {
  static constexpr std::string_view name = "SubRepo";
  static constexpr Field<SubRepo> fields[] = {
      field<&SubRepo::dir>("dir", true),
      field<&SubRepo::base_branch>("base_branch", true),
  };
};

template <>
struct Table<Column> {
  static constexpr std::string_view name = "Column";
  static constexpr Field<Column> fields[] = {
      field<&Column::id>("id", true),
      field<&Column::name>("name", false),
      field<&Column::color>("color", true),
      field<&Column::rule>("rule", false),  // null (none), a name, or {"<name>": null}
  };
};

// Without `columns` the board keeps what a fresh Board holds; an empty list given explicitly
// leaves it with no columns.
template <>
struct Table<Board> {
  static constexpr std::string_view name = "Board";
  static constexpr Field<Board> fields[] = {
      field<&Board::columns>("columns", false),
  };
};

// `repos` disappears from the text when the list is empty, and reading takes the missing key as
// the default again.
template <>
struct Table<Project> {
  static constexpr std::string_view name = "Project";
  static constexpr Field<Project> fields[] = {
      field<&Project::id>("id", true),
      field<&Project::name>("name", true),
      field<&Project::location>("location", true),
      field<&Project::base_branch>("base_branch", true),
      field<&Project::git>("git", false),
      field<&Project::board>("board", false),
      field<&Project::repos, Omit::when_empty>("repos", false),
  };
};

template <>
struct Table<Draft> {
  static constexpr std::string_view name = "Draft";
  static constexpr Field<Draft> fields[] = {
      field<&Draft::branch>("branch", false),
      field<&Draft::existing_branch>("existing_branch", false),
      field<&Draft::install_deps>("install_deps", false),
  };
};

// Only `task` is needed, so a one-item array is enough and `base` stays at its default.
template <>
struct Table<After> {
  static constexpr std::string_view name = "After";
  static constexpr Field<After> fields[] = {
      field<&After::task>("task", true),
      field<&After::base>("base", false),
  };
};

template <>
struct Table<PrInfo> {
  static constexpr std::string_view name = "PrInfo";
  static constexpr Field<PrInfo> fields[] = {
      field<&PrInfo::number>("number", true),
      field<&PrInfo::state>("state", true),
      field<&PrInfo::url>("url", true),
      field<&PrInfo::checked_at>("checked_at", false),
  };
};

// The last required field, created_at, is the tenth, so the array form needs at least ten items,
// and `prompt` cannot be skipped there although an object may omit it. An empty `after` or `repos`
// is left out of the text; the other fields always appear, with null where an optional is absent.
template <>
struct Table<Task> {
  static constexpr std::string_view name = "Task";
  static constexpr Field<Task> fields[] = {
      field<&Task::id>("id", true),
      field<&Task::project_id>("project_id", true),
      field<&Task::title>("title", true),
      field<&Task::prompt>("prompt", false),
      field<&Task::branch>("branch", true),
      field<&Task::worktree>("worktree", true),
      field<&Task::agent>("agent", true),
      field<&Task::port>("port", true),
      field<&Task::install_deps>("install_deps", true),
      field<&Task::created_at>("created_at", true),
      field<&Task::started>("started", false),
      field<&Task::own_session>("own_session", false),
      field<&Task::draft>("draft", false),
      field<&Task::column>("column", false),
      field<&Task::column_since>("column_since", false),
      field<&Task::pinned>("pinned", false),
      field<&Task::pr>("pr", false),
      field<&Task::in_project>("in_project", false),
      field<&Task::after, Omit::when_empty>("after", false),
      field<&Task::repos, Omit::when_empty>("repos", false),
  };
};

template <>
struct Table<Link> {
  static constexpr std::string_view name = "Link";
  static constexpr Field<Link> fields[] = {
      field<&Link::id>("id", true),
      field<&Link::from>("from", true),
      field<&Link::to>("to", true),
  };
};

// Nothing is required, so {} reads as the same value default_settings() returns, and a text
// without one of these keys still loads.
template <>
struct Table<Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr Field<Settings> fields[] = {
      field<&Settings::language>("language", false),
      field<&Settings::ui_font>("ui_font", false),
      field<&Settings::term_font>("term_font", false),
      field<&Settings::term_font_size>("term_font_size", false),
      field<&Settings::default_agent>("default_agent", false),
      field<&Settings::install_deps>("install_deps", false),
      field<&Settings::notifications>("notifications", false),
      field<&Settings::auto_update>("auto_update", false),
      field<&Settings::agent_hooks>("agent_hooks", false),
      field<&Settings::claude_usage>("claude_usage", false),
  };
};

// Read only: the input of create_task.
template <>
struct Table<NewTask> {
  static constexpr std::string_view name = "NewTask";
  // The three required fields come first, so an array of three items is enough.
  static constexpr Field<NewTask> fields[] = {
      field<&NewTask::project_id>("project_id", true),
      field<&NewTask::prompt>("prompt", true),
      field<&NewTask::agent>("agent", true),
      field<&NewTask::branch>("branch", false),
      field<&NewTask::existing_branch>("existing_branch", false),
      field<&NewTask::install_deps>("install_deps", false),
      field<&NewTask::draft>("draft", false),
      field<&NewTask::in_project>("in_project", false),
      field<&NewTask::after>("after", false),
  };
};

// No key is required, so {} is a valid state. Each part brings its own rules, though: one task
// without an `id` fails the read of the whole state.
template <>
struct Table<AppState> {
  static constexpr std::string_view name = "AppState";
  static constexpr Field<AppState> fields[] = {
      field<&AppState::projects>("projects", false),
      field<&AppState::tasks>("tasks", false),
      field<&AppState::settings>("settings", false),
      field<&AppState::links>("links", false),
      field<&AppState::links_paused>("links_paused", false),
  };
};

// T{} is where defaults come from: the codecs overwrite only what occurs in the JSON.
template <class T>
Result<T> read_value(const json::Value& v) {
  T out{};
  if (Status st = Codec<T>::read(v, out); !st) return std::move(st).take_error();
  return out;
}

}  // namespace

// --- Readers -----------------------------------------------------------------

Result<Location> read_location(const json::Value& v) { return read_value<Location>(v); }
// Null is a success holding an empty optional, so callers have to check the Result first and the
// optional second.
Result<std::optional<ColumnRule>> read_column_rule(const json::Value& v) {
  return read_value<std::optional<ColumnRule>>(v);
}
Result<Column> read_column(const json::Value& v) { return read_value<Column>(v); }
Result<std::vector<Column>> read_column_list(const json::Value& v) { return read_value<std::vector<Column>>(v); }
Result<Board> read_board(const json::Value& v) { return read_value<Board>(v); }
Result<std::vector<SubRepo>> read_sub_repo_list(const json::Value& v) {
  return read_value<std::vector<SubRepo>>(v);
}
Result<Project> read_project(const json::Value& v) { return read_value<Project>(v); }
Result<std::vector<Project>> read_project_list(const json::Value& v) {
  return read_value<std::vector<Project>>(v);
}
Result<Draft> read_draft(const json::Value& v) { return read_value<Draft>(v); }
Result<After> read_after(const json::Value& v) { return read_value<After>(v); }
Result<PrInfo> read_pr_info(const json::Value& v) { return read_value<PrInfo>(v); }
Result<Agent> read_agent_kind(const json::Value& v) { return read_value<Agent>(v); }
Result<Task> read_task(const json::Value& v) { return read_value<Task>(v); }
Result<std::vector<Task>> read_task_list(const json::Value& v) { return read_value<std::vector<Task>>(v); }
Result<std::vector<Link>> read_link_list(const json::Value& v) { return read_value<std::vector<Link>>(v); }
Result<Settings> read_settings(const json::Value& v) { return read_value<Settings>(v); }
Result<NewTask> read_new_task(const json::Value& v) { return read_value<NewTask>(v); }
Result<AppState> read_app_state(const json::Value& v) { return read_value<AppState>(v); }

// Syntax errors are returned before any record is looked at. Empty text is an error too, not an
// empty state, since parse needs exactly one value.
Result<AppState> parse_app_state(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::move(tree).take_error();
  return read_app_state(*tree);
}

// --- Writer ------------------------------------------------------------------

void write_sub_repos(json::Writer& w, const std::vector<SubRepo>& repos) { Codec<std::vector<SubRepo>>::write(w, repos); }
// These append to the caller's writer, so the caller decides the layout, and the object lands
// wherever that writer stands.
void write_project(json::Writer& w, const Project& p) { Codec<Project>::write(w, p); }
void write_pr_info(json::Writer& w, const PrInfo& p) { Codec<PrInfo>::write(w, p); }
void write_task(json::Writer& w, const Task& t) { Codec<Task>::write(w, t); }
void write_settings(json::Writer& w, const Settings& s) { Codec<Settings>::write(w, s); }

// The reservation is an estimate, not a limit: 10 tasks, 2 projects and 5 links give 1024 + 10240
// + 3072 + 800 = 15136 bytes, and longer text simply grows the string.
std::string write_state_json(const AppState& s) {
  std::string out;
  // Roughly what a task costs, so a large state is built without many regrowths.
  out.reserve(1024 + 1024 * s.tasks.size() + 1536 * s.projects.size() + 160 * s.links.size());
  // The writer starts at out.size(), which reserve leaves at 0, so the text begins at the first
  // byte.
  json::Writer w(out, true);
  Codec<AppState>::write(w, s);
  return out;
}

// --- Lookups -----------------------------------------------------------------

Result<Project> find_project(const AppState& s, std::string_view project_id) {
  // The first project with the id wins, and the caller gets a copy; changing it does not change
  // the state.
  for (const Project& p : s.projects)
    if (p.id == project_id) return p;
  return fail("projeto não encontrado");
}

Result<std::pair<Project, Task>> find_task(const AppState& s, std::string_view task_id) {
  for (const Task& t : s.tasks) {
    if (t.id != task_id) continue;
    auto p = find_project(s, t.project_id);
    // A task whose project is not in the state fails with the project's error, not with the one
    // for an unknown task.
    if (!p) return std::move(p).take_error();
    // The project is already a local copy and can be moved; the task still belongs to the state
    // and is copied.
    return std::pair<Project, Task>(std::move(*p), t);
  }
  return fail("tarefa não encontrada");
}

Result<std::pair<Project, Task>> find_started_task(const AppState& s, std::string_view task_id) {
  auto r = find_task(s, task_id);
  // `r` is tested first, because a failed lookup has no task to look at; its error is returned
  // unchanged below. Only `draft` decides here, the task's `started` field is not consulted.
  if (r && r->second.draft) return fail("tarefa ainda não começou");
  return r;
}

}  // namespace zenta

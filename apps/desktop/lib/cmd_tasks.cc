#include "apps/desktop/lib/cmd_tasks.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/bus/handles.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/drafts.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

namespace {

constexpr size_t kMaxTitle = 120;

Project* find_project(AppState& s, std::string_view id) {
  auto it = std::find_if(s.projects.begin(), s.projects.end(), [&](const Project& p) { return p.id == id; });
  return it == s.projects.end() ? nullptr : &*it;
}

Task* find_task_in(AppState& s, std::string_view id) {
  auto it = std::find_if(s.tasks.begin(), s.tasks.end(), [&](const Task& t) { return t.id == id; });
  return it == s.tasks.end() ? nullptr : &*it;
}

// Another stored task holding the new task's port gets it a free one; the
// copy the port was picked from may be older than the state now.
void settle_port(const AppState& s, Task& t) {
  if (port_taken(s.tasks, t.port, t.id)) t.port = free_task_port(s.tasks);
}

bool is_starting(App& app, std::string_view id) { return app.starting.lock()->count(std::string(id)) > 0; }

// Takes the id out of the set of tasks being started however the start ends.
struct StartingMark {
  App& app;
  std::string id;
  ~StartingMark() { app.starting.lock()->erase(id); }
};

}  // namespace

Result<std::pair<Project, Task>> find_task(App& app, std::string_view task_id) {
  return zenta::find_task(*app.state.lock(), task_id);
}

Result<std::pair<Project, Task>> find_started_task(App& app, std::string_view task_id) {
  return zenta::find_started_task(*app.state.lock(), task_id);
}

TaskColumnEvent task_column_payload(const Task& t) { return {t.id, t.column, t.column_since, t.pinned}; }

std::string task_column_json(const TaskColumnEvent& e) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_text_field(w, "task_id", e.task_id);
  write_text_field(w, "column", e.column);
  write_u64_field(w, "column_since", e.column_since);
  write_bool_field(w, "pinned", e.pinned);
  w.end_object();
  return out;
}

void emit_task_column(App& app, const TaskColumnEvent& e) { emit(app, "task-column", task_column_json(e)); }

std::string normalise_title(std::string_view title) {
  std::string out;
  std::string_view rest = trim_start(title);
  while (!rest.empty()) {
    // The word runs up to the next white space, found where trimming from a
    // code point would change the text.
    size_t end = 0;
    while (end < rest.size() && trim_start(rest.substr(end)).size() == rest.size() - end) {
      end++;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) end++;
    }
    if (!out.empty()) out += ' ';
    out.append(rest.substr(0, end));
    if (char_count(out) >= kMaxTitle) break;
    rest = trim_start(rest.substr(end));
  }
  return std::string(first_chars(out, kMaxTitle));
}

Result<std::string> create_task(App& app, const NewTask& in) {
  std::optional<After> after;
  if (in.draft && in.after) {
    Project project;
    {
      auto s = app.state.lock();
      Project* p = find_project(*s, in.project_id);
      if (!p) return fail("projeto não encontrado");
      project = *p;
    }
    auto base = resolve_commit(project.location, project.base_branch);
    if (!base) return fail(fmt::format("não deu para ler a branch {} do projeto", project.base_branch));
    after = After{*in.after, *base};
  }

  if (in.draft) {
    auto s = app.state.lock();
    Project* p = find_project(*s, in.project_id);
    if (!p) return fail("projeto não encontrado");
    Task draft = new_draft_task(*p, in);
    if (after) {
      Task* waited = find_task_in(*s, after->task);
      if (!waited || waited->project_id != p->id || waited->draft)
        return fail("a tarefa escolhida para esperar não existe mais");
      draft.after = after;
    }
    s->tasks.push_back(draft);
    if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
    return write_task(draft);
  }

  Project project;
  AppState copy;
  {
    auto s = app.state.lock();
    Project* p = find_project(*s, in.project_id);
    if (!p) return fail("projeto não encontrado");
    project = *p;
    copy = clone_app_state(*s);
  }
  auto made = create_task_worktrees(copy, project, in, app.english);
  if (!made) return std::move(made).take_error();
  Task task = std::move(made).value();

  {
    auto s = app.state.lock();
    // The project may have been removed while git ran: a task stored now
    // would belong to nothing, so what was made on disk goes again.
    if (find_project(*s, project.id)) {
      settle_port(*s, task);
      s->tasks.push_back(task);
      if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
      return write_task(task);
    }
  }
  undo_task_creation(project, task, in);
  return fail("projeto não encontrado");
}

Result<std::string> task_update_draft(App& app, std::string_view task_id, std::string_view title,
                                      std::string_view prompt, Agent agent) {
  if (is_starting(app, task_id)) return fail("essa tarefa já está começando");
  auto s = app.state.lock();
  Task* t = find_task_in(*s, task_id);
  if (!t) return fail("tarefa não encontrada");
  if (!t->draft) return fail("essa tarefa já começou");
  std::string new_prompt(trim(prompt));
  std::string_view new_title = trim(title);
  t->title = new_title.empty() ? title_from_prompt(new_prompt) : std::string(first_chars(new_title, kMaxTitle));
  t->prompt = std::move(new_prompt);
  t->agent = agent;
  Task copy = *t;
  if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
  return write_task(copy);
}

Result<std::string> task_start(App& app, std::string_view task_id, const std::optional<std::string>& branch,
                               bool existing_branch, bool install_deps, std::optional<bool> in_project) {
  if (!app.starting.lock()->insert(std::string(task_id)).second) return fail("essa tarefa já está começando");

  auto started = [&]() -> Result<Task> {
    StartingMark mark{app, std::string(task_id)};
    Task draft;
    Project project;
    AppState copy;
    {
      auto s = app.state.lock();
      Task* t = find_task_in(*s, task_id);
      if (!t) return fail("tarefa não encontrada");
      draft = *t;
      Project* p = find_project(*s, t->project_id);
      if (!p) return fail("projeto não encontrado");
      project = *p;
      copy = clone_app_state(*s);
    }
    if (!draft.draft) return fail("essa tarefa já começou");

    NewTask in;
    in.project_id = project.id;
    in.prompt = draft.prompt;
    in.agent = draft.agent;
    if (branch) {
      in.branch = branch;
      in.existing_branch = existing_branch;
    } else {
      in.branch = draft.draft->branch;
      in.existing_branch = draft.draft->existing_branch;
    }
    in.install_deps = install_deps;
    in.in_project = in_project.value_or(false);

    auto made = start_draft_task(copy, project, draft, in, app.english);
    if (!made) return made;
    Task task = std::move(made).value();

    {
      auto s = app.state.lock();
      if (Project* p = find_project(*s, task.project_id)) task.column = working_column_id(p->board.columns);
      if (port_taken(s->tasks, task.port, task.id)) task.port = free_task_port(s->tasks);
      if (Task* stored = find_task_in(*s, task.id)) {
        *stored = task;
        if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
        return task;
      }
    }
    // Removed with its project while it started: nothing of the start stays.
    undo_task_creation(project, task, in);
    return fail("tarefa não encontrada");
  }();

  if (!started) return std::move(started).take_error();
  emit_task_column(app, task_column_payload(*started));
  return write_task(*started);
}

Result<std::string> task_move(App& app, std::string_view task_id, std::string_view column_id) {
  Task copy;
  {
    auto s = app.state.lock();
    uint64_t now = unix_now_secs();
    Task* t = find_task_in(*s, task_id);
    if (!t) return fail("tarefa não encontrada");
    Project* p = find_project(*s, t->project_id);
    if (!p) return fail("projeto não encontrado");
    auto& cols = p->board.columns;
    auto col = std::find_if(cols.begin(), cols.end(), [&](const Column& c) { return c.id == column_id; });
    if (col == cols.end()) return fail("coluna não encontrada");
    if (t->draft && col->rule && *col->rule != ColumnRule::note) return fail("tarefa ainda não começou");
    if (t->column != column_id) {
      t->column = std::string(column_id);
      t->column_since = now;
    }
    t->pinned = true;
    copy = *t;
    if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
  }
  emit_task_column(app, task_column_payload(copy));
  return write_task(copy);
}

Result<std::string> task_rename(App& app, std::string_view task_id, std::string_view title) {
  std::string name = normalise_title(title);
  std::set<std::string> leads;
  Task copy;
  {
    auto s = app.state.lock();
    HandleMap before = agent_handles(s->tasks);
    Task* t = find_task_in(*s, task_id);
    if (!t) return fail("tarefa não encontrada");
    if (!name.empty()) t->title = name;
    copy = *t;
    if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
    HandleMap after = agent_handles(s->tasks);
    for (const Link& l : s->links) {
      auto b = before.find(l.to), a = after.find(l.to);
      bool in_b = b != before.end(), in_a = a != after.end();
      if (in_b != in_a || (in_b && b->second != a->second)) leads.insert(l.from);
    }
  }
  for (const std::string& lead : leads) notify_lead_links(app, lead);
  emit_links_changed(app);
  return write_task(copy);
}

Result<std::string> task_stop_waiting(App& app, std::string_view task_id) {
  auto s = app.state.lock();
  Task* t = find_task_in(*s, task_id);
  if (!t) return fail("tarefa não encontrada");
  t->after.reset();
  Task copy = *t;
  if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
  return write_task(copy);
}

Result<std::string> delete_task(App& app, std::string_view task_id) {
  if (is_starting(app, task_id)) return fail("essa tarefa está começando; tente de novo em instantes");
  auto found = find_task(app, task_id);
  if (!found) return std::move(found).take_error();
  const auto& [project, task] = *found;

  if (auto removed = remove_task_folders(project, task); !removed) return std::move(removed).take_error();
  // Only now: while the folders stay, the task stays, and so does the place
  // its hooks report to.
  app.status_files.lock()->erase(task.id);

  std::vector<std::string> leads;
  {
    auto s = app.state.lock();
    std::erase_if(s->tasks, [&](const Task& t) { return t.id == task.id; });
    for (const Link& l : s->links)
      if (l.to == task.id) leads.push_back(l.from);
    std::erase_if(s->links, [&](const Link& l) { return l.from == task.id || l.to == task.id; });
    if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
    prune_bus_state(app, *s);
  }
  for (const std::string& lead : leads) notify_lead_links(app, lead);
  return json_null();
}

Result<std::string> cmd_create_task(Env& env) { return create_task(*env.app, env.args.new_task("input")); }

Result<std::string> cmd_task_update_draft(Env& env) {
  const Args& a = env.args;
  return task_update_draft(*env.app, a.text("taskId"), a.text("title"), a.text("prompt"), a.agent("agent"));
}

Result<std::string> cmd_task_start(Env& env) {
  const Args& a = env.args;
  return task_start(*env.app, a.text("taskId"), a.opt_text("branch"), a.boolean("existingBranch"),
                    a.boolean("installDeps"), a.opt_bool("inProject"));
}

Result<std::string> cmd_task_move(Env& env) {
  return task_move(*env.app, env.args.text("taskId"), env.args.text("columnId"));
}

Result<std::string> cmd_task_rename(Env& env) {
  return task_rename(*env.app, env.args.text("taskId"), env.args.text("title"));
}

Result<std::string> cmd_task_stop_waiting(Env& env) { return task_stop_waiting(*env.app, env.args.text("taskId")); }

Result<std::string> cmd_delete_task(Env& env) { return delete_task(*env.app, env.args.text("taskId")); }

}  // namespace zenta::app

/*
 * Carries a task through its life: created as a draft or with folders at once, edited, started,
 * moved, renamed and deleted. Changes to the stored state run inside change_state callbacks, which
 * look their task or project up again because it may have gone since an earlier read. Slow git and
 * folder work runs between those changes, on copies taken under the state lock and under a hold on
 * the project's work. When one half fails, the other is taken back: folders by undo callbacks, a
 * deleted task by putting it back.
 */
#include "apps/desktop/lib/cmd_tasks.h"

#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/bus/handles.h"
#include "apps/desktop/app/state_change.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/drafts.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

namespace {

// Counted in characters, not bytes, by char_count and first_chars.
constexpr size_t kMaxTitle = 120;

// Null when no task has the id. The pointer goes into the vector, so adding or erasing tasks makes
// it invalid.
Task* find_task_in(AppState& s, std::string_view id) {
  auto it = std::find_if(s.tasks.begin(), s.tasks.end(), [&](const Task& t) { return t.id == id; });
  return it == s.tasks.end() ? nullptr : &*it;
}

// Another stored task holding the new task's port gets it a free one; the
// copy the port was picked from may be older than the state now.
void settle_port(const AppState& s, Task& t) {
  if (port_taken(s.tasks, t.port, t.id)) t.port = free_task_port(s.tasks);
}

// What a creation or start made on disk goes again.
void undo_folders(App& app, const Project& project, const Task& task, const NewTask& in) {
  // Takes the same per-project hold as the creation and the start, so callers must have let go of
  // theirs by the time the undo runs.
  auto hold = app.project_work.hold(project.id);
  undo_task_creation(project, task, in);
}

bool is_starting(App& app, std::string_view id) { return app.starting.lock()->count(std::string(id)) > 0; }

// Takes the id out of the set of tasks being started however the start ends.
struct StartingMark {
  // Build it only after the id was inserted by the same call; otherwise its destructor would
  // remove the mark of another start.
  App& app;
  std::string id;
  ~StartingMark() { app.starting.lock()->erase(id); }
};

}  // namespace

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

// For use inside a change_state callback, where the event belongs to the change; the overload
// above is for code that holds no Change.
void emit_task_column(Change& change, const TaskColumnEvent& e) { change.emit("task-column", task_column_json(e)); }

// Joins the words with single spaces and cuts the result at the limit: "  fix   the bug " becomes
// "fix the bug". White space alone gives an empty string, which task_rename takes as no new title.
std::string normalise_title(std::string_view title) {
  std::string out;
  std::string_view rest = trim_start(title);
  while (!rest.empty()) {
    // The word runs up to the next white space, found where trimming from a
    // code point would change the text.
    size_t end = 0;
    // trim_start leaves the remaining text at its full length exactly when it does not begin with
    // white space, so the loop stops at the first blank or at the end.
    while (end < rest.size() && trim_start(rest.substr(end)).size() == rest.size() - end) {
      // Moves by whole code points: bytes of the form 10xxxxxx continue a character, so a two-byte
      // letter is stepped over in one turn.
      end++;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) end++;
    }
    if (!out.empty()) out += ' ';
    out.append(rest.substr(0, end));
    // Further words could only be cut away. With 118 characters, a space and "word" make 123, and
    // the cut to 120 keeps just the "w".
    if (char_count(out) >= kMaxTitle) break;
    rest = trim_start(rest.substr(end));
  }
  return std::string(first_chars(out, kMaxTitle));
}

// A draft changes only the stored state. Any other task gets its folders first and is stored
// afterwards, so a failure in git leaves the state untouched.
Result<std::string> create_task(App& app, const NewTask& in) {
  std::optional<After> after;
  // in.after has an effect only for drafts. What is recorded is the awaited task and the commit
  // the base branch is at now.
  if (in.draft && in.after) {
    Project project;
    {
      auto s = app.state.lock();
      auto p = find_project(*s, in.project_id);
      if (!p) return std::move(p).take_error();
      project = std::move(*p);
    }
    // Runs git, so it works on the copied project after the block above has released the state
    // lock.
    auto base = resolve_commit(project.location, project.base_branch);
    if (!base) return fail(fmt::format("não deu para ler a branch {} do projeto", project.base_branch));
    after = After{*in.after, *base};
  }

  if (in.draft) {
    return change_state(app, [&](Change& c) -> Result<std::string> {
      auto p = find_project(c.state, in.project_id);
      if (!p) return std::move(p).take_error();
      Task draft = new_draft_task(*p, in);
      if (after) {
        // Checked inside the change because the state was unlocked while git ran. The awaited task
        // must still exist, belong to the same project and have been started.
        Task* waited = find_task_in(c.state, after->task);
        if (!waited || waited->project_id != p->id || waited->draft)
          return fail("a tarefa escolhida para esperar não existe mais");
        draft.after = after;
      }
      c.state.tasks.push_back(draft);
      return write_task(draft);
    });
  }

  Project project;
  AppState copy;
  {
    auto s = app.state.lock();
    auto p = find_project(*s, in.project_id);
    if (!p) return std::move(p).take_error();
    project = std::move(*p);
    copy = clone_app_state(*s);
  }
  // The hold ends with this lambda, before change_state begins, because undo_folders takes it
  // again if the task cannot be stored.
  auto made = [&] {
    auto hold = app.project_work.hold(project.id);
    return create_task_worktrees(copy, project, in, app.english);
  }();
  if (!made) return std::move(made).take_error();
  Task task = std::move(made).value();

  return change_state(app, [&](Change& c) -> Result<std::string> {
    // A task that is not stored (its project was removed while git ran, or
    // the save failed) leaves nothing on disk either.
    c.undo([&] { undo_folders(app, project, task, in); });
    if (!find_project(c.state, project.id)) return fail("projeto não encontrado");
    // Two creations that copied the same state can pick the same port; the one stored second sees
    // it taken here and gets another.
    settle_port(c.state, task);
    c.state.tasks.push_back(task);
    return write_task(task);
  });
}

Result<std::string> task_update_draft(App& app, std::string_view task_id, std::string_view title,
                                      std::string_view prompt, Agent agent) {
  // task_start works from a copy of the draft and later overwrites the stored task with it, so an
  // edit made in between would be lost.
  if (is_starting(app, task_id)) return fail("essa tarefa já está começando");
  return change_state(app, [&](Change& c) -> Result<std::string> {
    Task* t = find_task_in(c.state, task_id);
    if (!t) return fail("tarefa não encontrada");
    if (!t->draft) return fail("essa tarefa já começou");
    std::string new_prompt(trim(prompt));
    std::string_view new_title = trim(title);
    // Must come before the prompt is moved away in the next statement, since an empty title is
    // made from it. Unlike a rename, inner white space is kept.
    t->title = new_title.empty() ? title_from_prompt(new_prompt) : std::string(first_chars(new_title, kMaxTitle));
    t->prompt = std::move(new_prompt);
    t->agent = agent;
    return write_task(*t);
  });
}

// Marks the id, makes the folders from copies, then replaces the stored draft with the started
// task. The mark is what makes task_update_draft and delete_task refuse the task meanwhile.
Result<std::string> task_start(App& app, std::string_view task_id, const std::optional<std::string>& branch,
                               bool existing_branch, bool install_deps, std::optional<bool> in_project) {
  // Tests and marks under one hold of the lock: of two starts for the same id, only one sees the
  // insertion succeed.
  if (!app.starting.lock()->insert(std::string(task_id)).second) return fail("essa tarefa já está começando");

  auto started = [&]() -> Result<Task> {
    // Declared first and so destroyed last: the id stays marked until change_state has returned,
    // on every way out of this lambda.
    StartingMark mark{app, std::string(task_id)};
    Task draft;
    Project project;
    AppState copy;
    {
      // Draft, project and state copy come from one hold of the lock, so they agree with each
      // other.
      auto s = app.state.lock();
      Task* t = find_task_in(*s, task_id);
      if (!t) return fail("tarefa não encontrada");
      draft = *t;
      auto p = find_project(*s, t->project_id);
      if (!p) return std::move(p).take_error();
      project = std::move(*p);
      copy = clone_app_state(*s);
    }
    if (!draft.draft) return fail("essa tarefa já começou");

    NewTask in;
    in.project_id = project.id;
    in.prompt = draft.prompt;
    in.agent = draft.agent;
    // The two branch values go together. Without a branch the existing_branch argument is ignored,
    // even when true, and both come from the draft.
    if (branch) {
      in.branch = branch;
      in.existing_branch = existing_branch;
    } else {
      in.branch = draft.draft->branch;
      in.existing_branch = draft.draft->existing_branch;
    }
    in.install_deps = install_deps;
    in.in_project = in_project.value_or(false);

    auto made = [&] {
      auto hold = app.project_work.hold(project.id);
      return start_draft_task(copy, project, draft, in, app.english);
    }();
    if (!made) return made;
    Task task = std::move(made).value();

    return change_state(app, [&](Change& c) -> Result<Task> {
      // Removed with its project while it started, or not saved: nothing of
      // the start stays, and the draft is as it was.
      c.undo([&] { undo_folders(app, project, task, in); });
      AppState& s = c.state;
      // The column is chosen from the board as it is now, since its columns may have changed while
      // the folders were made.
      if (auto p = find_project(s, task.project_id)) task.column = working_column_id(p->board.columns);
      if (port_taken(s.tasks, task.port, task.id)) task.port = free_task_port(s.tasks);
      // The stored draft is overwritten only after this lookup, so a task that has gone is
      // reported and not added again.
      Task* stored = find_task_in(s, task.id);
      if (!stored) return fail("tarefa não encontrada");
      *stored = task;
      return task;
    });
  }();

  // Sent once the task is no longer marked as starting.
  if (!started) return std::move(started).take_error();
  emit_task_column(app, task_column_payload(*started));
  return write_task(*started);
}

// A move by hand pins the task, even when it is dropped on the column it is already in.
Result<std::string> task_move(App& app, std::string_view task_id, std::string_view column_id) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    uint64_t now = unix_now_secs();
    Task* t = find_task_in(c.state, task_id);
    if (!t) return fail("tarefa não encontrada");
    auto p = find_project(c.state, t->project_id);
    if (!p) return std::move(p).take_error();
    const auto& cols = p->board.columns;
    auto col = std::find_if(cols.begin(), cols.end(), [&](const Column& x) { return x.id == column_id; });
    if (col == cols.end()) return fail("coluna não encontrada");
    // A draft may go to a column with no rule or with the note rule; the other rules need a
    // started task.
    if (t->draft && col->rule && *col->rule != ColumnRule::note) return fail("tarefa ainda não começou");
    // Dropping a task on its own column keeps column_since, so the time spent there does not begin
    // again.
    if (t->column != column_id) {
      t->column = std::string(column_id);
      t->column_since = now;
    }
    t->pinned = true;
    emit_task_column(c, task_column_payload(*t));
    return write_task(*t);
  });
}

Result<std::string> task_rename(App& app, std::string_view task_id, std::string_view title) {
  std::string name = normalise_title(title);
  return change_state(app, [&](Change& c) -> Result<std::string> {
    // Taken before the title changes, to be compared with the handles afterwards.
    HandleMap before = agent_handles(c.state.tasks);
    Task* t = find_task_in(c.state, task_id);
    if (!t) return fail("tarefa não encontrada");
    if (!name.empty()) t->title = name;
    HandleMap after = agent_handles(c.state.tasks);
    std::set<std::string> leads;
    for (const Link& l : c.state.links) {
      auto b = before.find(l.to), a = after.find(l.to);
      bool in_b = b != before.end(), in_a = a != after.end();
      // Compares the target of every link, not just the renamed task, and counts a handle found on
      // one side only as changed. The set keeps each lead once, even if several of its targets
      // changed.
      if (in_b != in_a || (in_b && b->second != a->second)) leads.insert(l.from);
    }
    // leads is copied because it is local to the enclosing callback. The links event is sent even
    // when no handle changed.
    c.then([&app, leads] {
      for (const std::string& lead : leads) notify_lead_links(app, lead);
      emit_links_changed(app);
    });
    return write_task(*t);
  });
}

Result<std::string> task_stop_waiting(App& app, std::string_view task_id) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    Task* t = find_task_in(c.state, task_id);
    if (!t) return fail("tarefa não encontrada");
    // Drops the awaited task and the recorded commit together; a task that waits for nothing stays
    // as it is.
    t->after.reset();
    return write_task(*t);
  });
}

Result<std::string> delete_task(App& app, std::string_view task_id) {
  // A start under way is still making folders and expects to find its task stored at the end.
  if (is_starting(app, task_id)) return fail("essa tarefa está começando; tente de novo em instantes");
  auto found = find_task(app, task_id);
  if (!found) return std::move(found).take_error();
  // Refers into found, which therefore has to live until the folders are dealt with.
  const Project& project = found->first;

  // The task leaves the saved state first, and its folders go only once that
  // is saved: a save that fails touches no folder, and folders that cannot
  // go bring the task back as it was.
  struct Removed {
    // What is needed to put the task back: its index, a full copy and its links. The leads are
    // kept to be told once the deletion is final.
    size_t at = 0;
    Task task;
    std::vector<std::pair<size_t, Link>> links;  // with their places
    std::vector<std::string> leads;
  };
  auto removed = change_state(app, [&](Change& c) -> Result<Removed> {
    AppState& s = c.state;
    auto it = std::find_if(s.tasks.begin(), s.tasks.end(), [&](const Task& t) { return t.id == task_id; });
    if (it == s.tasks.end()) return fail("tarefa não encontrada");
    // The copy has to be made before the erase, which invalidates the iterator.
    Removed r{static_cast<size_t>(it - s.tasks.begin()), *it, {}, {}};
    s.tasks.erase(it);
    // Indexes are noted before anything is erased, in ascending order. With links x, a, y, b,
    // where a and b touch the task, they are 1 and 3; putting a back at 1 and then b at 3 restores
    // the old order.
    for (size_t i = 0; i < s.links.size(); i++) {
      const Link& l = s.links[i];
      if (l.to == r.task.id) r.leads.push_back(l.from);
      if (l.from == r.task.id || l.to == r.task.id) r.links.emplace_back(i, l);
    }
    std::erase_if(s.links, [&](const Link& l) { return l.from == r.task.id || l.to == r.task.id; });
    return r;
  });
  if (!removed) return std::move(removed).take_error();

  Status folders = [&] {
    auto hold = app.project_work.hold(project.id);
    return remove_task_folders(project, removed->task);
  }();
  if (!folders) {
    (void)apply_change(app, [&](Change& c) -> Status {
      AppState& s = c.state;
      // The lists may have shrunk while the folders were being removed, so an index past the end
      // is lowered to the end.
      s.tasks.insert(s.tasks.begin() + static_cast<ptrdiff_t>(std::min(removed->at, s.tasks.size())), removed->task);
      for (const auto& [at, link] : removed->links)
        s.links.insert(s.links.begin() + static_cast<ptrdiff_t>(std::min(at, s.links.size())), link);
      return {};
    });
    return std::move(folders).take_error();
  }
  // Only now: while the folders stay, so does the place its hooks report
  // to, and what the bus knows of it.
  app.status_files.lock()->erase(removed->task.id);
  {
    // The block releases the state lock before the leads are notified below.
    auto s = app.state.lock();
    prune_bus_state(app, *s);
  }
  for (const std::string& lead : removed->leads) notify_lead_links(app, lead);
  return json_null();
}

void task_commands(CommandList& l) {
  struct Create {
    NewTask input;
  };
  l.add("create_task", Runs::task, kApp, keys(key("input", &Create::input)),
        [](Env& env, const Create& a) { return create_task(*env.app, a.input); });

  struct Draft {
    std::string task_id, title, prompt;
    Agent agent;
  };
  l.add("task_update_draft", Runs::task, kApp,
        keys(key("taskId", &Draft::task_id), key("title", &Draft::title), key("prompt", &Draft::prompt),
             key("agent", &Draft::agent)),
        [](Env& env, const Draft& a) { return task_update_draft(*env.app, a.task_id, a.title, a.prompt, a.agent); });

  struct Start {
    std::string task_id;
    std::optional<std::string> branch;
    // The plain flags have no absent state, while branch and in_project do: task_start then uses
    // the draft's branch, and false.
    bool existing_branch, install_deps;
    std::optional<bool> in_project;
  };
  l.add("task_start", Runs::task, kApp,
        keys(key("taskId", &Start::task_id), key("branch", &Start::branch),
             key("existingBranch", &Start::existing_branch), key("installDeps", &Start::install_deps),
             key("inProject", &Start::in_project)),
        [](Env& env, const Start& a) {
          return task_start(*env.app, a.task_id, a.branch, a.existing_branch, a.install_deps, a.in_project);
        });

  struct Move {
    std::string task_id, column_id;
  };
  l.add("task_move", Runs::task, kApp, keys(key("taskId", &Move::task_id), key("columnId", &Move::column_id)),
        [](Env& env, const Move& a) { return task_move(*env.app, a.task_id, a.column_id); });

  struct Rename {
    std::string task_id, title;
  };
  l.add("task_rename", Runs::task, kApp, keys(key("taskId", &Rename::task_id), key("title", &Rename::title)),
        [](Env& env, const Rename& a) { return task_rename(*env.app, a.task_id, a.title); });

  // Shared by the two commands that need nothing but a task id.
  struct TaskId {
    std::string task_id;
  };
  l.add("task_stop_waiting", Runs::task, kApp, keys(key("taskId", &TaskId::task_id)),
        [](Env& env, const TaskId& a) { return task_stop_waiting(*env.app, a.task_id); });
  // Looks its task up itself: a task being started is refused first.
  l.add("delete_task", Runs::task, kApp, keys(key("taskId", &TaskId::task_id)),
        [](Env& env, const TaskId& a) { return delete_task(*env.app, a.task_id); });
}

}  // namespace zenta::app

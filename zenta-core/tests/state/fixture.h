// A state that uses every record, every optional and every enumeration, for
// the round-trip and byte tests.
#pragma once

#include "zenta-core/state/state.h"

namespace zenta::testfix {

// Gives a task its ordinary values and leaves the agent, draft, pull request, predecessor and
// repositories at their defaults, so a caller sets just what its case is about.
inline Task base_task(std::string id, std::string project) {
  Task t;
  t.id = std::move(id);
  t.project_id = std::move(project);
  t.title = "Corrigir login";
  t.branch = "zenta/corrigir-login";
  t.worktree = "/home/u/zenta/app/corrigir-login/app";
  t.port = 3100;
  t.install_deps = true;
  t.created_at = 1767000000;
  t.column = "progress";
  t.column_since = 1767000100;
  return t;
}

// Tests rely on the order here: they take projects and tasks by index or keep the first two, so
// new entries belong at the end.
inline AppState full_state() {
  AppState s;
  Project local;
  local.id = "p1";
  local.name = "App";
  local.location = Location::local("/home/u/app");
  local.base_branch = "main";
  Project wsl;
  wsl.id = "p2";
  wsl.name = "Serviço \"novo\"";
  wsl.location = Location::wsl("Ubuntu", "/home/u/svc");
  wsl.base_branch = "develop";
  wsl.git = false;
  wsl.repos = {{"api", "main"}, {"web", "trunk"}};
  // The two columns cover a rule that is set and one that is absent.
  wsl.board.columns = {make_column("todo", "#123", ColumnRule::note), {"x", "Feito", "#abcdef", std::nullopt}};
  Project win;
  win.id = "p3";
  win.name = "Win";
  win.location = Location::windows("C:\\src\\win");
  win.base_branch = "master";
  // A new Board starts with the default columns, so they must be cleared to get a board that is
  // truly empty.
  win.board.columns.clear();
  s.projects = {local, wsl, win};

  Task started = base_task("t1", "p1");
  started.prompt = "linha 1\nlinha \"2\"\t\\fim";
  started.agent = Agent::codex;
  started.started = true;
  started.own_session = true;
  started.pinned = true;
  started.pr = PrInfo{42, PrState::merged, "https://github.com/o/r/pull/42", 1767000200};
  started.after = After{"t2", "abc123"};
  Task draft = base_task("t2", "p2");
  draft.agent = Agent::antigravity;
  // The draft values are the branch, existing_branch and install_deps, in that order.
  draft.draft = Draft{std::nullopt, false, true};
  draft.column = "todo";
  draft.repos = {{"api", "main"}};
  Task named = base_task("t3", "p2");
  named.agent = Agent::shell;
  named.draft = Draft{"feature/x", true, false};
  named.in_project = true;
  // The largest 16-bit port and, below, the largest 64-bit time show any narrowing in a round
  // trip.
  named.port = 65535;
  named.created_at = UINT64_MAX;
  s.tasks = {started, draft, named};

  s.settings.language = "pt";
  s.settings.term_font_size = 15;
  s.settings.default_agent = Agent::gemini;
  s.settings.notifications = false;
  s.settings.claude_usage = false;
  s.links = {{"6f1c2a4e-8b1d-4c59-9a3e-2f6d7b8c9d0e", "t1", "t3"}};
  s.links_paused = true;
  return s;
}

}  // namespace zenta::testfix

#include "zenta-core/board/columns.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta {

namespace {

// The page names these itself, so their names may stay empty.
constexpr std::array<std::string_view, 5> kDefaultIds = {"backlog", "progress", "waiting", "review",
                                                         "done"};

bool valid_color(std::string_view c) {
  if (c.size() != 4 && c.size() != 5 && c.size() != 7 && c.size() != 9) return false;
  if (c[0] != '#') return false;
  return std::all_of(c.begin() + 1, c.end(), [](char h) {
    return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
  });
}

const Column* find_column(const std::vector<Column>& cols, std::string_view id) {
  for (const Column& c : cols)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

bool column_takes_drafts(const Column& c) { return !c.rule || *c.rule == ColumnRule::note; }

Result<std::vector<Column>> validate_columns(std::vector<Column> columns) {
  if (columns.empty() || columns.size() > kMaxColumns)
    return fail(fmt::format("o quadro precisa ter de 1 a {} colunas", kMaxColumns));
  for (size_t i = 0; i < columns.size(); i++) {
    Column& c = columns[i];
    c.id = std::string(trim(c.id));
    c.name = std::string(trim(c.name));
    c.color = std::string(trim(c.color));
    if (c.id.empty()) c.id = new_uuid();
    if (c.name.empty() && std::find(kDefaultIds.begin(), kDefaultIds.end(), c.id) == kDefaultIds.end())
      return fail("toda coluna precisa de um nome");
    if (char_count(c.name) > kMaxColumnName) return fail("nome de coluna longo demais");
    if (!valid_color(c.color)) return fail(fmt::format("cor inválida: {}", c.color));
    for (size_t j = 0; j < i; j++) {
      if (columns[j].id == c.id) return fail("coluna repetida");
    }
    for (size_t j = 0; j < i; j++) {
      if (c.rule && columns[j].rule == c.rule)
        return fail("cada regra automática só pode estar em uma coluna");
    }
  }
  if (std::none_of(columns.begin(), columns.end(), column_takes_drafts))
    return fail("deixe pelo menos uma coluna sem regra automática, ou a de tarefas anotadas");
  return columns;
}

std::optional<std::string> place_card(const std::vector<Column>& old, const std::vector<Column>& now,
                                      std::string_view current, bool draft) {
  auto fits = [&](const Column* c) { return c && (!draft || column_takes_drafts(*c)); };
  if (fits(find_column(now, current))) return std::nullopt;

  auto at = std::find_if(old.begin(), old.end(), [&](const Column& c) { return c.id == current; });
  if (at != old.end()) {
    for (auto it = at; it != old.begin();) {
      --it;
      if (fits(find_column(now, it->id))) return it->id;
    }
  }
  if (!draft) return now.front().id;
  for (const Column& c : now)
    if (c.rule == ColumnRule::note) return c.id;
  for (const Column& c : now)
    if (!c.rule) return c.id;
  return now.front().id;
}

Result<std::vector<std::string>> set_board_columns(AppState& state, std::string_view project_id,
                                                   std::vector<Column> columns, uint64_t now_secs) {
  auto checked = validate_columns(std::move(columns));
  if (!checked) return std::move(checked).take_error();
  auto project = std::find_if(state.projects.begin(), state.projects.end(),
                              [&](const Project& p) { return p.id == project_id; });
  if (project == state.projects.end()) return fail("projeto não encontrado");

  std::vector<std::string> moved;
  for (Task& t : state.tasks) {
    if (t.project_id != project_id) continue;
    auto to = place_card(project->board.columns, *checked, t.column, t.draft.has_value());
    if (!to || *to == t.column) continue;
    t.column = std::move(*to);
    t.column_since = now_secs;
    moved.push_back(t.id);
  }
  project->board.columns = std::move(checked).value();
  return moved;
}

}  // namespace zenta

// The rules every saved column list meets, and where cards go when the
// column editor replaces a board's columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

inline constexpr size_t kMaxColumns = 12;
inline constexpr size_t kMaxColumnName = 40;

// Drafts may only stand in a column without a rule or with the note rule.
bool column_takes_drafts(const Column& c);

// Checks the editor's list in order and normalises it: id, name and colour
// trimmed, a blank id replaced by a new UUID. The first broken rule is the
// error, in the order: count, name, name length, colour, repeated id,
// repeated rule, no place for drafts.
Result<std::vector<Column>> validate_columns(std::vector<Column> columns);

// Where a card standing in `current` goes when the columns change from `old`
// to `now`; nullopt when it may stay. A card whose column is gone walks back
// along the old order to the nearest column that remains (and, for a draft,
// that takes drafts); failing that it goes to the new first column (a draft:
// the note column, else the first column without a rule, else the first).
std::optional<std::string> place_card(const std::vector<Column>& old, const std::vector<Column>& now,
                                      std::string_view current, bool draft);

// Validates `columns`, then replaces the project's columns and moves the
// cards that cannot stay, stamping them with `now_secs`. Column errors come
// before "projeto não encontrado". Gives the ids of the moved tasks in the
// order of the state's tasks.
Result<std::vector<std::string>> set_board_columns(AppState& state, std::string_view project_id,
                                                   std::vector<Column> columns, uint64_t now_secs);

}  // namespace zenta

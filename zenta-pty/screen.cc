/*
 * Keeps a terminal's visible text by letting libvterm parse the output and applying its callbacks
 * to a grid of cells. feed and resize go into the parser, which calls back into Impl before they
 * return; text then reads the grid that is shown. The main grid lasts throughout, while the
 * alternate one holds rows only when active. putglyph uses wrap_row to note which rows ran on into
 * the next, and the other callbacks carry that note along or clear it. Nothing here locks, so
 * calls on one Screen must not overlap.
 */
#include "zenta-pty/screen.h"

#include <vterm.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "zenta-core/util/text.h"
#include "zenta-pty/pty.h"

namespace zenta::pty {

namespace {

constexpr char32_t kUnwritten = 0;
constexpr char32_t kWideTail = 0xFFFFFFFF;  // right half of a wide character

// One row of cells. Rows are separate so that a scroll moves rows, not cells.
struct Row {
  std::vector<char32_t> cells;                                 // kUnwritten until written
  std::vector<std::pair<int, std::u32string>> marks;           // combining characters by column
  uint8_t wrapped = 0;                                         // continues on the row below

  // putglyph calls this before adding an entry, so a column has at most one and mark can stop at
  // the first match.
  void drop_mark(int col) {
    if (marks.empty()) return;
    std::erase_if(marks, [&](const auto& m) { return m.first == col; });
  }
  const std::u32string* mark(int col) const {
    for (const auto& m : marks)
      if (m.first == col) return &m.second;
    return nullptr;
  }
};

struct Grid {
  int rows = 0, cols = 0;
  std::vector<Row> lines;

  void reset(int r, int c) {
    rows = r;
    cols = c;
    lines.assign(static_cast<size_t>(r), Row{std::vector<char32_t>(static_cast<size_t>(c), kUnwritten), {}, 0});
  }
  void release() {
    rows = cols = 0;
    std::vector<Row>().swap(lines);
  }
  bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < rows && c < cols; }
};

}  // namespace

struct Screen::Impl {
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  Grid main, alt;
  bool alt_on = false;
  // The row whose last column the latest glyph reached: a glyph that next
  // lands at the start of the row below, with no cursor move between, got
  // there by wrapping.
  int wrap_row = -1;

  Grid& grid() { return alt_on ? alt : main; }
  const Grid& grid() const { return alt_on ? alt : main; }

  static Impl* self(void* user) { return static_cast<Impl*>(user); }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Impl& s = *self(user);
    Grid& g = s.grid();
    if (!g.inside(pos.row, pos.col)) return 1;
    if (pos.col == 0 && s.wrap_row >= 0 && pos.row == s.wrap_row + 1) g.lines[s.wrap_row].wrapped = 1;
    // This also holds one column short of the edge: with 80 columns, a narrow glyph at column 78
    // gives 79 >= 79. A wide glyph after it does not fit in column 79 and goes to the row below,
    // which is a wrap too.
    s.wrap_row = pos.col + info->width >= g.cols - 1 ? pos.row : -1;
    Row& row = g.lines[pos.row];
    // A glyph without a character is stored as a space, since 0 would read as never written and
    // text could drop it.
    row.cells[pos.col] = info->chars[0] ? static_cast<char32_t>(info->chars[0]) : U' ';
    row.drop_mark(pos.col);
    if (info->chars[0] && info->chars[1]) {
      std::u32string extra;
      for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && info->chars[k]; ++k)
        extra += static_cast<char32_t>(info->chars[k]);
      row.marks.emplace_back(pos.col, std::move(extra));
    }
    for (int k = 1; k < info->width && pos.col + k < g.cols; ++k) {
      row.cells[pos.col + k] = kWideTail;
      row.drop_mark(pos.col + k);
    }
    return 1;
  }

  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    Impl& s = *self(user);
    // After a glyph at the edge the cursor rests in the last column of that row; any other
    // position means the next glyph was placed there, not wrapped.
    if (!(pos.row == s.wrap_row && pos.col == s.grid().cols - 1)) s.wrap_row = -1;
    return 1;
  }

  // libvterm scrolls by moving a rectangle and then erasing what it left
  // behind, so whole rows can be rotated into place: the rows that fall out
  // land where the erase follows.
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    Impl& s = *self(user);
    Grid& g = s.grid();
    int dr = dest.start_row - src.start_row, dc = dest.start_col - src.start_col;
    if (src.start_col == 0 && src.end_col == g.cols && dc == 0) {
      // Moving rows 1-23 of 24 up by one rotates the old row 0 down to row 23, where the erase
      // then blanks it.
      auto first = g.lines.begin();
      if (dr < 0)
        std::rotate(first + dest.start_row, first + src.start_row, first + src.end_row);
      else if (dr > 0)
        std::rotate(first + src.start_row, first + src.end_row, first + dest.end_row);
      // The wrap candidate travels with its row. When a line wraps at the bottom, row 23 scrolls
      // to 22, and the next glyph on row 23 still matches wrap_row + 1.
      if (s.wrap_row >= src.start_row && s.wrap_row < src.end_row) s.wrap_row += dr;
      else if (s.wrap_row >= dest.start_row && s.wrap_row < dest.end_row) s.wrap_row = -1;
      return 1;
    }
    // Part of rows (inserted or deleted characters): cells move within rows.
    int h = src.end_row - src.start_row;
    auto move_row = [&](int r) {
      Row& from = g.lines[src.start_row + r];
      Row& to = g.lines[dest.start_row + r];
      // Source and target may overlap within one row, so the cells go through a copy.
      std::vector<char32_t> tmp(from.cells.begin() + src.start_col, from.cells.begin() + src.end_col);
      std::copy(tmp.begin(), tmp.end(), to.cells.begin() + dest.start_col);
      if (from.marks.empty() && to.marks.empty()) return;
      std::vector<std::pair<int, std::u32string>> moved;
      for (auto& m : from.marks)
        if (m.first >= src.start_col && m.first < src.end_col) moved.emplace_back(m.first + dc, m.second);
      if (&from != &to)
        std::erase_if(from.marks, [&](const auto& m) { return m.first >= src.start_col && m.first < src.end_col; });
      std::erase_if(to.marks, [&](const auto& m) {
        return (m.first >= dest.start_col && m.first < dest.end_col) ||
               (&from == &to && m.first >= src.start_col && m.first < src.end_col);
      });
      for (auto& m : moved) to.marks.push_back(std::move(m));
    };
    // Rows moving up are taken from the top and rows moving down from the bottom, so none is
    // overwritten before it has been read.
    if (dr <= 0)
      for (int r = 0; r < h; ++r) move_row(r);
    else
      for (int r = h - 1; r >= 0; --r) move_row(r);
    return 1;
  }

  static int erase(VTermRect rect, int, void* user) {
    Grid& g = self(user)->grid();
    int c0 = std::max(rect.start_col, 0), c1 = std::min(rect.end_col, g.cols);
    for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, g.rows); ++r) {
      Row& row = g.lines[r];
      std::fill(row.cells.begin() + c0, row.cells.begin() + c1, kUnwritten);
      if (!row.marks.empty())
        std::erase_if(row.marks, [&](const auto& m) { return m.first >= c0 && m.first < c1; });
      // Erasing up to the right edge removes the text that ran on, so the row no longer joins the
      // one below.
      if (rect.end_col >= g.cols) row.wrapped = 0;
    }
    return 1;
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    Impl& s = *self(user);
    // A repeated switch to the alternate screen must not blank it again. Returning 1 lets libvterm
    // record the property.
    if (prop != VTERM_PROP_ALTSCREEN || bool(val->boolean) == s.alt_on) return 1;
    s.alt_on = val->boolean;
    if (s.alt_on) s.alt.reset(s.main.rows, s.main.cols);
    else s.alt.release();
    s.wrap_row = -1;
    return 1;
  }

  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    Impl& s = *self(user);
    VTermPos cursor;
    vterm_state_get_cursorpos(s.state, &cursor);
    // Rows that no longer fit go off the top when the cursor would leave the
    // screen, as in a terminal window made shorter.
    int shift = cursor.row >= rows ? cursor.row - rows + 1 : 0;
    for (Grid* g : {&s.main, &s.alt}) {
      if (g->rows == 0) continue;
      // Only the shown grid follows the cursor; the hidden one keeps its top rows. Going from 24
      // to 10 rows with the cursor on row 15 gives a shift of 6, so rows 6-15 become 0-9.
      int gshift = g == &s.grid() ? shift : 0;
      Grid n;
      n.reset(rows, cols);
      for (int r = 0; r < rows && r + gshift < g->rows; ++r) {
        Row& from = g->lines[r + gshift];
        Row& to = n.lines[r];
        std::copy_n(from.cells.begin(), std::min(cols, g->cols), to.cells.begin());
        for (auto& m : from.marks)
          if (m.first < cols) to.marks.push_back(std::move(m));
        // Without reflow a wrap mark means nothing at another width.
        if (cols == g->cols) to.wrapped = from.wrapped;
      }
      *g = std::move(n);
    }
    // libvterm's cursor has to move up with its row: 15 - 6 = 9, the new last row.
    delta->row -= shift;
    s.wrap_row = -1;
    return 1;
  }
};

namespace {

const VTermStateCallbacks kCallbacks = {
    .putglyph = &Screen::Impl::putglyph,
    .movecursor = &Screen::Impl::movecursor,
    .scrollrect = nullptr,  // libvterm then moves and erases through the two below
    .moverect = &Screen::Impl::moverect,
    .erase = &Screen::Impl::erase,
    .initpen = nullptr,
    .setpenattr = nullptr,
    .settermprop = &Screen::Impl::settermprop,
    .bell = nullptr,
    .resize = &Screen::Impl::resize,
    .setlineinfo = nullptr,
};

// The program's queries (cursor position, device attributes) are answered by
// the page's terminal; this copy stays silent.
void discard_output(const char*, size_t, void*) {}

}  // namespace

Screen::Screen(uint16_t rows, uint16_t cols) : p_(std::make_unique<Impl>()) {
  int r = clamp_size(rows), c = clamp_size(cols);
  p_->main.reset(r, c);
  p_->vt = vterm_new(r, c);
  vterm_set_utf8(p_->vt, 1);
  vterm_output_set_callback(p_->vt, &discard_output, nullptr);
  p_->state = vterm_obtain_state(p_->vt);
  vterm_state_set_callbacks(p_->state, &kCallbacks, p_.get());
  // The hard reset erases the screen through the callbacks, so they and the main grid's size must
  // be in place first.
  vterm_state_reset(p_->state, 1);
}

Screen::~Screen() {
  if (p_ && p_->vt) vterm_free(p_->vt);
}

// The parser holds the address of Impl, not of Screen, so a move leaves it valid. The moved-from
// Screen has no Impl and may only be destroyed or assigned to.
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&& o) noexcept {
  if (this != &o) {
    // Impl does not free its parser itself, so this must happen before p_ lets go of it.
    if (p_ && p_->vt) vterm_free(p_->vt);
    p_ = std::move(o.p_);
  }
  return *this;
}

void Screen::feed(std::string_view bytes) {
  // An escape sequence or UTF-8 character cut off at the end of one call is completed by the next.
  if (!bytes.empty()) vterm_input_write(p_->vt, bytes.data(), bytes.size());
}

void Screen::resize(uint16_t rows, uint16_t cols) {
  vterm_set_size(p_->vt, clamp_size(rows), clamp_size(cols));
}

// The main grid has the size even while the alternate one is shown, and resize keeps both alike.
uint16_t Screen::rows() const { return static_cast<uint16_t>(p_->main.rows); }
uint16_t Screen::cols() const { return static_cast<uint16_t>(p_->main.cols); }

std::string Screen::text() const {
  const Grid& g = p_->grid();
  std::string out;
  for (int r = 0; r < g.rows; ++r) {
    const Row& row = g.lines[r];
    int last = g.cols - 1;
    while (last >= 0 && row.cells[last] == kUnwritten) --last;
    for (int c = 0; c <= last; ++c) {
      char32_t ch = row.cells[c];
      if (ch == kWideTail) continue;
      append_utf8(out, ch == kUnwritten ? U' ' : ch);
      if (const std::u32string* m = row.mark(c))
        for (char32_t x : *m) append_utf8(out, x);
    }
    // A full row of 80 narrow characters that wrapped into 5 more comes out as one line of 85.
    if (r + 1 < g.rows && !row.wrapped) out += '\n';
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace zenta::pty

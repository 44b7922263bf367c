#include "zenta-pty/screen.h"

#include <vterm.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zenta-pty/pty.h"

namespace zenta::pty {

namespace {

constexpr char32_t kUnwritten = 0;
constexpr char32_t kWideTail = 0xFFFFFFFF;  // right half of a wide character

struct Grid {
  int rows = 0, cols = 0;
  std::vector<char32_t> cells;                       // kUnwritten until written
  std::vector<uint8_t> wrapped;                      // row r continues on row r + 1
  std::unordered_map<size_t, std::u32string> marks;  // combining characters by cell

  void reset(int r, int c) {
    rows = r;
    cols = c;
    cells.assign(static_cast<size_t>(r) * c, kUnwritten);
    wrapped.assign(static_cast<size_t>(r), 0);
    marks.clear();
  }
  void release() {
    rows = cols = 0;
    std::vector<char32_t>().swap(cells);
    std::vector<uint8_t>().swap(wrapped);
    marks.clear();
  }
  size_t at(int r, int c) const { return static_cast<size_t>(r) * cols + c; }
  bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < rows && c < cols; }
};

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    put_utf8(out, 0xFFFD);
  }
}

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
    if (pos.col == 0 && s.wrap_row >= 0 && pos.row == s.wrap_row + 1) g.wrapped[s.wrap_row] = 1;
    s.wrap_row = pos.col + info->width >= g.cols - 1 ? pos.row : -1;
    size_t i = g.at(pos.row, pos.col);
    g.cells[i] = info->chars[0] ? static_cast<char32_t>(info->chars[0]) : U' ';
    g.marks.erase(i);
    if (info->chars[0] && info->chars[1]) {
      std::u32string extra;
      for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && info->chars[k]; ++k)
        extra += static_cast<char32_t>(info->chars[k]);
      g.marks[i] = std::move(extra);
    }
    for (int k = 1; k < info->width && pos.col + k < g.cols; ++k) {
      g.cells[i + k] = kWideTail;
      g.marks.erase(i + k);
    }
    return 1;
  }

  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    Impl& s = *self(user);
    if (!(pos.row == s.wrap_row && pos.col == s.grid().cols - 1)) s.wrap_row = -1;
    return 1;
  }

  static int moverect(VTermRect dest, VTermRect src, void* user) {
    Impl& s = *self(user);
    Grid& g = s.grid();
    int h = src.end_row - src.start_row, w = src.end_col - src.start_col;
    int dr = dest.start_row - src.start_row, dc = dest.start_col - src.start_col;
    std::vector<char32_t> tmp;
    tmp.reserve(static_cast<size_t>(h) * w);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) tmp.push_back(g.cells[g.at(src.start_row + r, src.start_col + c)]);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) g.cells[g.at(dest.start_row + r, dest.start_col + c)] = tmp[r * w + c];
    if (!g.marks.empty()) {
      auto in = [&](const VTermRect& rect, size_t i) {
        int r = static_cast<int>(i / g.cols), c = static_cast<int>(i % g.cols);
        return r >= rect.start_row && r < rect.end_row && c >= rect.start_col && c < rect.end_col;
      };
      std::unordered_map<size_t, std::u32string> kept;
      std::vector<std::pair<size_t, std::u32string>> moved;
      for (auto& [i, m] : g.marks) {
        if (in(src, i)) moved.emplace_back(i + static_cast<long>(dr) * g.cols + dc, std::move(m));
        else if (!in(dest, i)) kept.emplace(i, std::move(m));
      }
      for (auto& [i, m] : moved) kept[i] = std::move(m);
      g.marks = std::move(kept);
    }
    // Whole rows that move take their wrap mark with them.
    if (src.start_col == 0 && src.end_col == g.cols) {
      std::vector<uint8_t> flags(g.wrapped.begin() + src.start_row, g.wrapped.begin() + src.end_row);
      std::copy(flags.begin(), flags.end(), g.wrapped.begin() + dest.start_row);
      if (s.wrap_row >= src.start_row && s.wrap_row < src.end_row) s.wrap_row += dr;
      else if (s.wrap_row >= dest.start_row && s.wrap_row < dest.end_row) s.wrap_row = -1;
    }
    return 1;
  }

  static int erase(VTermRect rect, int, void* user) {
    Grid& g = self(user)->grid();
    for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, g.rows); ++r) {
      for (int c = std::max(rect.start_col, 0); c < std::min(rect.end_col, g.cols); ++c) {
        size_t i = g.at(r, c);
        g.cells[i] = kUnwritten;
        if (!g.marks.empty()) g.marks.erase(i);
      }
      if (rect.end_col >= g.cols) g.wrapped[r] = 0;
    }
    return 1;
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    Impl& s = *self(user);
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
      int gshift = g == &s.grid() ? shift : 0;
      Grid n;
      n.reset(rows, cols);
      for (int r = 0; r < rows && r + gshift < g->rows; ++r) {
        for (int c = 0; c < cols && c < g->cols; ++c) {
          size_t from = g->at(r + gshift, c), to = n.at(r, c);
          n.cells[to] = g->cells[from];
          if (auto m = g->marks.find(from); m != g->marks.end()) n.marks[to] = m->second;
        }
        // Without reflow a wrap mark means nothing at another width.
        if (cols == g->cols) n.wrapped[r] = g->wrapped[r + gshift];
      }
      *g = std::move(n);
    }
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
  vterm_state_reset(p_->state, 1);
}

Screen::~Screen() {
  if (p_ && p_->vt) vterm_free(p_->vt);
}

Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&& o) noexcept {
  if (this != &o) {
    if (p_ && p_->vt) vterm_free(p_->vt);
    p_ = std::move(o.p_);
  }
  return *this;
}

void Screen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(p_->vt, bytes.data(), bytes.size());
}

void Screen::resize(uint16_t rows, uint16_t cols) {
  vterm_set_size(p_->vt, clamp_size(rows), clamp_size(cols));
}

uint16_t Screen::rows() const { return static_cast<uint16_t>(p_->main.rows); }
uint16_t Screen::cols() const { return static_cast<uint16_t>(p_->main.cols); }

std::string Screen::text() const {
  const Grid& g = p_->grid();
  std::string out;
  for (int r = 0; r < g.rows; ++r) {
    int last = -1;
    for (int c = g.cols - 1; c >= 0; --c) {
      if (g.cells[g.at(r, c)] != kUnwritten) {
        last = c;
        break;
      }
    }
    for (int c = 0; c <= last; ++c) {
      size_t i = g.at(r, c);
      char32_t ch = g.cells[i];
      if (ch == kWideTail) continue;
      put_utf8(out, ch == kUnwritten ? U' ' : ch);
      if (auto m = g.marks.find(i); m != g.marks.end())
        for (char32_t x : m->second) put_utf8(out, x);
    }
    if (r + 1 < g.rows && !g.wrapped[r]) out += '\n';
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace zenta::pty

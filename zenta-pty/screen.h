// The visible text of a terminal, kept from its output: a grid that applies
// the byte stream of an xterm-256color terminal (libvterm parses it; the grid
// and the record of which rows wrapped into the next are ours, since the
// library's own screen does not say when a row was wrapped).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zenta::pty {

class Screen {
 public:
  // max(rows,2) x max(cols,2), no scroll-back.
  Screen(uint16_t rows, uint16_t cols);
  ~Screen();
  Screen(Screen&&) noexcept;
  Screen& operator=(Screen&&) noexcept;

  void feed(std::string_view bytes);
  void resize(uint16_t rows, uint16_t cols);
  uint16_t rows() const;
  uint16_t cols() const;

  // The rows shown now (the alternate screen while it is active), each the
  // text of its cells from the left: cells never written before a written
  // one as spaces, nothing after the last written one, a wide character
  // once. Rows are joined by "\n", except that a row that wrapped into the
  // next is joined to it directly; newlines at the end are removed.
  std::string text() const;

  struct Impl;  // opaque; public only so the parser's callbacks can name it

 private:
  std::unique_ptr<Impl> p_;
};

}  // namespace zenta::pty

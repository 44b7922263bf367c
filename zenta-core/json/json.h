// Strict JSON: a reader that keeps what record readers must check (repeated
// keys, the kind of every number, nesting depth) and a writer whose bytes are
// fixed, in a two-space indented form and a compact one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/util/result.h"

namespace zenta::json {

// Deeper nesting than this is refused, so a hostile file cannot exhaust the
// stack of whoever walks the tree.
inline constexpr size_t max_depth = 128;

enum class Type : uint8_t {
  null,
  boolean,
  unsigned_integer,  // an integer without sign, fraction or exponent
  negative_integer,  // an integer with a minus sign that fits 64 bits
  floating,          // anything with a fraction or an exponent, or too big for 64 bits
  string,
  array,
  object,
};

struct Member;

// One parsed value. Objects keep their members in the order written,
// repeated keys included.
struct Value {
  Type type = Type::null;
  bool boolean = false;
  uint64_t uint = 0;    // unsigned_integer
  int64_t sint = 0;     // negative_integer
  double real = 0;      // floating
  std::string text;     // string; for floating, the number as written
  std::vector<Value> items;     // array
  std::vector<Member> members;  // object

  bool is_null() const { return type == Type::null; }
  bool is_string() const { return type == Type::string; }
  bool is_object() const { return type == Type::object; }
  bool is_array() const { return type == Type::array; }
  // The first member named `key`, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Value value;
};

// Parses exactly one JSON value; only JSON white space may surround it.
// A byte-order mark, comments, trailing text, invalid UTF-8 and nesting
// deeper than max_depth are errors.
Result<Value> parse(std::string_view text);

// --- Reading records -------------------------------------------------------
// Error texts name the kind of failure and the key or record, e.g.
// "missing field `id`", "duplicate field `git`",
// "unknown variant `Local`, expected one of `windows`, `wsl`, `local`",
// "invalid type: null, expected a boolean".

// How a value shows in an error: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);
Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);

Status read_into(const Value& v, std::string& out);
Status read_into(const Value& v, bool& out);
Status read_into(const Value& v, uint16_t& out);
Status read_into(const Value& v, uint32_t& out);
Status read_into(const Value& v, uint64_t& out);

struct FieldSpec {
  std::string_view key;
  bool required;
};

// Reads a record given as an object (members in any order, unknown keys
// skipped, a repeated key refused, a missing required key refused) or as an
// array of its field values in declaration order (a short array leaves the
// remaining fields to their defaults unless one of them is required; a long
// one is refused). `read_field(i, value)` stores field i; fields that do not
// occur keep whatever the caller preset, i.e. their defaults.
Status read_record(const Value& v, std::string_view record, std::span<const FieldSpec> fields,
                   const std::function<Status(size_t, const Value&)>& read_field);

// An enumeration: its name as a string, or an object with exactly one member
// whose key is the name and whose value is null. Yields the name's index.
Result<size_t> read_variant(const Value& v, std::span<const std::string_view> names);
// The name-to-index step alone; unknown names fail listing the accepted ones.
Result<size_t> variant_from_name(std::string_view name, std::span<const std::string_view> names);

// Reads an array, each element with `read_item`; the first failure fails all.
template <class T, class F>
Result<std::vector<T>> read_list(const Value& v, F&& read_item) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    Result<T> r = read_item(item);
    if (!r) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

// --- Writing ---------------------------------------------------------------

// Appends `s` as a JSON string: `"` and `\` escaped, \b \t \n \f \r, other
// characters below U+0020 as \u00xx (lower-case hex), everything else,
// non-ASCII and `/` included, as its own bytes.
void append_string(std::string& out, std::string_view s);

// Writes JSON tokens, appending to a string. Compact: no white space at all.
// Pretty: every member and element on its own line, two spaces per level,
// ": " after a key, empty containers as [] and {} on the key's line, no final
// newline. A value written right after key() belongs to that key; inside an
// object key() itself puts the comma between members.
// While a container is open the string may hold spare bytes past the text
// (it grows in large steps, since a state is written token by token); it is
// exact again once the outermost value is complete.
class Writer {
 public:
  explicit Writer(std::string& out, bool pretty = false) : out_(out), len_(out.size()), pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void uint(uint64_t n);
  void null();

 private:
  // n writable bytes at the end; the caller advances len_. Inline, so that
  // the many small constant pieces become plain stores.
  char* room(size_t n) {
    if (out_.size() - len_ < n) grow(n);
    return out_.data() + len_;
  }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    len_ += s.size();
  }
  void grow(size_t n);
  void put_string(std::string_view s);
  void before_value();
  void after_value();
  void newline_indent(size_t depth);

  std::string& out_;
  size_t len_;  // bytes of out_ that hold text
  bool pretty_;
  bool after_key_ = false;
  std::vector<uint8_t> has_items_;  // one per open container: has it a member yet
};

}  // namespace zenta::json

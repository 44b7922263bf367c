#include "zenta-core/json/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zenta-core/util/text.h"

namespace zenta::json {

const Value* Value::find(std::string_view key) const {
  for (const Member& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

namespace {

// Builds our tree from nlohmann's SAX events. Its own DOM would fold repeated
// keys and forget whether 13 was written as 13 or 13.0.
struct Builder {
  using nj = nlohmann::json;

  Value root;
  bool have_root = false;
  std::vector<Value*> open;  // containers being filled, innermost last
  std::string error;

  // Where the next value goes. A pointer into a parent's vector stays valid
  // while the value is open: only the innermost container grows.
  Value* slot() {
    if (open.empty()) {
      have_root = true;
      return &root;
    }
    Value* top = open.back();
    if (top->type == Type::array) return &top->items.emplace_back();
    return &top->members.back().value;
  }

  bool null() {
    slot();
    return true;
  }
  bool boolean(bool b) {
    Value* v = slot();
    v->type = Type::boolean;
    v->boolean = b;
    return true;
  }
  bool number_integer(nj::number_integer_t n) {
    Value* v = slot();
    // nlohmann reports only numbers written with a minus sign here; "-0" is
    // zero, which every unsigned field accepts.
    if (n >= 0) {
      v->type = Type::unsigned_integer;
      v->uint = static_cast<uint64_t>(n);
    } else {
      v->type = Type::negative_integer;
      v->sint = n;
    }
    return true;
  }
  bool number_unsigned(nj::number_unsigned_t n) {
    Value* v = slot();
    v->type = Type::unsigned_integer;
    v->uint = n;
    return true;
  }
  bool number_float(nj::number_float_t d, const std::string& written) {
    Value* v = slot();
    v->type = Type::floating;
    v->real = d;
    v->text = written;
    return true;
  }
  bool string(std::string& s) {
    Value* v = slot();
    v->type = Type::string;
    v->text = std::move(s);
    return true;
  }
  bool binary(nj::binary_t&) { return false; }
  bool begin(Type t) {
    if (open.size() >= max_depth) {
      error = fmt::format("recursion limit exceeded: nested more than {} levels", max_depth);
      return false;
    }
    Value* v = slot();
    v->type = t;
    open.push_back(v);
    return true;
  }
  bool start_object(size_t) { return begin(Type::object); }
  bool start_array(size_t) { return begin(Type::array); }
  bool key(std::string& k) {
    open.back()->members.push_back(Member{std::move(k), {}});
    return true;
  }
  bool end_object() {
    open.pop_back();
    return true;
  }
  bool end_array() {
    open.pop_back();
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = ex.what();
    if (size_t p = what.find("] "); what.starts_with("[json.exception") && p != std::string_view::npos)
      what.remove_prefix(p + 2);
    error = std::string(what);
    return false;
  }
};

}  // namespace

Result<Value> parse(std::string_view text) {
  // nlohmann skips a leading byte-order mark; JSON does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value at line 1, column 1");
  Builder b;
  bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &b,
                                      nlohmann::json::input_format_t::json, true, false);
  if (!ok || !b.have_root) return fail(b.error.empty() ? std::string("invalid JSON") : b.error);
  return std::move(b.root);
}

// --- Reading records ---------------------------------------------------------

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::null: return "null";
    case Type::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
    case Type::unsigned_integer: return fmt::format("integer `{}`", v.uint);
    case Type::negative_integer: return fmt::format("integer `{}`", v.sint);
    case Type::floating: return fmt::format("floating point `{}`", v.text);
    case Type::string: {
      std::string out = "string ";
      append_string(out, cut_text(v.text, 60));
      return out;
    }
    case Type::array: return "sequence";
    case Type::object: return "map";
  }
  return "value";
}

Error invalid_type(const Value& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}
Error invalid_value(const Value& v, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}
Error missing_field(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }
Error duplicate_field(std::string_view key) { return fail(fmt::format("duplicate field `{}`", key)); }

Status read_into(const Value& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.text;
  return {};
}

Status read_into(const Value& v, bool& out) {
  if (v.type != Type::boolean) return invalid_type(v, "a boolean");
  out = v.boolean;
  return {};
}

// Integers only: a fraction or an exponent is a float even when it is whole.
static Result<uint64_t> read_unsigned(const Value& v, uint64_t max, std::string_view name) {
  if (v.type == Type::unsigned_integer) {
    if (v.uint > max) return invalid_value(v, name);
    return v.uint;
  }
  if (v.type == Type::negative_integer) return invalid_value(v, name);
  return invalid_type(v, name);
}

Status read_into(const Value& v, uint16_t& out) {
  auto r = read_unsigned(v, UINT16_MAX, "u16");
  if (!r) return std::move(r).take_error();
  out = static_cast<uint16_t>(*r);
  return {};
}

Status read_into(const Value& v, uint32_t& out) {
  auto r = read_unsigned(v, UINT32_MAX, "u32");
  if (!r) return std::move(r).take_error();
  out = static_cast<uint32_t>(*r);
  return {};
}

Status read_into(const Value& v, uint64_t& out) {
  auto r = read_unsigned(v, UINT64_MAX, "u64");
  if (!r) return std::move(r).take_error();
  out = *r;
  return {};
}

Status read_record(const Value& v, std::string_view record, std::span<const FieldSpec> fields,
                   const std::function<Status(size_t, const Value&)>& read_field) {
  if (v.is_object()) {
    std::vector<bool> seen(fields.size());
    for (const Member& m : v.members) {
      size_t i = 0;
      while (i < fields.size() && fields[i].key != m.key) ++i;
      if (i == fields.size()) continue;  // unknown keys are skipped
      if (seen[i]) return duplicate_field(m.key);
      seen[i] = true;
      if (Status st = read_field(i, m.value); !st) return st;
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return missing_field(fields[i].key);
    return {};
  }
  if (v.is_array()) {
    if (v.items.size() > fields.size())
      return fail(fmt::format("invalid length {}, expected fewer elements in array", v.items.size()));
    for (size_t i = 0; i < v.items.size(); ++i)
      if (Status st = read_field(i, v.items[i]); !st) return st;
    for (size_t i = v.items.size(); i < fields.size(); ++i)
      if (fields[i].required)
        return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.items.size(),
                                record, fields.size()));
    return {};
  }
  return invalid_type(v, fmt::format("struct {}", record));
}

Result<size_t> variant_from_name(std::string_view name, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  std::string list;
  for (std::string_view n : names) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", n);
  return fail(fmt::format("unknown variant `{}`, expected one of {}", name, list));
}

Result<size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
  if (v.is_string()) return variant_from_name(v.text, names);
  if (v.is_object()) {
    if (v.members.size() != 1) return invalid_value(v, "map with a single key");
    auto r = variant_from_name(v.members[0].key, names);
    if (!r) return r;
    if (!v.members[0].value.is_null()) return invalid_type(v.members[0].value, "unit variant");
    return r;
  }
  return invalid_type(v, "a string or map");
}

// --- Writing -------------------------------------------------------------------

// True when one of the eight bytes of `w` must be escaped: below 0x20, '"'
// or '\\'. Strings are mostly plain text, so they are scanned a word at a time.
[[gnu::always_inline]] static inline bool word_needs_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zero_byte = [&](uint64_t x) { return (x - ones) & ~x & highs; };
  uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return (below_space | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) != 0;
}

static constexpr auto escape_table = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// The length of the prefix of `s` that needs no escaping.
[[gnu::always_inline]] static inline size_t plain_prefix(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (word_needs_escape(w)) break;
  }
  if (i < s.size() && s.size() >= 8 && i + 8 > s.size()) {
    // The tail, read as the last eight bytes (overlapping what was tested).
    uint64_t w;
    std::memcpy(&w, s.data() + s.size() - 8, 8);
    if (!word_needs_escape(w)) return s.size();
  }
  while (i < s.size() && !escape_table[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// The one escaping rule, for any sink with append(const char*, size_t).
template <class Sink>
static void escape_into(Sink&& append, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  append("\"", 1);
  while (!s.empty()) {
    size_t n = plain_prefix(s);
    append(s.data(), n);
    if (n == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[n]);
    s.remove_prefix(n + 1);
    switch (c) {
      case '"': append("\\\"", 2); break;
      case '\\': append("\\\\", 2); break;
      case '\b': append("\\b", 2); break;
      case '\t': append("\\t", 2); break;
      case '\n': append("\\n", 2); break;
      case '\f': append("\\f", 2); break;
      case '\r': append("\\r", 2); break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        append(u, sizeof u);
      }
    }
  }
  append("\"", 1);
}

void append_string(std::string& out, std::string_view s) {
  escape_into([&](const char* p, size_t n) { out.append(p, n); }, s);
}

// Growing within what the caller reserved first: each resize fills the new
// part with zeros, so it should happen rarely.
void Writer::grow(size_t n) {
  out_.resize(std::max({2 * out_.size(), len_ + n + 4096, out_.capacity()}));
}

// Plain text (most keys and values) is copied in one piece.
void Writer::put_string(std::string_view s) {
  if (plain_prefix(s) == s.size()) {
    char* p = room(s.size() + 2);
    p[0] = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    len_ += s.size() + 2;
    return;
  }
  escape_into([this](const char* p, size_t n) { put({p, n}); }, s);
}

static constexpr char spaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// `n` spaces at `p`, which has room for at least max(n, 32) bytes.
static void put_spaces(char* p, size_t n) {
  if (n <= sizeof spaces)
    std::memcpy(p, spaces, sizeof spaces);
  else
    std::memset(p, ' ', n);
}

void Writer::newline_indent(size_t depth) {
  char* p = room(1 + 2 * depth + sizeof spaces);
  p[0] = '\n';
  put_spaces(p + 1, 2 * depth);
  len_ += 1 + 2 * depth;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;  // the document's own value
  if (has_items_.back()) put(",");
  has_items_.back() = 1;
  if (pretty_) newline_indent(has_items_.size());
}

// Once the outermost value is complete the string holds exactly the text.
void Writer::after_value() {
  if (has_items_.empty()) out_.resize(len_);
}

void Writer::key(std::string_view k) {
  bool comma = has_items_.back();
  has_items_.back() = 1;
  after_key_ = true;
  size_t indent = pretty_ ? 2 * has_items_.size() : 0;
  if (plain_prefix(k) != k.size()) {
    if (comma) put(",");
    if (pretty_) newline_indent(has_items_.size());
    put_string(k);
    put(pretty_ ? ": " : ":");
    return;
  }
  // The common case in one piece: [,][\n indent]"key":[ ]. Room for a
  // whole block of spaces, so that shallow indents are one fixed-size copy.
  size_t n = comma + (pretty_ ? 1 + indent : 0) + k.size() + 3 + pretty_;
  char* p = room(n + sizeof spaces);
  if (comma) *p++ = ',';
  if (pretty_) {
    *p++ = '\n';
    put_spaces(p, indent);
    p += indent;
  }
  *p++ = '"';
  std::memcpy(p, k.data(), k.size());
  p += k.size();
  *p++ = '"';
  *p++ = ':';
  if (pretty_) *p = ' ';
  len_ += n;
}

void Writer::begin_object() {
  before_value();
  put("{");
  has_items_.push_back(0);
}

void Writer::begin_array() {
  before_value();
  put("[");
  has_items_.push_back(0);
}

void Writer::end_object() {
  bool had = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && had) newline_indent(has_items_.size());
  put("}");
  after_value();
}

void Writer::end_array() {
  bool had = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && had) newline_indent(has_items_.size());
  put("]");
  after_value();
}

void Writer::string(std::string_view s) {
  before_value();
  put_string(s);
  after_value();
}

void Writer::boolean(bool b) {
  before_value();
  put(b ? "true" : "false");
  after_value();
}

void Writer::uint(uint64_t n) {
  before_value();
  char* p = room(20);
  len_ = static_cast<size_t>(std::to_chars(p, p + 20, n).ptr - out_.data());
  after_value();
}

void Writer::null() {
  before_value();
  put("null");
  after_value();
}

}  // namespace zenta::json

/*
 * Drives the JSON parser, the typed readers and the writer with small inputs and compares values,
 * error wording and output bytes. Text goes through parse into a tree that keeps members in source
 * order, and the readers then turn a tree into typed variables or an error. In the other direction
 * a Writer appends to a caller's string as begin, key, value and end calls arrive in document
 * order. nlohmann's printer serves as a second opinion on layout and escaping. Each test builds
 * its own input, so none depends on another having run.
 */
#include "zenta-core/json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zenta::json {
namespace {

// Builds arrays nested `depth` deep, so nest(2) gives "[[]]". The brackets balance, which leaves
// depth as the sole reason for a refusal.
std::string nest(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, KeepsNumberKindsAndRepeatedKeysInOrder) {
  // Members are checked by position below, in the order a, b, c, d, a, e, f, g, h, so m[4] is the
  // second `a` and m[8] the array.
  auto v = parse(R"( {"a": 13, "b": -1, "c": 13.0, "d": 1e2, "a": "x", "e": 18446744073709551615,
                      "f": 18446744073709551616, "g": -0, "h": [true, null]} )");
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->members.size(), 9u);
  const auto& m = v->members;
  EXPECT_EQ(m[0].key, "a");
  EXPECT_EQ(m[0].value.type, Type::unsigned_integer);
  // Each number kind has its own field: `uint` for zero and above, `sint` below zero, and `text`
  // for the source spelling of a floating number.
  EXPECT_EQ(m[0].value.uint, 13u);
  EXPECT_EQ(m[1].value.type, Type::negative_integer);
  EXPECT_EQ(m[1].value.sint, -1);
  EXPECT_EQ(m[2].value.type, Type::floating);
  // The spelling survives, so 13.0 is not folded into the integer 13. The typed readers can then
  // refuse it and quote it as written.
  EXPECT_EQ(m[2].value.text, "13.0");
  EXPECT_EQ(m[3].value.type, Type::floating);
  EXPECT_EQ(m[4].key, "a");  // the repeated key is kept, after the others
  EXPECT_EQ(m[4].value.text, "x");
  EXPECT_EQ(m[5].value.uint, UINT64_MAX);
  EXPECT_EQ(m[6].value.type, Type::floating);  // beyond 64 bits
  // The minus sign on a zero does not make a negative integer: -0 lands in `uint` as 0, which lets
  // an unsigned reader accept it.
  EXPECT_EQ(m[7].value.type, Type::unsigned_integer);
  EXPECT_EQ(m[7].value.uint, 0u);
  ASSERT_EQ(m[8].value.items.size(), 2u);
  EXPECT_TRUE(m[8].value.items[0].boolean);
  EXPECT_TRUE(m[8].value.items[1].is_null());
  // The two `a` members differ in type, integer then string, so the type alone tells which one was
  // returned.
  EXPECT_EQ(v->find("a")->type, Type::unsigned_integer);  // find gives the first
  EXPECT_EQ(v->find("zz"), nullptr);
}

TEST(JsonParse, RefusesWhatIsNotExactlyOneValue) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text breaks one rule of a strict JSON document. The names go into the failure messages,
  // since several inputs hold bytes that do not print.
  const Case cases[] = {
      {"empty", ""},
      {"blank", " \n\t\r "},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"second value", "{} {}"},
      {"stray text", "{}x"},
      {"trailing comma in object", R"({"a":1,})"},
      {"trailing comma in array", "[1,]"},
      {"comment", "{} // note"},
      {"form feed is not JSON white space", "\f{}"},
      {"no-break space is not JSON white space", "{}\xC2\xA0"},
      {"invalid UTF-8 in a string", "\"\xFF\""},
      {"lone surrogate", R"("\ud800")"},
      {"raw control character in a string", "\"a\x01\""},
      {"NaN", "NaN"},
      {"number too large", "1e999"},
      {"single quotes", "{'a':1}"},
      {"truncated", R"({"projects": [{"id": "p)"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    EXPECT_FALSE(v) << c.name;
    // The error is read only after a refusal, so a case that parses by mistake is reported by the
    // check above and the loop goes on to the next.
    if (!v) {
      EXPECT_FALSE(v.error().empty()) << c.name;
    }
  }
  // Surrounding JSON white space is fine.
  EXPECT_TRUE(parse(" \t\r\n{}\n \t"));
}

TEST(JsonParse, NestingLimitIs128Levels) {
  // The limit is inclusive: max_depth levels pass and one more fails.
  EXPECT_TRUE(parse(nest(max_depth)));
  auto deep = parse(nest(max_depth + 1));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("recursion limit"), std::string::npos) << deep.error();
  // Objects count as levels too.
  std::string mixed;
  // Each round opens an object and an array, so 65 rounds reach 130 levels, past 128. If arrays
  // alone counted, the depth would be 65 and the text would parse.
  for (size_t i = 0; i < 65; ++i) mixed += R"({"k":[)";
  for (size_t i = 0; i < 65; ++i) mixed += "]}";
  EXPECT_FALSE(parse(mixed));
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_FALSE(parse(nest(1'000'000)));
}

TEST(JsonParse, SyntaxErrorsReadWithoutTheLibraryTag) {
  auto v = parse("[1,");
  ASSERT_FALSE(v);
  // The message must drop nlohmann's exception prefix but keep the position, which is what helps a
  // reader find the mistake.
  EXPECT_EQ(v.error().find("[json.exception"), std::string::npos) << v.error();
  EXPECT_NE(v.error().find("line 1"), std::string::npos) << v.error();
}

TEST(JsonRead, ScalarsCheckTypeAndWidth) {
  // `width` picks the type of the target variable, and through it the read_into overload and the
  // type named in the message.
  struct Case {
    const char* text;
    int width;  // 16, 32 or 64
    bool ok;
    const char* error;  // a part of the message when it fails
  };
  // The limits are tried on both sides, such as 65535 against 70000 for u16. A value with a
  // fraction or exponent is refused by its form even when it is whole: 13e0 equals 13 and still
  // fails.
  const Case cases[] = {
      {"65535", 16, true, ""},
      {"70000", 16, false, "invalid value: integer `70000`, expected u16"},
      {"-1", 16, false, "invalid value: integer `-1`, expected u16"},
      {"3100.0", 16, false, "invalid type: floating point `3100.0`, expected u16"},
      {"13e0", 16, false, "invalid type: floating point"},
      {"\"13\"", 16, false, "invalid type: string \"13\", expected u16"},
      {"null", 16, false, "invalid type: null, expected u16"},
      {"4294967295", 32, true, ""},
      {"4294967296", 32, false, "expected u32"},
      {"18446744073709551615", 64, true, ""},
      {"18446744073709551616", 64, false, "invalid type: floating point"},
      {"-0", 64, true, ""},
  };
  for (const Case& c : cases) {
    // Parsing has to succeed even for the failing rows, because the fault under test is one of
    // type or range and belongs to read_into.
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    Status st;
    if (c.width == 16) {
      uint16_t n = 0;
      st = read_into(*v, n);
    } else if (c.width == 32) {
      uint32_t n = 0;
      st = read_into(*v, n);
    } else {
      uint64_t n = 0;
      st = read_into(*v, n);
    }
    EXPECT_EQ(st.ok(), c.ok) << c.text;
    if (!st) {
      EXPECT_NE(st.error().find(c.error), std::string::npos) << c.text << ": " << st.error();
    }
  }

  bool b = false;
  // The parse result is a temporary that lives to the end of the full expression, long enough for
  // read_into to use it.
  EXPECT_TRUE(read_into(*parse("true"), b));
  EXPECT_TRUE(b);
  // There is no coercion: null does not become false and 1 does not become true.
  EXPECT_EQ(read_into(*parse("null"), b).error(), "invalid type: null, expected a boolean");
  EXPECT_EQ(read_into(*parse("1"), b).error(), "invalid type: integer `1`, expected a boolean");
  std::string s;
  EXPECT_EQ(read_into(*parse("[]"), s).error(), "invalid type: sequence, expected a string");
  EXPECT_EQ(read_into(*parse("{}"), s).error(), "invalid type: map, expected a string");
}

// A record of three fields, the middle one required, to drive read_record.
struct Rec {
  std::string a = "dflt";
  bool b = false;
  std::string c = "dflt";
};
// A field's place in this table is both the index handed to the callback and its position in the
// array form. The flag marks a field that must be present.
constexpr FieldSpec rec_fields[] = {{"a", false}, {"b", true}, {"c", false}};

// Parses and reads in one step. A syntax error and a record error leave through the same Result,
// so the table below need not tell them apart.
Result<Rec> read_rec(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::move(v).take_error();
  Rec r;
  // read_record matches names and positions against the table and calls back with the index of
  // each field found. A field that is absent gets no call, so `r` keeps its initial value there.
  Status st = read_record(*v, "Rec", rec_fields, [&](size_t i, const Value& f) -> Status {
    if (i == 1) return read_into(f, r.b);
    // Both branches are std::string lvalues, so the conditional yields a reference to the chosen
    // member and read_into writes into `r` itself.
    return read_into(f, i == 0 ? r.a : r.c);
  });
  if (!st) return std::move(st).take_error();
  return r;
}

TEST(JsonRead, RecordsAsObjectsOrArrays) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads
    const char* a;
    const char* c;
  };
  // An array may stop early once the required fields are covered: ["x",true] reaches `b` at index
  // 1 and passes, while ["x"] ends before it and fails. Unknown keys may repeat, but a known key
  // given twice is an error.
  const Case cases[] = {
      {R"({"c":"z","b":true,"a":"x"})", "", "x", "z"},
      {R"({"b":true})", "", "dflt", "dflt"},
      {R"({"b":true,"extra":[{"deep":[1,2]}],"extra":1})", "", "dflt", "dflt"},  // unknown keys, even repeated
      {R"({"a":"x"})", "missing field `b`", "", ""},
      {R"({"b":true,"a":"x","a":"y"})", "duplicate field `a`", "", ""},
      {R"({"b":null})", "invalid type: null, expected a boolean", "", ""},
      {R"(["x",true,"z"])", "", "x", "z"},
      {R"(["x",true])", "", "x", "dflt"},
      {R"(["x"])", "invalid length 1, expected struct Rec with 3 elements", "", ""},
      {R"([])", "invalid length 0, expected struct Rec with 3 elements", "", ""},
      {R"(["x",true,"z",1])", "invalid length 4, expected fewer elements in array", "", ""},
      {R"("rec")", "invalid type: string \"rec\", expected struct Rec", "", ""},
      {R"(null)", "invalid type: null, expected struct Rec", "", ""},
  };
  for (const Case& c : cases) {
    auto r = read_rec(c.text);
    if (*c.error) {
      ASSERT_FALSE(r) << c.text;
      // The whole message is compared here, unlike the tables that look for a part of it.
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->a, c.a) << c.text;
      EXPECT_EQ(r->c, c.c) << c.text;
    }
  }
}

TEST(JsonRead, Variants) {
  // The order matters twice: the result is an index into this list, and the error message lists
  // the names in the same order.
  constexpr std::string_view names[] = {"windows", "wsl", "local"};
  struct Case {
    const char* text;
    int index;  // -1: fails
    const char* error;
  };
  // A variant is either a plain string or an object with one key whose value is null. Thus
  // {"local":null} gives index 2, while {"local":5} fails on the 5.
  const Case cases[] = {
      {R"("wsl")", 1, ""},
      {R"({"local":null})", 2, ""},
      {R"("Local")", -1, "unknown variant `Local`, expected one of `windows`, `wsl`, `local`"},
      {R"({"Local":null})", -1, "unknown variant `Local`"},
      {R"({"local":5})", -1, "invalid type: integer `5`"},
      {R"({})", -1, "invalid value: map, expected map with a single key"},
      {R"({"local":null,"wsl":null})", -1, "invalid value: map, expected map with a single key"},
      {R"(1)", -1, "invalid type: integer `1`, expected a string or map"},
      {R"(true)", -1, "invalid type: boolean `true`, expected a string or map"},
      {R"(["wsl"])", -1, "invalid type: sequence, expected a string or map"},
      {R"(null)", -1, "invalid type: null, expected a string or map"},
  };
  for (const Case& c : cases) {
    auto r = read_variant(*parse(c.text), names);
    if (c.index >= 0) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, static_cast<size_t>(c.index));
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.text << ": " << r.error();
    }
  }
}

TEST(JsonRead, ListsFailOnTheFirstBadElement) {
  // read_list handles the sequence and leaves each element to this callback, whose error becomes
  // the error of the whole list.
  auto read_text = [](const Value& v) -> Result<std::string> {
    std::string s;
    if (Status st = read_into(v, s); !st) return std::move(st).take_error();
    return s;
  };
  auto ok = read_list<std::string>(*parse(R"(["a","b"])"), read_text);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<std::string>{"a", "b"}));
  // The good element after the 1 does not rescue the list; no partial result comes back.
  EXPECT_FALSE(read_list<std::string>(*parse(R"(["a",1,"b"])"), read_text));
  EXPECT_EQ(read_list<std::string>(*parse("null"), read_text).error(), "invalid type: null, expected a sequence");
}

// Holds a scalar, an object inside an array, and an empty array and object, the places where
// commas, line breaks and indentation differ. The calls must nest properly, with a key before each
// value inside an object.
void write_sample(Writer& w) {
  w.begin_object();
  w.key("a");
  w.uint(1);
  w.key("list");
  w.begin_array();
  w.string("x");
  w.begin_object();
  w.key("n");
  w.null();
  w.end_object();
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("map");
  w.begin_object();
  w.end_object();
  w.key("b");
  w.boolean(false);
  w.end_object();
}

TEST(JsonWrite, PrettyAndCompactBytes) {
  std::string pretty, compact;
  // The second argument selects the indented layout. Each writer keeps its own output string, so
  // the two can exist side by side.
  Writer p(pretty, true), c(compact, false);
  write_sample(p);
  write_sample(c);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"a\": 1,\n"
            "  \"list\": [\n"
            "    \"x\",\n"
            "    {\n"
            "      \"n\": null\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"map\": {},\n"
            "  \"b\": false\n"
            "}");
  EXPECT_EQ(compact, R"({"a":1,"list":["x",{"n":null}],"empty":[],"map":{},"b":false})");
  // nlohmann's own pretty printer agrees on the layout.
  EXPECT_EQ(nlohmann::ordered_json::parse(compact).dump(2), pretty);
}

TEST(JsonWrite, StringEscapes) {
  auto str = [](std::string_view s) {
    std::string out;
    append_string(out, s);
    return out;
  };
  EXPECT_EQ(str("say \"hi\" \\ now\n"), R"("say \"hi\" \\ now\n")");
  EXPECT_EQ(str("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  // The explicit length is needed because the literal starts with a NUL, where a length found by
  // scanning would stop. The byte 0x7f is not a JSON control character and passes through
  // unescaped.
  EXPECT_EQ(str(std::string_view("\0\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(str("a/b ação ✓"), "\"a/b ação ✓\"");
  // Every ASCII character escapes as nlohmann does with ensure_ascii off.
  for (int c = 0; c < 128; ++c) {
    // The count constructor makes a one-byte string even for c = 0, so NUL is tested as well.
    std::string s(1, static_cast<char>(c));
    EXPECT_EQ(str(s), nlohmann::json(s).dump()) << c;
  }
  EXPECT_EQ(str("ünï 😀"), nlohmann::json("ünï 😀").dump());
}

TEST(JsonWrite, NumbersInPlainDecimal) {
  std::string out;
  Writer w(out);
  w.begin_array();
  w.uint(0);
  w.uint(65535);
  // The largest 64-bit value must come out digit for digit; a detour through double would round it
  // to 18446744073709551616.
  w.uint(UINT64_MAX);
  w.end_array();
  EXPECT_EQ(out, "[0,65535,18446744073709551615]");
}

}  // namespace
}  // namespace zenta::json

namespace zenta::json {
namespace {

// Output must be complete as soon as the outermost value closes, since no finishing call is made
// before the size is checked. The volume, about 3 MB, would show text still held back or lost on
// the way.
TEST(JsonWrite, AppendsAndIsExactOnceTheValueIsComplete) {
  std::string out = "prefix ";
  Writer w(out, true);
  w.begin_array();
  std::string big(100000, 'x');
  // One quote in the middle gives each string a single escape: 100000 bytes plus a backslash and
  // two enclosing quotes make 100003.
  big[50000] = '"';
  for (int i = 0; i < 30; ++i) w.string(big);
  w.end_array();
  // prefix, "[", 30 x (newline, indent, quoted text with one escape), 29 commas, newline and "]"
  ASSERT_EQ(out.size(), 7 + 1 + 30 * (3 + 100003) + 29 + 2);
  EXPECT_TRUE(out.starts_with("prefix [\n  \"xx"));
  EXPECT_TRUE(out.ends_with("xx\"\n]"));
  // Skips the seven bytes of "prefix ", which the writer must have left in place in front of its
  // own output.
  auto back = parse(std::string_view(out).substr(7));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->items.size(), 30u);
  EXPECT_EQ(back->items[29].text, big);

  // A bare scalar is a complete value too.
  std::string scalar;
  Writer s(scalar);
  s.string("a\tb");
  EXPECT_EQ(scalar, "\"a\\tb\"");
}

}  // namespace
}  // namespace zenta::json

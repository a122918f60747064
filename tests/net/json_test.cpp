// The JSON value tree, the parser's results and error texts, the writer, and a peer suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "base/errors.h"
#include "base/utf8.h"
#include "net/json.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay {
namespace {

// Parses input and checks that it fails with exactly this message.
void ExpectErr(const std::string& message, const std::string& input) {
  // Reaching the line after ParseJson is the failure: ADD_FAILURE records it and lets the calling
  // test go on to its next case. An exception of a type other than EJsonError isn't caught here,
  // so it leaves the helper and ends the calling test.
  try {
    std::unique_ptr<TJValue> value = ParseJson(input);
    ADD_FAILURE() << "parsed: " << input;
  } catch (const EJsonError& e) {
    EXPECT_EQ(e.what(), message) << "input: " << input;
  }
}

TEST(ParseJson, ReadsNestedValuesWithBlanksAround) {
  auto root = ParseJson("  {\"a\" : [1, -2.5e1, true, null, \"x\\u0041\"] }  ");
  ASSERT_EQ(root->Kind, TJKind::jkObject);
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->Name(0), "a");
  const TJValue* a = root->Get("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Kind, TJKind::jkArray);
  ASSERT_EQ(a->Count(), 5);
  EXPECT_EQ(a->Item(0)->Kind, TJKind::jkNumber);
  EXPECT_EQ(a->Item(0)->N, 1);
  EXPECT_EQ(a->Item(1)->N, -25);
  EXPECT_EQ(a->Item(2)->Kind, TJKind::jkBool);
  EXPECT_TRUE(a->Item(2)->B);
  EXPECT_EQ(a->Item(3)->Kind, TJKind::jkNull);
  EXPECT_EQ(a->Item(4)->Kind, TJKind::jkString);
  EXPECT_EQ(a->Item(4)->S, "xA");
  // Items of an array have an empty name, so Name can be called on them without checking the
  // parent's kind first.
  for (int i = 0; i < a->Count(); ++i) EXPECT_EQ(a->Name(i), "");
}

TEST(ParseJson, ScalarsAtTheTopLevel) {
  struct Case {
    const char* input;
    TJKind kind;
    double n;
    bool b;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
  // 9007199254740992. Underflow and overflow are treated differently: 1e-400 is read as zero,
  // while 1e400 is refused in ErrorTextsAndPositions.
  const Case cases[] = {
      {"false", TJKind::jkBool, 0, false},
      {" true ", TJKind::jkBool, 0, true},
      {"null", TJKind::jkNull, 0, false},
      {"01", TJKind::jkNumber, 1, false},  // leading zeros are read
      {"007", TJKind::jkNumber, 7, false},
      {"-0.5E+2", TJKind::jkNumber, -50, false},
      {"1e-2", TJKind::jkNumber, 0.01, false},
      {"1e-400", TJKind::jkNumber, 0, false},  // too small for a double: zero
      {"9007199254740993", TJKind::jkNumber, 9007199254740992.0, false},
  };
  for (const Case& c : cases) {
    auto v = ParseJson(c.input);
    // N and B are compared for each kind, so a boolean or null must leave N at 0, and a number
    // must leave B false. The comparison of N is exact, so 1e-2 has to give the very double that
    // the compiler makes of 0.01.
    EXPECT_EQ(v->Kind, c.kind) << c.input;
    EXPECT_EQ(v->N, c.n) << c.input;
    EXPECT_EQ(v->B, c.b) << c.input;
  }
}

TEST(ParseJson, StringEscapesAndUtf16) {
  struct Case {
    const char* description;
    std::string input;
    std::string expected;
  };
  // Raw literals hand the escapes to the parser as written; the ordinary literals put the bytes
  // themselves in the input. For the pair, 0xD83D gives 0x3D * 0x400 = 0xF400 and 0xDE00 gives
  // 0x200, and with 0x10000 they make U+1F600. The lone 0xD800 becomes the three bytes ED A0 80,
  // which strict UTF-8 does not allow, so a parsed string can hold such bytes.
  const Case cases[] = {
      {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"hex digits of both cases", R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
      {"surrogate pair as two escapes", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {"lone surrogate kept as a code unit", R"("\uD800")", "\xED\xA0\x80"},
      {"raw control characters pass unchanged", "\"a\x01\tb\"", "a\x01\tb"},
      {"non-ASCII text unchanged", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"escaped NUL", R"("a\u0000b")", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    auto v = ParseJson(c.input);
    ASSERT_EQ(v->Kind, TJKind::jkString) << c.description;
    EXPECT_EQ(v->S, c.expected) << c.description;
  }
}

TEST(ParseJson, ErrorTextsAndPositions) {
  struct Case {
    const char* message;
    // A std::string rather than a char pointer, so that the inputs with an embedded NUL reach the
    // parser at full length.
    std::string input;
  };
  const Case cases[] = {
      {"Invalid JSON at 4: unexpected character", "[1,]"},
      {"Invalid JSON at 4: expected ]", "[1 2]"},
      {"Invalid JSON at 6: expected :", "{\"a\" 1}"},
      {"Invalid JSON at 2: expected \"", "{a:1}"},
      {"Invalid JSON at 8: expected \"", "{\"a\":1,}"},
      {"Invalid JSON at 7: expected }", "{\"a\":1"},
      {"Invalid JSON at 3: expected ]", "[1"},
      {"Invalid JSON at 2: unexpected character", "["},
      {"Invalid JSON at 5: unterminated string", "\"abc"},
      {"Invalid JSON at 4: unterminated escape", "\"a\\"},
      {"Invalid JSON at 4: bad escape", "\"\\q\""},
      {"Invalid JSON at 4: bad escape", "\"\\U0041\""},
      {"Invalid JSON at 7: bad \\u escape", "\"\\u12\""},
      {"Invalid JSON at 5: bad \\u escape", "\"\\ug000\""},
      {"Invalid JSON at 6: short \\u escape", "\"\\u12"},
      {"Invalid JSON at 2: bad number", "-"},
      {"Invalid JSON at 3: bad number", "1e"},
      {"Invalid JSON at 6: bad number", "1.2.3"},
      {"Invalid JSON at 4: bad number", "1-2"},
      {"Invalid JSON at 4: bad number", "2+3"},
      {"Invalid JSON at 3: bad number", "1."},
      {"Invalid JSON at 4: bad number", "-.5"},
      {"Invalid JSON at 6: bad number", "1e400"},  // beyond the range of a double
      {"Invalid JSON at 1: unexpected character", ".5"},
      {"Invalid JSON at 1: unexpected character", "+1"},
      {"Invalid JSON at 1: bad literal", "tru"},
      {"Invalid JSON at 1: unexpected character", "True"},
      {"Invalid JSON at 2: bad literal", "[nul]"},
      {"Invalid JSON at 1: bad literal", "fals"},
      {"Invalid JSON at 6: expected ]", "[truex]"},
      {"Invalid JSON at 10: expected }", "{\"a\":nullx}"},
      {"Invalid JSON at 5: trailing characters", "truex"},
      {"Invalid JSON at 4: trailing characters", "{} x"},
      {"Invalid JSON at 3: trailing characters", "1 2"},
      {"Invalid JSON at 3: trailing characters", "{}\x0C"},  // form feed is not whitespace
      {"Invalid JSON at 3: trailing characters", std::string("{}\0", 3)},
      {"Invalid JSON at 1: unexpected character", ""},
      {"Invalid JSON at 5: unexpected character", " \t\r\n"},
      {"Invalid JSON at 1: unexpected character", "\xC2\xA0{}"},  // no-break space
      {"Invalid JSON at 1: unexpected character", "'a'"},
      {"Invalid JSON at 2: unexpected character", std::string("[\0]", 3)},
      // Positions count UTF-16 code units: one for U+00E9, two for U+1F600.
      {"Invalid JSON at 5: trailing characters", "\"\xC3\xA9\" x"},
      {"Invalid JSON at 5: trailing characters", "\"\xF0\x9F\x98\x80\"x"},
      {"Invalid JSON at 6: bad escape", "\"\xF0\x9F\x98\x80\\x\""},
  };
  for (const Case& c : cases) ExpectErr(c.message, c.input);
}

TEST(ParseJson, ByteOrderMarkIsNotWhitespace) {
  std::string text = Utf8Text("\xEF\xBB\xBF{}");
  // Shows that Utf8Text kept the mark, so the refusal below comes from the parser seeing U+FEFF as
  // its first character.
  EXPECT_EQ(Utf8ToUtf16(text)[0], u'\xFEFF');
  ExpectErr("Invalid JSON at 1: unexpected character", text);
}

TEST(ParseJson, DepthLimitIsSixtyFour) {
  // Repeats open and close depth times around inner. The inner text adds a level of its own when
  // it holds a value, which is why the limit of 64 is reached with 64 empty arrays but with 63
  // arrays around a number.
  auto nest = [](int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_NO_THROW(ParseJson(nest(64, "[", "", "]")));
  EXPECT_NO_THROW(ParseJson(nest(63, "[", "1", "]")));
  EXPECT_NO_THROW(ParseJson(nest(63, "{\"a\":", "{}", "}")));  // 64 objects
  // The 65th bracket is itself the value that goes too deep, so its own position is reported.
  ExpectErr("Invalid JSON at 65: nested too deeply", nest(65, "[", "", "]"));
  // Each opening {"a": is five characters, so 64 of them fill positions 1 to 320 and the value at
  // level 65 would begin at 321.
  ExpectErr("Invalid JSON at 321: nested too deeply", nest(64, "{\"a\":", "{}", "}"));
  // A scalar at depth 65 counts as well, and the position is where the value was to begin,
  // before the blank after the colon (an array skips blanks itself after its bracket).
  ExpectErr("Invalid JSON at 321: nested too deeply", nest(64, "{\"a\":", " 1", "}"));
  // The brackets fill 64 positions and the blank is the 65th; the array skips it before reading
  // its item, so the 1 is reported at 66.
  ExpectErr("Invalid JSON at 66: nested too deeply", nest(64, "[", " 1", "]"));
  // The depth error is raised at the 65th bracket, before the missing closing brackets could
  // matter, so the depth handled doesn't grow with the length of the input.
  ExpectErr("Invalid JSON at 65: nested too deeply", std::string(100000, '['));
}

TEST(TJValue, LookupsGiveDefaults) {
  auto root = ParseJson(R"({"a":1,"a":2,"s":"5","n":null,"o":{"x":true},"arr":[1],"f":2.5,"g":3.5,"h":-2.5,"t":true})");
  // Both members named "a" stay in the tree and are counted, though a lookup by name finds just
  // the later one.
  EXPECT_EQ(root->Count(), 10);
  EXPECT_EQ(root->Int("a", 0), 2);  // the last duplicate wins
  EXPECT_EQ(root->Str("missing", "def"), "def");
  EXPECT_EQ(root->Int("s", 7), 7);      // a string holding a number is not a number
  EXPECT_EQ(root->Str("a", "def"), "def");  // nor a number a string
  EXPECT_EQ(root->Str("s", ""), "5");
  // IsNull gives the same answer for a missing member and for one that holds null. Get tells them
  // apart: nullptr for the missing one, a node of kind jkNull for the other.
  EXPECT_TRUE(root->IsNull("missing"));
  EXPECT_TRUE(root->IsNull("n"));
  EXPECT_FALSE(root->IsNull("a"));
  // Obj gives nullptr for a member of another kind, here an array, so its result must be checked
  // before use.
  EXPECT_EQ(root->Obj("arr"), nullptr);
  ASSERT_NE(root->Obj("o"), nullptr);
  EXPECT_TRUE(root->Obj("o")->Bool("x", false));
  EXPECT_TRUE(root->Bool("t", false));
  // The number 2 isn't taken as true; a member of the wrong kind gives the caller's default, as it
  // does for Int and Str.
  EXPECT_FALSE(root->Bool("a", false));
  EXPECT_TRUE(root->Bool("missing", true));
  EXPECT_EQ(root->Get("A"), nullptr);  // names are case-sensitive
  const TJValue* arr = root->Get("arr");
  EXPECT_EQ(arr->Get("0"), nullptr);  // not an object
  EXPECT_EQ(arr->Int("0", 9), 9);
  EXPECT_TRUE(arr->IsNull("x"));
  // An index outside the range gives nullptr at both ends, and so does Item on a value without
  // children.
  EXPECT_EQ(arr->Item(1), nullptr);
  EXPECT_EQ(arr->Item(-1), nullptr);
  EXPECT_EQ(root->Get("n")->Count(), 0);
  EXPECT_EQ(root->Get("n")->Item(0), nullptr);
}

// A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.5001 is no tie and gives
// 3. Values outside int64_t must be clamped before the conversion, because casting such a double
// is undefined in C++. The 2^53 + 1 case has already lost its last digit in parsing, before Int
// sees it.
TEST(TJValue, IntRoundsHalfToEven) {
  struct Case {
    const char* number;
    int64_t expected;
  };
  const Case cases[] = {
      {"2.5", 2},   {"3.5", 4},     {"-2.5", -2},  {"-3.5", -4}, {"0.5", 0}, {"1.5", 2},
      {"2.4999", 2}, {"2.5001", 3}, {"-0.4", 0},   {"7", 7},     {"-7", -7},
      {"9007199254740993", 9007199254740992},
      {"1e300", INT64_MAX},  // held at the ends of the range
      {"-1e300", INT64_MIN},
  };
  for (const Case& c : cases) {
    // Int looks a member up by name, so the number is wrapped in an object.
    auto root = ParseJson(std::string("{\"v\":") + c.number + "}");
    EXPECT_EQ(root->Int("v", 0), c.expected) << c.number;
  }
}

TEST(TJValue, CreateAndAdd) {
  TJValue array(TJKind::jkArray);
  // An array takes the child and drops the name it was given, which keeps built arrays like parsed
  // ones.
  array.Add("ignored", std::make_unique<TJValue>(TJKind::jkNull));
  EXPECT_EQ(array.Count(), 1);
  EXPECT_EQ(array.Name(0), "");
  TJValue object(TJKind::jkObject);
  auto child = std::make_unique<TJValue>(TJKind::jkString);
  // The text is set before the move: Add takes the unique_ptr by ownership, and child is empty
  // afterwards.
  child->S = "v";
  object.Add("k", std::move(child));
  EXPECT_EQ(object.Str("k", ""), "v");
  TJValue scalar(TJKind::jkNumber);
  EXPECT_EQ(scalar.N, 0);
  EXPECT_EQ(scalar.Count(), 0);
  EXPECT_EQ(scalar.S, "");
  EXPECT_FALSE(scalar.B);
}

TEST(JsonWriter, QuoteEscapesControlCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"\t\"/\x01", R"("\t\"/\u0001")"},
      {"\b\f\n\r\\", R"("\b\f\n\r\\")"},
      {"\x1B\x0B\x1F", R"("\u001B\u000B\u001F")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x7F\xC3\xA9\xF0\x9F\x98\x80", "\"\x7F\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.input), c.expected);
}

TEST(JsonWriter, QuotedTextIsAlwaysValidUtf8) {
  const struct {
    const char* Description;
    std::string Input;
    std::string Expected;
  } cases[] = {
      {"a Latin-1 byte", "caf\xE9 warning", "\"caf\xEF\xBF\xBD warning\""},
      {"a cut sequence at the end", "x\xE2\x82", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a value above U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"lone surrogates", "\xED\xA0\x80-\xED\xBF\xBF", R"("\uD800-\uDFFF")"},
      {"valid text is untouched", "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Description);
    std::string quoted = JsonQuote(c.Input);
    EXPECT_EQ(quoted, c.Expected);
    EXPECT_TRUE(IsValidUtf8(quoted));
    EXPECT_NO_THROW(ParseJson(quoted));
  }
}

TEST(JsonWriter, BuildsCompactText) {
  // The pieces are ready JSON text that JsonObject joins with commas, without blanks, in the order
  // given.
  EXPECT_EQ(JsonObject({JsonPair("a", JsonInt(-3)), JsonPair("b", JsonBool(false))}), R"({"a":-3,"b":false})");
  EXPECT_EQ(JsonObject({}), "{}");
  EXPECT_EQ(JsonArray({}), "[]");
  EXPECT_EQ(JsonArray({JsonInt(1), JsonBool(true)}), "[1,true]");
  EXPECT_EQ(JsonStringArray({"a", "b\"c"}), R"(["a","b\"c"])");
  EXPECT_EQ(JsonStringArray({}), "[]");
  // The magnitude of INT64_MIN is one more than INT64_MAX, so code that negated the number before
  // writing its digits would overflow.
  EXPECT_EQ(JsonInt(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(JsonInt(0), "0");
  // JsonPair quotes and escapes the name but inserts the value as it stands; a string value must
  // go through JsonQuote first, or it would come out as bare text.
  EXPECT_EQ(JsonPair("k\n", "null"), R"("k\n":null)");
}

TEST(JsonWriter, QuotedTextParsesBack) {
  std::string all;
  // Covers the quote, the backslash and the control characters from 1 up, so each escape the
  // writer picks must be one the parser reads back to the same character.
  for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
  // The lone surrogate stands right before the pair to show that the two aren't merged: D800 is
  // followed by D83D, which is another high surrogate and can't complete it.
  all += "\xED\xA0\x80\xF0\x9F\x98\x80";  // a lone surrogate and a pair
  EXPECT_EQ(ParseJson(JsonQuote(all))->S, all);
}

// Cases of the peer suite whose names begin with n_ that these rules accept on purpose.
const std::map<std::string, const char*>& AcceptedOnPurpose() {
  // The keys must match the file names exactly. PeerSuite uses the keys and their number; the
  // texts are there for the reader.
  static const std::map<std::string, const char*> cases = {
      {"n_number_-01.json", "leading zeros are read"},
      {"n_number_neg_int_starting_with_zero.json", "leading zeros are read"},
      {"n_number_with_leading_zero.json", "leading zeros are read"},
      {"n_string_unescaped_ctrl_char.json", "raw control characters in strings"},
      {"n_string_unescaped_newline.json", "raw control characters in strings"},
      {"n_string_unescaped_tab.json", "raw control characters in strings"},
  };
  return cases;
}

TEST(ParseJsonCorpus, PeerSuite) {
  RELAY_SKIP_WITHOUT_CORPUS();
  std::string folder = JoinPath(test::CorpusDir(), "json");
  std::vector<TDirEntry> entries = ListDirectory(folder);
  // With no files the loop below would check nothing, so the test stops here and names the folder.
  ASSERT_FALSE(entries.empty()) << folder;
  std::map<char, std::pair<int, int>> counts;  // kind -> parsed, refused
  std::vector<std::string> acceptedSeen;
  for (const TDirEntry& entry : entries) {
    const std::string& name = entry.Name;
    // The size is tested first so that name[1] exists. Files without a letter and an underscore in
    // front are left out of the counts.
    if (name.size() < 2 || name[1] != '_') continue;
    char kind = name[0];
    bool parsed = false;
    std::string error;
    try {
      // Utf8Text stands inside the try as well, so a file it rejects for its bytes counts as
      // refused, like one the parser rejects.
      std::unique_ptr<TJValue> value = ParseJson(Utf8Text(ReadFileBytes(JoinPath(folder, name))));
      parsed = true;
    } catch (const EJsonError& e) {
      error = e.what();
    } catch (const ERelayError& e) {  // bytes that are not UTF-8
      error = e.what();
    }
    (parsed ? counts[kind].first : counts[kind].second)++;
    // The first letter decides what is expected: y must parse and n must be refused, while any
    // other kind is just counted. The checks are EXPECTs, so one bad file doesn't hide the rest.
    if (kind == 'y') {
      EXPECT_TRUE(parsed) << name << ": " << error;
    }
    if (kind == 'n') {
      bool onPurpose = AcceptedOnPurpose().count(name) > 0;
      // Works in both directions: an n file that parses without being listed fails, and so does a
      // listed one that is now refused.
      EXPECT_EQ(parsed, onPurpose) << name << (parsed ? " was accepted" : " was refused: " + error);
      if (parsed) acceptedSeen.push_back(name);
    }
  }
  // Catches what the loop can't: a listed name with no file in the folder, such as one renamed in
  // the corpus, leaves the seen list shorter than the map.
  EXPECT_EQ(acceptedSeen.size(), AcceptedOnPurpose().size());
  for (auto& [kind, c] : counts) {
    std::printf("%c_: %d parsed, %d refused\n", kind, c.first, c.second);
  }
}

}  // namespace
}  // namespace relay

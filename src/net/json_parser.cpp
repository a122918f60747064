// The strict JSON parser: recursive descent over UTF-16 code units, with positioned errors.
#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"
#include "net/json.h"

namespace relay {

namespace {

// ParseValue calls itself through ParseArray and ParseObject, so this bounds the stack a hostile
// or broken text can use. A scalar counts as a level too: 64 nested arrays pass if the innermost
// is empty, but a number inside it would be level 65 and fails.
constexpr int kMaxDepth = 64;

bool IsNumberRunChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'E' || c == u'e';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the whole run reads as: optional minus, digits, optional "." and digits, optional
// exponent letter with optional sign and digits.
bool IsDecimalNumber(std::string_view run) {
  size_t i = 0;
  // Steps over a run of digits and tells whether there was at least one, which is what turns down
  // "-", "1." and "1e".
  auto digits = [&] {
    size_t start = i;
    while (i < run.size() && IsDigit(run[i])) ++i;
    return i > start;
  };
  if (i < run.size() && run[i] == '-') ++i;
  if (!digits()) return false;
  if (i < run.size() && run[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == run.size();
}

// For a well-formed run whose value lies outside the range of a double: true when it is too
// large (rather than too small). Decided by the decimal exponent of its first non-zero digit.
bool IsTooLarge(std::string_view run) {
  // The run must have passed IsDecimalNumber: the code below reads the character after the
  // exponent letter without a bounds check.
  size_t ePos = run.find_first_of("eE");
  std::string_view mantissa = run.substr(0, ePos);
  int64_t exponent = 0;
  if (ePos != std::string_view::npos) {
    size_t i = ePos + 1;
    bool negative = run[i] == '-';
    if (run[i] == '+' || run[i] == '-') ++i;
    for (; i < run.size(); ++i) {
      // Held at 2^40 after every digit, so that an exponent of any length cannot overflow; the
      // next step multiplies at most that by ten.
      exponent = std::min<int64_t>(exponent * 10 + (run[i] - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  int64_t firstDigit = 0;  // decimal exponent of the first non-zero digit
  for (size_t i = 0; i < mantissa.size(); ++i) {
    if (IsDigit(mantissa[i]) && mantissa[i] != '0') {
      // In "123.4" the 1 stands at index 0 with the point at 3, giving 2; in "0.001" the 1 stands
      // at 4 with the point at 1, giving -3.
      firstDigit = i < point ? static_cast<int64_t>(point - i - 1) : -static_cast<int64_t>(i - point);
      break;
    }
  }
  // Values outside a double's range lie hundreds of powers of ten from zero, so the sign of the
  // sum decides: "1e400" gives 400, "0.001e-400" gives -403.
  return firstDigit + exponent > 0;
}

// Each parsing method starts at FPos and leaves it just past what it consumed. A failure throws
// without restoring FPos or FDepth, so a parser serves for one text and one call of Parse.
class TJParser {
public:
  // FLen is taken from FText, so FText must stay declared before it.
  explicit TJParser(std::string_view text) : FText(Utf8ToUtf16(text)), FLen(FText.size()) {}

  std::unique_ptr<TJValue> Parse() {
    std::unique_ptr<TJValue> value = ParseValue();
    SkipWhitespace();
    if (FPos <= FLen) Fail("trailing characters");
    return value;
  }

private:
  std::u16string FText;
  size_t FPos = 1;  // 1-based index of the next code unit
  size_t FLen;
  int FDepth = 0;

  // The position is the cursor's, which may already be past the offending text: "1." reports 3,
  // since the whole run is read before it is judged.
  [[noreturn]] void Fail(const char* msg) const {
    throw EJsonError(Format("Invalid JSON at %zu: %s", FPos, msg));
  }

  void SkipWhitespace() {
    while (FPos <= FLen) {
      char16_t c = FText[FPos - 1];
      if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
      ++FPos;
    }
  }

  // The end of the text reads as a zero unit, which matches no token, so callers need no bounds
  // check of their own.
  char16_t Peek() const { return FPos <= FLen ? FText[FPos - 1] : u'\0'; }

  void Expect(char c) {
    SkipWhitespace();
    if (Peek() != static_cast<char16_t>(c)) {
      std::string msg = "expected ";
      msg += c;
      Fail(msg.c_str());
    }
    ++FPos;
  }

  bool Match(std::u16string_view word) {
    // A tail shorter than the word simply compares unequal. The cursor moves only on a match,
    // which lets ParseValue try "false" after "true" at the same place.
    if (std::u16string_view(FText).substr(FPos - 1, word.size()) != word) return false;
    FPos += word.size();
    return true;
  }

  std::unique_ptr<TJValue> ParseValue() {
    // Counted before whitespace is skipped, so the error points where the value was to begin.
    if (++FDepth > kMaxDepth) Fail("nested too deeply");
    SkipWhitespace();
    std::unique_ptr<TJValue> value;
    char16_t c = Peek();
    if (c == u'"') {
      value = std::make_unique<TJValue>(TJKind::jkString);
      value->S = ParseString();
    } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
      value = ParseNumber();
    } else if (c == u'[') {
      value = ParseArray();
    } else if (c == u'{') {
      value = ParseObject();
    } else if (c == u't' || c == u'f') {
      value = std::make_unique<TJValue>(TJKind::jkBool);
      if (Match(u"true")) {
        value->B = true;
      } else if (!Match(u"false")) {
        Fail("bad literal");
      }
    } else if (c == u'n') {
      if (!Match(u"null")) Fail("bad literal");
      value = std::make_unique<TJValue>(TJKind::jkNull);
    } else {
      Fail("unexpected character");
    }
    --FDepth;
    return value;
  }

  std::unique_ptr<TJValue> ParseArray() {
    ++FPos;
    auto array = std::make_unique<TJValue>(TJKind::jkArray);
    SkipWhitespace();
    if (Peek() == u']') {
      ++FPos;
      return array;
    }
    for (;;) {
      // A comma leads straight back here, so "[1,]" fails on the bracket as an unexpected
      // character.
      array->Add(std::string(), ParseValue());
      SkipWhitespace();
      if (Peek() != u',') {
        Expect(']');
        return array;
      }
      ++FPos;
    }
  }

  std::unique_ptr<TJValue> ParseObject() {
    ++FPos;
    auto object = std::make_unique<TJValue>(TJKind::jkObject);
    SkipWhitespace();
    if (Peek() == u'}') {
      ++FPos;
      return object;
    }
    for (;;) {
      SkipWhitespace();
      // A name must open with a quote, so both an unquoted name and a comma before the closing
      // brace fail here.
      std::string name = ParseString();
      Expect(':');
      std::unique_ptr<TJValue> value = ParseValue();
      object->Add(std::move(name), std::move(value));
      SkipWhitespace();
      if (Peek() != u',') {
        Expect('}');
        return object;
      }
      ++FPos;
    }
  }

  std::string ParseString() {
    Expect('"');
    std::u16string s;
    for (;;) {
      if (FPos > FLen) Fail("unterminated string");
      char16_t c = FText[FPos++ - 1];
      if (c == u'"') break;
      if (c != u'\\') {
        s += c;  // control characters included: the parser takes them as they come
        continue;
      }
      if (FPos > FLen) Fail("unterminated escape");
      char16_t e = FText[FPos++ - 1];
      switch (e) {
        case u'"': case u'/': case u'\\': s += e; break;
        case u'b': s += u'\b'; break;
        case u'f': s += u'\f'; break;
        case u'n': s += u'\n'; break;
        case u'r': s += u'\r'; break;
        case u't': s += u'\t'; break;
        // A surrogate pair arrives as two escapes, each adding one unit; converting only once the
        // string is complete lets the halves join.
        case u'u': s += ParseHex4(); break;
        default: Fail("bad escape");
      }
    }
    // A lone surrogate from an escape stays as its three-byte form.
    return Utf16ToUtf8(s);
  }

  char16_t ParseHex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (FPos > FLen) Fail("short \\u escape");
      char16_t c = FText[FPos++ - 1];
      unsigned digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else {
        Fail("bad \\u escape");
      }
      // Four digits fill exactly 16 bits: "00e9" ends as 14 * 16 + 9 = 233.
      value = value * 16 + digit;
    }
    return static_cast<char16_t>(value);
  }

  std::unique_ptr<TJValue> ParseNumber() {
    // Takes every character a number could contain, so "1-2" is one bad number, not a 1 with
    // trailing characters. All of them are ASCII, so narrowing loses nothing.
    std::string run;
    while (FPos <= FLen && IsNumberRunChar(FText[FPos - 1])) run += static_cast<char>(FText[FPos++ - 1]);
    if (!IsDecimalNumber(run)) Fail("bad number");
    double n = 0;
    // Unlike strtod, from_chars ignores the locale, so the decimal point is always a dot.
    auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), n, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
      // Too large for a double cannot be represented; too small reads as zero.
      if (IsTooLarge(run)) Fail("bad number");
      // The sign survives: "-1e-400" becomes negative zero.
      n = run[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc() || end != run.data() + run.size()) {
      Fail("bad number");
    }
    auto value = std::make_unique<TJValue>(TJKind::jkNumber);
    value->N = n;
    return value;
  }
};

}  // namespace

std::unique_ptr<TJValue> ParseJson(std::string_view text) { return TJParser(text).Parse(); }

bool IsJsonObjectText(std::string_view text) {
  try {
    std::unique_ptr<TJValue> value = ParseJson(text);
    return value && value->Kind == TJKind::jkObject;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace relay

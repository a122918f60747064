// JSON values with defaulting lookups, and the compact writer helpers.
#include "net/json.h"

#include <cmath>
#include <limits>

#include "base/utf8.h"

namespace relay {

TJValue::TJValue(TJKind kind) : Kind(kind) {
  if (kind == TJKind::jkArray || kind == TJKind::jkObject) {
    FItems = std::make_unique<std::vector<std::unique_ptr<TJValue>>>();
    FNames = std::make_unique<TStringList>();
  }
}

void TJValue::Add(std::string name, std::unique_ptr<TJValue> value) {
  if (!FItems) return;  // scalars have no children to hold
  if (Kind == TJKind::jkArray) name.clear();
  FItems->push_back(std::move(value));
  FNames->push_back(std::move(name));
}

int TJValue::Count() const { return FItems ? static_cast<int>(FItems->size()) : 0; }

const TJValue* TJValue::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return (*FItems)[index].get();
}

std::string TJValue::Name(int index) const {
  if (index < 0 || index >= Count()) return {};
  return (*FNames)[index];
}

const TJValue* TJValue::Get(std::string_view name) const {
  if (Kind != TJKind::jkObject) return nullptr;
  // From the end, so that of duplicate names the one that came last in the document wins.
  for (int i = Count() - 1; i >= 0; --i) {
    if ((*FNames)[i] == name) return (*FItems)[i].get();
  }
  return nullptr;
}

const TJValue* TJValue::Obj(std::string_view name) const {
  const TJValue* v = Get(name);
  return v && v->Kind == TJKind::jkObject ? v : nullptr;
}

std::string TJValue::Str(std::string_view name, const std::string& def) const {
  const TJValue* v = Get(name);
  return v && v->Kind == TJKind::jkString ? v->S : def;
}

namespace {

// Nearest integer, a half going to the even neighbour; values beyond the 64-bit range are
// held at its ends, so that a huge number in a reply cannot make the conversion undefined.
int64_t RoundHalfEven(double x) {
  if (std::isnan(x)) return 0;
  double r = std::floor(x);
  double diff = x - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (r >= kLimit) return std::numeric_limits<int64_t>::max();
  if (r < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

}  // namespace

int64_t TJValue::Int(std::string_view name, int64_t def) const {
  const TJValue* v = Get(name);
  return v && v->Kind == TJKind::jkNumber ? RoundHalfEven(v->N) : def;
}

bool TJValue::Bool(std::string_view name, bool def) const {
  const TJValue* v = Get(name);
  return v && v->Kind == TJKind::jkBool ? v->B : def;
}

bool TJValue::IsNull(std::string_view name) const {
  const TJValue* v = Get(name);
  return !v || v->Kind == TJKind::jkNull;
}

namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendUnitEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
}

// Bytes below 32 are exactly the UTF-16 code units below 32.
void AppendAscii(std::string& out, unsigned char c) {
  switch (c) {
    case 8: out += "\\b"; break;
    case 9: out += "\\t"; break;
    case 10: out += "\\n"; break;
    case 12: out += "\\f"; break;
    case 13: out += "\\r"; break;
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c < 32)
        AppendUnitEscape(out, c);
      else
        out += static_cast<char>(c);
  }
}

// Every body must be valid UTF-8 for the service to read it at all, whatever bytes a
// compiler or a file name brought in. A lone surrogate (a UTF-16 text's, carried in its
// three-byte form) goes out as its escape, which JSON allows and the parser reads back; any
// other byte that is not UTF-8 becomes U+FFFD. Returns the bytes taken from s at i.
size_t AppendNonAscii(std::string& out, std::string_view s, size_t i) {
  size_t len = Utf8SequenceLength(s, i);
  if (len > 0) {
    out.append(s.substr(i, len));
    return len;
  }
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (b(0) == 0xED && (b(1) & 0xE0) == 0xA0 && (b(2) & 0xC0) == 0x80) {
    AppendUnitEscape(out, 0xD000u | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu));
    return 3;
  }
  out += "\xEF\xBF\xBD";
  return 1;
}

}  // namespace

std::string JsonQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      AppendAscii(out, c);
      ++i;
    } else {
      i += AppendNonAscii(out, s, i);
    }
  }
  out += '"';
  return out;
}

std::string JsonInt(int64_t v) { return std::to_string(v); }

std::string JsonBool(bool v) { return v ? "true" : "false"; }

std::string JsonPair(std::string_view name, std::string_view valueText) {
  std::string out = JsonQuote(name);
  out += ':';
  out += valueText;
  return out;
}

std::string JsonObject(const TStringList& members) { return "{" + JoinStrings(members, ",") + "}"; }

std::string JsonArray(const TStringList& items) { return "[" + JoinStrings(items, ",") + "]"; }

std::string JsonStringArray(const TStringList& list) {
  TStringList quoted;
  quoted.reserve(list.size());
  for (const std::string& s : list) quoted.push_back(JsonQuote(s));
  return JsonArray(quoted);
}

}  // namespace relay

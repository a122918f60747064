// Small text helpers shared by every part of the connector.
#include "base/text.h"

#include <cstdarg>
#include <cstdio>

namespace relay {

namespace {
// Without the cast to unsigned char, a platform with signed char would see UTF-8 bytes of 0x80 and
// above as negative, and trimming would remove them.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlankOrControl(s[i])) ++i;
  // When all of the text is blank, i equals s.size(), which substr accepts and answers with an
  // empty piece.
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlankOrControl(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLowerChar(c);
  return r;
}

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpperChar(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  // Folding A-Z never changes a length, so different sizes settle the answer and the loop can
  // index both texts with one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The size test has to come first: with a suffix longer than s the unsigned subtraction would
  // wrap and substr would throw.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

namespace {

// Every occurrence that find reports, from the left and never overlapping, replaced.
template <class TFind>
std::string ReplaceEach(std::string_view s, std::string_view from, std::string_view to, TFind find) {
  // An empty from would be found at pos again and again without moving it on, so the loop would
  // never end.
  if (from.empty()) return std::string(s);
  std::string r;
  size_t pos = 0;
  for (;;) {
    size_t hit = find(s, from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(to);
    // The search goes on behind the match in the source, so inserted text is never searched:
    // replacing "a" by "aa" in "aba" gives "aabaa".
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

}  // namespace

// An empty needle is found at from itself, as long as from is not beyond the end of haystack.
size_t FindText(std::string_view haystack, std::string_view needle, size_t from) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i)
    if (SameText(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

bool ContainsText(std::string_view haystack, std::string_view needle) {
  return FindText(haystack, needle) != std::string_view::npos;
}

std::string ReplaceText(std::string_view s, std::string_view from, std::string_view to) {
  return ReplaceEach(s, from, to, [](std::string_view text, std::string_view what, size_t pos) {
    return FindText(text, what, pos);
  });
}

// The text comes first here and the prefix second, the reverse of StartsText; both are string
// views, so the compiler does not notice swapped arguments.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  return ReplaceEach(s, from, to, [](std::string_view text, std::string_view what, size_t pos) {
    return text.find(what, pos);
  });
}

std::string ReplaceChar(std::string_view s, char from, char to) {
  std::string r(s);
  for (char& c : r)
    if (c == from) c = to;
  return r;
}

TStringList SplitString(std::string_view s, char separator) {
  TStringList parts;
  size_t start = 0;
  for (;;) {
    size_t hit = s.find(separator, start);
    if (hit == std::string_view::npos) break;
    parts.emplace_back(s.substr(start, hit - start));
    start = hit + 1;
  }
  // The rest is added even when empty, so the list has at least one entry: "a,,b," split at a
  // comma gives "a", "", "b", "", and empty text gives one empty piece.
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string JoinStrings(const TStringList& list, std::string_view separator) {
  std::string r;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) r.append(separator);
    r.append(list[i]);
  }
  return r;
}

TStringList SplitLines(std::string_view text) {
  TStringList lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is stepped over as one break, so "a\r\n\nb" gives "a", "", "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Empty text gives no lines at all, unlike SplitString.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool TryParseInt64(std::string_view s, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Refuses empty text and a sign with no digits. On every failure value is left as it was.
  if (i == s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    uint64_t next = v * 10 + static_cast<uint64_t>(s[i] - '0');
    // The division exposes a multiplication that wrapped around 64 bits; the second test keeps to
    // the signed range, which reaches one further below zero than above it.
    if (next / 10 != v || next > (negative ? 9223372036854775808ull : 9223372036854775807ull)) return false;
    v = next;
  }
  // Negating in unsigned arithmetic lets -9223372036854775808 through, whose magnitude has no
  // positive int64_t.
  value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The measuring pass uses up the copy, leaving args unread for the pass that writes.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string r;
  if (n > 0) {
    r.resize(static_cast<size_t>(n));
    // The extra one makes room for the terminator, which lands on the string's own; without it the
    // last character would be cut off.
    std::vsnprintf(r.data(), r.size() + 1, format, args);
  }
  va_end(args);
  return r;
}

std::string ByteSizeText(uint64_t bytes) {
  constexpr double kKiB = 1024.0;
  if (bytes < 1024) return Format("%llu bytes", static_cast<unsigned long long>(bytes));
  const double value = static_cast<double>(bytes);
  if (value < kKiB * kKiB) return Format("%.1f KiB", value / kKiB);
  if (value < kKiB * kKiB * kKiB) return Format("%.1f MiB", value / (kKiB * kKiB));
  // The largest unit, so 2 TiB reads "2048.0 GiB".
  return Format("%.1f GiB", value / (kKiB * kKiB * kKiB));
}

}  // namespace relay

// Small text helpers: string lists, trimming, ASCII-only case rules, splitting and joining.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

// The connector's string list: ordered texts, one per entry.
using TStringList = std::vector<std::string>;

// Trimming removes every character of code 32 and below (blanks and control characters);
// bytes of multi-byte UTF-8 sequences are never removed.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Case rules that fold only the letters A to Z, whatever the locale. The characters' own are
// inline: path comparisons call them for every character.
inline char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position of needle in haystack ignoring A-Z case, or npos.
size_t FindText(std::string_view haystack, std::string_view needle, size_t from = 0);
bool ContainsText(std::string_view haystack, std::string_view needle);
// Every occurrence of from replaced by to, matching ignoring A-Z case.
std::string ReplaceText(std::string_view s, std::string_view from, std::string_view to);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
// Every occurrence of from replaced by to, exact match.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceChar(std::string_view s, char from, char to);

// Plain split: every separator separates, empty pieces are kept.
TStringList SplitString(std::string_view s, char separator);
std::string JoinStrings(const TStringList& list, std::string_view separator);
// Lines split at CR LF, LF or CR; a final line break gives no extra empty line.
TStringList SplitLines(std::string_view text);

// Whole-text integer conversion: true and the value when the text is a decimal integer
// (optional sign), false otherwise.
bool TryParseInt64(std::string_view s, int64_t& value);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// A byte count as people read it: "812 bytes", "3.4 MiB", "5.0 GiB" (binary units).
std::string ByteSizeText(uint64_t bytes);

}  // namespace relay

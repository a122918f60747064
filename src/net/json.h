// JSON values with defaulting lookups, the strict parser, and the compact writer helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace relay {

enum class TJKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };

class EJsonError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A JSON value. Containers own their children; lookups return borrowed pointers (null when
// absent) that live as long as the tree. Lookups never raise.
class TJValue {
public:
  explicit TJValue(TJKind kind);

  const TJKind Kind;
  std::string S;  // jkString (UTF-8; lone surrogates from \u escapes kept as 3-byte forms)
  double N = 0;   // jkNumber
  bool B = false; // jkBool

  void Add(std::string name, std::unique_ptr<TJValue> value);
  int Count() const;
  const TJValue* Item(int index) const;
  std::string Name(int index) const;
  // Object member by exact name; the last of duplicate names wins. Null for non-objects.
  const TJValue* Get(std::string_view name) const;
  const TJValue* Obj(std::string_view name) const;
  std::string Str(std::string_view name, const std::string& def) const;
  int64_t Int(std::string_view name, int64_t def) const;  // rounded half to even
  bool Bool(std::string_view name, bool def) const;
  bool IsNull(std::string_view name) const;

private:
  std::unique_ptr<std::vector<std::unique_ptr<TJValue>>> FItems;
  std::unique_ptr<TStringList> FNames;
};

// Raises EJsonError "Invalid JSON at %d: %s" (position in UTF-16 code units, from 1).
std::unique_ptr<TJValue> ParseJson(std::string_view text);
// Whether text is a JSON object; never raises.
bool IsJsonObjectText(std::string_view text);

// A JSON string that is always valid UTF-8: a lone surrogate in its three-byte form goes out
// as its \u escape, any other byte that is not UTF-8 as U+FFFD.
std::string JsonQuote(std::string_view s);
std::string JsonInt(int64_t v);
std::string JsonBool(bool v);
std::string JsonPair(std::string_view name, std::string_view valueText);
std::string JsonObject(const TStringList& members);
std::string JsonArray(const TStringList& items);
std::string JsonStringArray(const TStringList& list);

}  // namespace relay

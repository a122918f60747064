// Fuzz target: any bytes as a service reply, parsed; what parses is walked with every lookup and
// written back, and the written form must parse to the same tree.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/json.h"

namespace {

using relay::TJKind;
using relay::TJValue;

std::string Write(const TJValue& value);

std::string WriteContainer(const TJValue& value) {
  relay::TStringList items;
  for (int i = 0; i < value.Count(); ++i) {
    std::string item = Write(*value.Item(i));
    items.push_back(value.Kind == TJKind::jkObject ? relay::JsonPair(value.Name(i), item) : item);
  }
  return value.Kind == TJKind::jkObject ? relay::JsonObject(items) : relay::JsonArray(items);
}

// Numbers are left out of the comparison (their text need not round-trip); they are written as 0.
std::string Write(const TJValue& value) {
  switch (value.Kind) {
    case TJKind::jkNull: return "null";
    case TJKind::jkBool: return relay::JsonBool(value.B);
    case TJKind::jkNumber: return "0";
    case TJKind::jkString: return relay::JsonQuote(value.S);
    default: return WriteContainer(value);
  }
}

void Walk(const TJValue& value, int depth) {
  if (depth > 64) abort();  // deeper than the parser allows
  if (value.Item(-1) != nullptr || value.Item(value.Count()) != nullptr) abort();
  for (int i = 0; i < value.Count(); ++i) {
    const TJValue* item = value.Item(i);
    if (item == nullptr) abort();
    if (value.Kind == TJKind::jkObject) {
      const std::string name = value.Name(i);
      if (value.Get(name) == nullptr) abort();
      value.Str(name, "");
      value.Int(name, 0);
      value.Bool(name, false);
      value.IsNull(name);
      value.Obj(name);
    }
    Walk(*item, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TJValue> root;
  try {
    root = relay::ParseJson(text);
  } catch (const relay::EJsonError& e) {
    if (!relay::StartsWith(e.what(), "Invalid JSON at ")) abort();
    return 0;
  }
  if (!root) abort();
  Walk(*root, 0);
  const std::string written = Write(*root);
  // The writer's output is valid JSON and writes the same again: quoting keeps every string.
  std::unique_ptr<TJValue> again = relay::ParseJson(written);
  if (Write(*again) != written) abort();
  return 0;
}

// Comment removal, attribute values, tag bounds and reference decoding for project files.
#include "guard/xml_text.h"

#include <cstdint>

#include "base/text.h"
#include "base/utf8.h"

namespace relay {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsElementNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The code point of a numeric reference body ("#65" or "#x41"), or -1 when it is not one.
int64_t NumericReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return -1;
  bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return -1;
  int64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    value = value * (hex ? 16 : 10) + d;
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

}  // namespace

// Removing a comment can join "<!" and "--" into a new opener, which counts like any other;
// since the text kept so far holds no opener, a new one can only straddle the join.
std::string StripXmlComments(std::string_view text) {
  static constexpr std::string_view kOpen = "<!--";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t bodyStart = std::string_view::npos;
    for (size_t k = 3; k >= 1 && bodyStart == std::string_view::npos; --k)
      if (EndsWith(out, kOpen.substr(0, k)) && StartsWith(text.substr(pos), kOpen.substr(k))) {
        out.resize(out.size() - k);
        bodyStart = pos + (4 - k);
      }
    if (bodyStart == std::string_view::npos) {
      size_t open = text.find(kOpen, pos);
      if (open == std::string_view::npos) {
        out.append(text.substr(pos));
        return out;
      }
      out.append(text.substr(pos, open - pos));
      bodyStart = open + 4;
    }
    size_t close = text.find("-->", bodyStart);
    if (close == std::string_view::npos) return out;
    pos = close + 3;
  }
}

// Attributes are read one by one, in either quote style and with blanks around "=", so that
// an attribute name that merely appears inside another attribute's value is never taken for
// the attribute itself.
namespace {

// The first attribute of the tag named attributeName (ignoring A-Z case): its name as written
// and its value; false when there is none.
bool FindAttribute(std::string_view tagText, std::string_view attributeName, std::string_view& writtenName,
                   std::string_view& value) {
  size_t i = 0;
  if (!tagText.empty() && tagText[0] == '<') {
    i = 1;
    while (i < tagText.size() && !IsBlank(tagText[i]) && tagText[i] != '>' && tagText[i] != '/') ++i;
  }
  const size_t n = tagText.size();
  while (i < n) {
    while (i < n && (IsBlank(tagText[i]) || tagText[i] == '/')) ++i;
    if (i >= n || tagText[i] == '>') break;
    size_t nameStart = i;
    while (i < n && !IsBlank(tagText[i]) && tagText[i] != '=' && tagText[i] != '>' && tagText[i] != '/') ++i;
    std::string_view name = tagText.substr(nameStart, i - nameStart);
    while (i < n && IsBlank(tagText[i])) ++i;
    if (i >= n || tagText[i] != '=') {
      if (i == nameStart) ++i;  // a stray character: step over it
      continue;
    }
    ++i;
    while (i < n && IsBlank(tagText[i])) ++i;
    if (i >= n) break;
    char quote = tagText[i];
    if (quote != '"' && quote != '\'') {
      while (i < n && !IsBlank(tagText[i]) && tagText[i] != '>') ++i;  // unquoted: not XML
      continue;
    }
    size_t close = tagText.find(quote, i + 1);
    if (close == std::string_view::npos) return false;
    if (SameText(name, attributeName)) {
      writtenName = name;
      value = tagText.substr(i + 1, close - i - 1);
      return true;
    }
    i = close + 1;
  }
  return false;
}

}  // namespace

std::string AttributeValue(std::string_view tagText, std::string_view attributeName) {
  std::string_view name, value;
  return FindAttribute(tagText, attributeName, name, value) ? std::string(value) : std::string();
}

std::string AttributeNameAsWritten(std::string_view tagText, std::string_view attributeName) {
  std::string_view name, value;
  return FindAttribute(tagText, attributeName, name, value) ? std::string(name) : std::string();
}

std::string DecodeXmlReferences(std::string_view text) {
  static const struct {
    std::string_view Name;
    char Value;
  } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    size_t semi = text.find(';', amp + 1);
    bool decoded = false;
    if (semi != std::string_view::npos && semi - amp <= 12) {
      std::string_view body = text.substr(amp + 1, semi - amp - 1);
      int64_t cp = NumericReference(body);
      if (cp >= 0) {
        AppendUtf8(out, static_cast<char32_t>(cp));
        decoded = true;
      } else {
        for (const auto& e : kEntities)
          if (body == e.Name) {
            out += e.Value;
            decoded = true;
          }
      }
    }
    if (decoded) {
      pos = semi + 1;
    } else {
      out += '&';
      pos = amp + 1;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

std::string_view XmlElementName(std::string_view text, size_t openPos) {
  size_t i = openPos + 1;
  while (i < text.size() && IsElementNameChar(text[i])) ++i;
  return text.substr(openPos + 1, i - openPos - 1);
}

size_t XmlTagEnd(std::string_view text, size_t openPos) {
  char quote = 0;
  for (size_t i = openPos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      // "<" cannot stand in an attribute value: the quote was never closed, so the tag is not
      // well formed and ends at its first ">" as it is written.
      if (c == '<') {
        size_t plain = text.find('>', openPos + 1);
        return plain == std::string_view::npos ? text.size() : plain;
      }
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return text.size();
}

std::string MsBuildReadText(std::string_view text) {
  return DecodeXmlReferences(ReplaceAll(ReplaceAll(text, "<![CDATA[", ""), "]]>", ""));
}

bool HasPropertyReference(std::string_view text, std::string_view what) {
  for (size_t at = text.find("$("); at != std::string_view::npos; at = text.find("$(", at + 2)) {
    size_t i = at + 2;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    if (StartsText(what, text.substr(i))) return true;
  }
  return false;
}

std::string DecodeMsBuildEscapes(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace relay

// INI reading and writing for relay.ini.
#include "config/ini_file.h"

#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "base/text_file.h"
#include "base/utf8.h"

namespace relay {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsSectionLine(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() == '['; }

std::string SectionName(std::string_view trimmed) {
  std::string_view inner = trimmed.substr(1);
  size_t close = inner.find(']');
  return Trim(close == std::string_view::npos ? inner : inner.substr(0, close));
}

// Splits "key = value" at the first "="; false for a line that holds no "=".
bool SplitKeyLine(std::string_view line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Cuts a UTF-8 text after at most limit UTF-16 code units, never inside a character.
std::string CutToUtf16Units(const std::string& text, size_t limit) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t cost = len == 4 ? 2 : 1;
    if (units + cost > limit || i + len > text.size()) break;
    units += cost;
    i += len;
  }
  return text.substr(0, i);
}

std::string DecodeUtf16(std::string_view bytes, bool little) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    units += static_cast<char16_t>(lo | (hi << 8));
  }
  return Utf16ToUtf8(units);
}

std::string EncodeUtf16(std::string_view text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : Utf8ToUtf16(text)) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

}  // namespace

TIniFile TIniFile::FromBytes(std::string_view bytes) {
  TIniFile ini;
  std::string text;
  if (bytes.substr(0, 3) == kUtf8Bom) {
    ini.FEncoding = TIniEncoding::Utf8Bom;
    text = std::string(bytes.substr(3));
  } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    bool little = bytes[0] == '\xFF';
    ini.FEncoding = little ? TIniEncoding::Utf16LE : TIniEncoding::Utf16BE;
    text = DecodeUtf16(bytes.substr(2), little);
  } else if (IsValidUtf8(bytes)) {
    ini.FEncoding = TIniEncoding::Utf8;
    text = std::string(bytes);
  } else {
    ini.FEncoding = TIniEncoding::Ansi;
    text = AnsiToUtf8(bytes);
  }
  // Lines keep their own breaks so that untouched lines are written back byte for byte.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    TLine line;
    if (end == std::string::npos) {
      line.Text = text.substr(start);
      start = text.size();
    } else {
      line.Text = text.substr(start, end - start);
      size_t breakLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
      line.Break = text.substr(end, breakLen);
      start = end + breakLen;
    }
    ini.FLines.push_back(std::move(line));
  }
  return ini;
}

TIniFile TIniFile::Load(std::string_view path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(FsPath(path), ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return TIniFile();
  // A pipe or a device would block the read or never end it.
  if (!std::filesystem::is_regular_file(status))
    throw ERelayError(Format("Cannot open file \"%s\". It is not a regular file.", std::string(path).c_str()));
  return FromBytes(ReadFileBytes(path));
}

size_t TIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    std::string trimmed = Trim(FLines[i].Text);
    if (IsSectionLine(trimmed) && SameText(SectionName(trimmed), section)) return i;
  }
  return std::string::npos;
}

size_t TIniFile::FindKey(size_t sectionLine, std::string_view key) const {
  for (size_t i = sectionLine + 1; i < FLines.size(); ++i) {
    std::string trimmed = Trim(FLines[i].Text);
    if (IsSectionLine(trimmed)) break;
    std::string name, value;
    if (SplitKeyLine(trimmed, name, value) && SameText(name, key)) return i;
  }
  return std::string::npos;
}

bool TIniFile::Read(std::string_view section, std::string_view key, std::string& value) const {
  size_t sectionLine = FindSection(section);
  if (sectionLine == std::string::npos) return false;
  size_t keyLine = FindKey(sectionLine, key);
  if (keyLine == std::string::npos) return false;
  std::string name, raw;
  SplitKeyLine(FLines[keyLine].Text, name, raw);
  value = CutToUtf16Units(Unquote(raw), kIniValueLimit);
  return true;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  std::string value;
  return Read(section, key, value) ? value : std::string(fallback);
}

std::string TIniFile::NewLineBreak() const {
  for (const TLine& line : FLines)
    if (!line.Break.empty()) return line.Break;
  return "\r\n";
}

void TIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  std::string lineBreak = NewLineBreak();
  size_t sectionLine = FindSection(section);
  if (sectionLine == std::string::npos) {
    if (!FLines.empty() && FLines.back().Break.empty()) FLines.back().Break = lineBreak;
    FLines.push_back({"[" + std::string(section) + "]", lineBreak});
    FLines.push_back({std::string(key) + "=" + std::string(value), lineBreak});
    return;
  }
  size_t keyLine = FindKey(sectionLine, key);
  if (keyLine != std::string::npos) {
    std::string name, old;
    SplitKeyLine(FLines[keyLine].Text, name, old);
    FLines[keyLine].Text = name + "=" + std::string(value);
    return;
  }
  // A new key goes after the section's last non-blank line, before any blank lines that
  // separate it from the next section.
  size_t last = sectionLine;
  for (size_t i = sectionLine + 1; i < FLines.size(); ++i) {
    std::string trimmed = Trim(FLines[i].Text);
    if (IsSectionLine(trimmed)) break;
    if (!trimmed.empty()) last = i;
  }
  if (FLines[last].Break.empty()) FLines[last].Break = lineBreak;
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                TLine{std::string(key) + "=" + std::string(value), lineBreak});
}

std::string TIniFile::ToBytes() const {
  std::string text;
  for (const TLine& line : FLines) text += line.Text + line.Break;
  switch (FEncoding) {
    case TIniEncoding::Utf8Bom:
      return std::string(kUtf8Bom) + text;
    case TIniEncoding::Utf16LE:
      return EncodeUtf16(text, true);
    case TIniEncoding::Utf16BE:
      return EncodeUtf16(text, false);
    case TIniEncoding::Ansi:
      return Utf8ToAnsi(text);
    case TIniEncoding::Utf8:
      break;
  }
  return text;
}

}  // namespace relay

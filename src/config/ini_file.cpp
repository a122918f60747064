// INI reading and writing for relay.ini.
#include "config/ini_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/settings.h"
#include "os/files.h"
#include "os/text_file.h"

namespace relay {

namespace {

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

// Cuts a text after at most limit UTF-16 code units, never inside a character. A byte that
// is not part of valid UTF-8 (a value in another encoding, as on POSIX, where the file's
// bytes are kept as they are) counts as one character of its own and is kept.
std::string CutToUtf16Units(const std::string& text, size_t limit) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = std::max<size_t>(Utf8SequenceLength(text, i), 1);
    size_t cost = len == 4 ? 2 : 1;
    if (units + cost > limit) break;
    units += cost;
    i += len;
  }
  return text.substr(0, i);
}

}  // namespace

TIniFile TIniFile::FromBytes(std::string_view bytes) {
  TIniFile ini;
  std::string text;
  // Unlike other text files, one without a byte-order mark is UTF-8 when it decodes as such.
  TTextFile decoded = DecodeTextBytes(bytes);
  switch (decoded.Encoding) {
    case TTextEncoding::Utf8Bom:
      ini.FEncoding = TIniEncoding::Utf8Bom;
      text = std::move(decoded.Text);
      break;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE:
      ini.FEncoding = decoded.Encoding == TTextEncoding::Utf16LE ? TIniEncoding::Utf16LE : TIniEncoding::Utf16BE;
      text = std::move(decoded.Text);
      break;
    case TTextEncoding::Ansi: {
      const bool utf8 = IsValidUtf8(bytes);
      ini.FEncoding = utf8 ? TIniEncoding::Utf8 : TIniEncoding::Ansi;
      text = utf8 ? std::string(bytes) : std::move(decoded.Text);
      break;
    }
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
  if (!FileExists(path)) return TIniFile();
  // A pipe or a device would block the read or never end it. (The C runtime cannot ask
  // this about a "\\?\" path on Windows, where FileExists has already said it is a file.)
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(FsPath(path), ec);
  if (!ec && !std::filesystem::is_regular_file(status))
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
  return std::string(SettingsLineBreak());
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
      return EncodeTextBytes(text, TTextEncoding::Utf8Bom);
    case TIniEncoding::Utf16LE:
      return EncodeTextBytes(text, TTextEncoding::Utf16LE);
    case TIniEncoding::Utf16BE:
      return EncodeTextBytes(text, TTextEncoding::Utf16BE);
    case TIniEncoding::Ansi:
      return EncodeTextBytes(text, TTextEncoding::Ansi);
    case TIniEncoding::Utf8:
      break;
  }
  return text;
}

}  // namespace relay

// A small INI file reader and writer that reads the way the Windows profile routines do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace relay {

// The longest value a read gives, in UTF-16 code units; the rest of a longer value is cut.
inline constexpr size_t kIniValueLimit = 2047;

// How the file's bytes encode its text. A file without a byte-order mark is UTF-8 when its
// bytes are valid UTF-8 and the system's ANSI code page otherwise.
enum class TIniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Ansi };

// The text of one INI file held as its lines, so that a write changes only the lines it must.
// Section and key names match ignoring A-Z case; blanks around names and values are
// trimmed; the first matching section and, inside it, the first matching key win; one pair
// of surrounding quotes (" or ') is removed from a value.
class TIniFile {
public:
  TIniFile() = default;
  // Reads bytes in any of the encodings above.
  static TIniFile FromBytes(std::string_view bytes);
  // A missing file (or a folder) gives an empty one; a file that exists but cannot be read,
  // or that is no regular file, raises the file error of ReadFileBytes.
  static TIniFile Load(std::string_view path);

  // True and the value (trimmed, unquoted, cut at kIniValueLimit) when the key exists.
  bool Read(std::string_view section, std::string_view key, std::string& value) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;

  // Sets a key: its line is rewritten in place when it exists, otherwise a line is added at
  // the end of the section, or a new section is added at the end of the file. New lines end
  // like the file's first line does, or by the platform's convention (SettingsLineBreak) in
  // a file that has no line break yet.
  void Write(std::string_view section, std::string_view key, std::string_view value);

  // The file's bytes in the encoding it was read in; every line not written keeps its text
  // and its line break.
  std::string ToBytes() const;
  TIniEncoding Encoding() const { return FEncoding; }

private:
  struct TLine {
    std::string Text;   // without the line break
    std::string Break;  // "\r\n", "\n", "\r" or empty for a last line without one
  };
  // Index of the first line of the first section with this name, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key's line inside the section that starts at sectionLine, or npos.
  size_t FindKey(size_t sectionLine, std::string_view key) const;
  std::string NewLineBreak() const;

  std::vector<TLine> FLines;
  TIniEncoding FEncoding = TIniEncoding::Utf8;
};

}  // namespace relay

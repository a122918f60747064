// Byte-order-mark detection and the encodings of text files.
#include "os/text_file.h"

#include "base/utf8.h"
#include "os/files.h"

namespace relay {

// Converts between a text file's raw bytes and the UTF-8 text used in memory, choosing the
// encoding by byte-order mark when reading and by the caller's value when writing. ReadTextFile
// keeps the encoding found, so that a caller can hand it back to WriteTextLines; ReadTextLines
// drops it.
TTextFile DecodeTextBytes(std::string_view bytes) {
  TTextFile file;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    file.Encoding = TTextEncoding::Utf8Bom;
    file.Text = std::string(bytes.substr(3));
  } else if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    bool little = bytes[0] == '\xFF';
    file.Encoding = little ? TTextEncoding::Utf16LE : TTextEncoding::Utf16BE;
    std::u16string units;
    // Starts after the two mark bytes and takes whole pairs only: of FF FE 41 00 42 the pair 41 00
    // gives "A", and the odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      units += static_cast<char16_t>(lo | (hi << 8));
    }
    file.Text = Utf16ToUtf8(units);
  } else {
    // No mark was found, so Encoding keeps its default, Ansi.
    file.Text = AnsiToUtf8(bytes);
  }
  return file;
}

std::string EncodeTextBytes(std::string_view text, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + std::string(text);
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
      bool little = encoding == TTextEncoding::Utf16LE;
      std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t u : Utf8ToUtf16(text)) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
      }
      return out;
    }
    case TTextEncoding::Ansi:
      break;
  }
  return Utf8ToAnsi(text);
}

TTextFile ReadTextFile(std::string_view path) { return DecodeTextBytes(ReadFileBytes(path)); }

TStringList ReadTextLines(std::string_view path) { return SplitLines(ReadTextFile(path).Text); }

void WriteTextLines(std::string_view path, const TStringList& lines, TTextEncoding encoding) {
  std::string text;
  // The last line is ended too; an empty list gives empty text, though a marked encoding still
  // writes its mark.
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFileBytes(path, EncodeTextBytes(text, encoding));
}

}  // namespace relay

// Text files read as lines in the encoding they carry, and written back in the same one.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace relay {

// How a text file's bytes encode its text: a byte-order mark names UTF-8 or UTF-16; a file
// without one is in the system's ANSI code page (UTF-8 on POSIX).
enum class TTextEncoding { Ansi, Utf8Bom, Utf16LE, Utf16BE };

struct TTextFile {
  std::string Text;  // UTF-8, without the byte-order mark
  TTextEncoding Encoding = TTextEncoding::Ansi;
};

// The system's ANSI code page and UTF-8 (platform: identity on POSIX).
std::string AnsiToUtf8(std::string_view bytes);
std::string Utf8ToAnsi(std::string_view text);
// Whether the text converts to the ANSI code page character for character, with no best-fit
// substitute (a fullwidth quotation mark becoming '"') and no default character. Always true
// on POSIX, where the code page is UTF-8.
bool ConvertsToAnsiExactly(std::string_view text);

TTextFile DecodeTextBytes(std::string_view bytes);
std::string EncodeTextBytes(std::string_view text, TTextEncoding encoding);

// Raises the file errors of ReadFileBytes / WriteFileBytes.
TTextFile ReadTextFile(std::string_view path);
TStringList ReadTextLines(std::string_view path);
// Each line ended by CR LF, in the given encoding (with its byte-order mark).
void WriteTextLines(std::string_view path, const TStringList& lines, TTextEncoding encoding);

}  // namespace relay

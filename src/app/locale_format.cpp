// Conversion-by-conversion formatting, so that only numbers get the locale's separator.
#include "app/locale_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace relay {

namespace {

// Formats like printf, but walks the format text itself so that the separator replaces the point
// of floating-point numbers only; dots in literal text and in %s arguments stay. Each conversion
// is rebuilt as a small format of its own, its argument is taken from the list with the matching
// type, and snprintf renders that one value. Arguments are consumed strictly in format order, so
// the format must describe them exactly.
template <typename T>
std::string FormatOne(const std::string& spec, T value) {
  // The first call only measures. The second may write one byte more than the measured length,
  // because the closing zero lands on the string's own terminator. An empty result or an encoding
  // error gives an empty string.
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, spec.c_str(), value);
  return out;
}

// The conversion's length modifier, as written between the precision and the letter.
enum class TLength { None, Long, LongLong, Size, LongDouble };

}  // namespace

std::string VFormatWithDecimalSeparator(std::string_view decimalSeparator, const char* format, va_list args) {
  std::string out;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // Rebuild the conversion with any "*" width or precision filled in from the arguments.
    std::string spec = "%";
    ++p;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) spec += *p++;
    // A "*" takes its int from the list before the value itself is read, as printf does. With
    // "%*.*f" and the arguments 8, 2, 3.14159 the rebuilt text is "%8.2f", which gives "3.14"
    // padded to eight characters, and "3,14" with a comma as separator.
    auto takeNumber = [&]() {
      if (*p == '*') {
        spec += std::to_string(va_arg(args, int));
        ++p;
        return;
      }
      while (*p >= '0' && *p <= '9') spec += *p++;
    };
    takeNumber();
    if (*p == '.') {
      spec += *p++;
      takeNumber();
    }
    TLength length = TLength::None;
    if (p[0] == 'l' && p[1] == 'l') {
      length = TLength::LongLong, spec += "ll", p += 2;
    } else if (*p == 'l') {
      length = TLength::Long, spec += *p++;
    } else if (*p == 'z') {
      length = TLength::Size, spec += *p++;
    } else if (*p == 'L') {
      length = TLength::LongDouble, spec += *p++;
    } else if (*p == 'h') {
      while (*p == 'h') spec += *p++;  // promoted to int in the argument list
    }
    char conversion = *p;
    // The format ended in the middle of a conversion: the unfinished piece is dropped and the text
    // built so far is returned.
    if (conversion == '\0') break;
    spec += *p++;
    switch (conversion) {
      case 'd':
      case 'i':
        // The type read here must have the width the modifier names; a wrong one would also shift
        // every argument after it.
        if (length == TLength::LongLong) out += FormatOne(spec, va_arg(args, long long));
        else if (length == TLength::Long) out += FormatOne(spec, va_arg(args, long));
        else if (length == TLength::Size) out += FormatOne(spec, va_arg(args, ptrdiff_t));
        else out += FormatOne(spec, va_arg(args, int));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (length == TLength::LongLong) out += FormatOne(spec, va_arg(args, unsigned long long));
        else if (length == TLength::Long) out += FormatOne(spec, va_arg(args, unsigned long));
        else if (length == TLength::Size) out += FormatOne(spec, va_arg(args, size_t));
        else out += FormatOne(spec, va_arg(args, unsigned));
        break;
      case 'c':
        out += FormatOne(spec, va_arg(args, int));
        break;
      case 's':
        out += FormatOne(spec, va_arg(args, const char*));
        break;
      case 'p':
        out += FormatOne(spec, va_arg(args, void*));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        std::string number = length == TLength::LongDouble ? FormatOne(spec, va_arg(args, long double))
                                                           : FormatOne(spec, va_arg(args, double));
        // Results without a point, such as "%.0f", "inf" or "nan", pass unchanged. Padding was
        // already applied, so a separator of several bytes makes the field longer than its width.
        size_t dot = number.find('.');
        if (dot != std::string::npos) number.replace(dot, 1, decimalSeparator);
        out += number;
        break;
      }
      default:
        // No argument is taken for an unknown letter, since its type is not known.
        out += spec;  // not a conversion this formatter knows: shown as written
        break;
    }
  }
  return out;
}

std::string FormatWithDecimalSeparator(std::string_view decimalSeparator, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormatWithDecimalSeparator(decimalSeparator, format, args);
  va_end(args);
  return out;
}

}  // namespace relay

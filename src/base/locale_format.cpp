// Conversion-by-conversion formatting, so that only numbers get the locale's separator.
#include "base/locale_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace relay {

namespace {

template <typename T>
std::string FormatOne(const std::string& spec, T value) {
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, spec.c_str(), value);
  return out;
}

// The conversion's length modifier, as written between the precision and the letter.
enum class TLength { None, Long, LongLong, Size, LongDouble };

// Helpers take the argument list by pointer: va_list is an array on some ABIs and a pointer
// on others, and only a pointer to one advances the caller's list on all of them.
void TakeNumber(const char*& p, std::string& spec, va_list* args) {
  if (*p == '*') {
    spec += std::to_string(va_arg(*args, int));
    ++p;
    return;
  }
  while (*p >= '0' && *p <= '9') spec += *p++;
}

// Copies flags, width, precision (with any "*" filled in from the arguments) and the length
// modifier from p into spec.
TLength ReadSpec(const char*& p, std::string& spec, va_list* args) {
  while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) spec += *p++;
  TakeNumber(p, spec, args);
  if (*p == '.') {
    spec += *p++;
    TakeNumber(p, spec, args);
  }
  if (p[0] == 'l' && p[1] == 'l') {
    spec += "ll";
    p += 2;
    return TLength::LongLong;
  }
  const char modifier = *p;
  if (modifier == 'l' || modifier == 'z' || modifier == 'L') {
    spec += *p++;
    return modifier == 'l' ? TLength::Long : modifier == 'z' ? TLength::Size : TLength::LongDouble;
  }
  while (*p == 'h') spec += *p++;  // promoted to int in the argument list
  return TLength::None;
}

std::string FormatSigned(const std::string& spec, TLength length, va_list* args) {
  if (length == TLength::LongLong) return FormatOne(spec, va_arg(*args, long long));
  if (length == TLength::Long) return FormatOne(spec, va_arg(*args, long));
  if (length == TLength::Size) return FormatOne(spec, va_arg(*args, ptrdiff_t));
  return FormatOne(spec, va_arg(*args, int));
}

std::string FormatUnsigned(const std::string& spec, TLength length, va_list* args) {
  if (length == TLength::LongLong) return FormatOne(spec, va_arg(*args, unsigned long long));
  if (length == TLength::Long) return FormatOne(spec, va_arg(*args, unsigned long));
  if (length == TLength::Size) return FormatOne(spec, va_arg(*args, size_t));
  return FormatOne(spec, va_arg(*args, unsigned));
}

std::string FormatConversion(char conversion, const std::string& spec, TLength length,
                             std::string_view decimalSeparator, va_list* args) {
  switch (conversion) {
    case 'd':
    case 'i':
      return FormatSigned(spec, length, args);
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return FormatUnsigned(spec, length, args);
    case 'c':
      return FormatOne(spec, va_arg(*args, int));
    case 's':
      return FormatOne(spec, va_arg(*args, const char*));
    case 'p':
      return FormatOne(spec, va_arg(*args, void*));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      std::string number = length == TLength::LongDouble ? FormatOne(spec, va_arg(*args, long double))
                                                         : FormatOne(spec, va_arg(*args, double));
      size_t dot = number.find('.');
      if (dot != std::string::npos) number.replace(dot, 1, decimalSeparator);
      return number;
    }
    default:
      return spec;  // not a conversion this formatter knows: shown as written
  }
}

}  // namespace

std::string VFormatWithDecimalSeparator(std::string_view decimalSeparator, const char* format, va_list args) {
  va_list local;
  va_copy(local, args);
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
    TLength length = ReadSpec(p, spec, &local);
    char conversion = *p;
    if (conversion == '\0') break;
    spec += *p++;
    out += FormatConversion(conversion, spec, length, decimalSeparator, &local);
  }
  va_end(local);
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

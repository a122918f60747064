// printf-style formatting whose floating-point numbers use the user's decimal separator.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace relay {

// Formats like vsnprintf in the C locale, except that the decimal point of every %f, %e and
// %g conversion is written as decimalSeparator. Dots elsewhere in the text stay dots.
std::string VFormatWithDecimalSeparator(std::string_view decimalSeparator, const char* format, va_list args);
std::string FormatWithDecimalSeparator(std::string_view decimalSeparator, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

}  // namespace relay

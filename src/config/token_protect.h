// The machine token's protection for the current user and its hexadecimal storage form.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Two lowercase hex digits a byte, high nibble first.
std::string BytesToHex(std::string_view bytes);
// length div 2 bytes (a final odd character is ignored); both digit cases are read. A pair
// that is not two hex digits raises "'$xy' is not a valid integer value".
std::string HexToBytes(std::string_view text);

// The platform's protection of raw bytes for the current user (DPAPI on Windows, a
// per-user key beside the settings file on POSIX). False on any failure; no message, the
// caller decides what a failure means.
bool ProtectBytes(const std::string& plain, const std::string& configFile, std::string& blob);
bool UnprotectBytes(const std::string& blob, const std::string& configFile, std::string& plain);

}  // namespace relay

// Build-time constants of the connector: version, token prefixes, default service address.
#pragma once

#include <string_view>

namespace relay {

inline constexpr std::string_view kConnectorVersion = "1.0.0";
inline constexpr std::string_view kUserAgent = "BrimtallowRelay/1.0.0";

// Every token the service issues starts with the common prefix; the two six-character
// prefixes extend it and tell machine tokens from AI-tool tokens.
inline constexpr std::string_view kServiceTokenPrefix = "brt_";
inline constexpr std::string_view kMachineTokenPrefix = "brt_m_";
inline constexpr std::string_view kAiToolTokenPrefix = "brt_a_";

// The characters the service issues after a token's prefix: ASCII letters, digits, '-' and
// '_'. Masking finds where a token ends by them, and setup accepts no other.
constexpr bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

inline constexpr std::string_view kDefaultServer = "https://brimtallow.example";
inline constexpr std::string_view kTokenEnvVar = "BRIMTALLOW_RELAY_TOKEN";

}  // namespace relay

// How an entry's stored name becomes text, the same way for listing and for extracting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay::zip {

// The name of an entry: the Info-ZIP Unicode Path extra field when it is version 1, holds a
// name and its CRC matches the header's name bytes (so it still describes that name);
// otherwise the header's bytes, UTF-8 when the entry's flag says so, else code page 437.
// False when the chosen bytes claim to be UTF-8 but are not.
bool DecodeEntryName(std::string_view rawName, uint16_t flags, std::string_view extra, std::string& name);

// Code page 437, the zip format's default: every byte maps to one character.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace relay::zip

// Compiler directives and resource statements that would reach outside the project.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace relay {

// Names a Free Pascal "{$I %NAME%}" may use because the compiler supplies them itself.
extern const char* const AllowedEnvironmentNames[10];

// The scan text of a file: one character per non-zero byte, bytes from 128 up as "?".
// Raises ERelayError when the file cannot be opened or read.
std::string ReadScanText(const std::string& fileName);
// The same into text, reusing its storage (the scans read thousands of files in a row).
void ReadScanText(const std::string& fileName, std::string& text);

// Takes the next blank-separated or quoted token off the front of text.
std::string NextToken(std::string& text);

// Judges one directive of fileName; body is the directive's text after the "$".
bool CheckDirective(const std::string& projectFolder, const std::string& fileName, std::string_view body,
                    std::string& message);

// True with an empty message when the file passes; false with the first refusal otherwise.
// Raise only file errors.
bool ScanPascalSource(const std::string& projectFolder, const std::string& fileName, std::string& message);
bool ScanResourceScript(const std::string& projectFolder, const std::string& fileName, std::string& message);

// The walks over text already read (fileName names the file in messages and gives the base folder).
bool ScanPascalText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                    std::string& message);
bool ScanResourceText(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                      std::string& message);

}  // namespace relay

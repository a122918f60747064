// Whole-file reads for the scans into a buffer that is reused from file to file.
#pragma once

#include <cstddef>
#include <string>

namespace relay {

// Reads every byte of the file into the front of buffer and returns how many there were.
// buffer only ever grows, so its pages are touched once rather than once per file; bytes past
// the returned count are left over from earlier reads. The file is opened so that others may
// read it meanwhile but not write it. Raises ERelayError "Cannot open file "%s". <reason>"
// or "Cannot read file "%s". <reason>".
size_t ReadFileInto(const std::string& fileName, std::string& buffer);

// The platform files' shared sizing rule: makes buffer hold at least one byte more than
// fileSize, so that a file that has not grown is read in one call and its end seen in the next.
void FitScanBuffer(std::string& buffer, size_t fileSize);

}  // namespace relay

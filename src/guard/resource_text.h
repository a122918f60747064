// Resource scripts read as the resource compiler reads them: after the C preprocessor.
#pragma once

#include <string>
#include <string_view>

#include "guard/include_lookup.h"

namespace relay {

// The text with backslash line splices joined, as the preprocessor joins them first.
std::string JoinLineSplices(std::string_view text);

// The text with "//" and "/* */" comments replaced by one blank (their line breaks kept).
// cStrings: strings are C's ("..." and '...', backslash escapes); otherwise the resource
// compiler's ("..." where "" stands for a quote). A comment mark inside a string is text.
std::string StripCComments(std::string_view text, bool cStrings);

// The reason a preprocessor construct the scan cannot follow refuses the script (a
// function-like macro, the "#" operator, an #include of a macro); empty when there is none.
std::string PreprocessorRefusal(std::string_view text);

// Judges the script's text: each reading of its comments (C's and the resource compiler's
// strings) must pass; included names are added to includes when it is given.
bool ScanResourceLines(const std::string& projectFolder, const std::string& fileName, std::string_view text,
                       TIncludeRefs* includes, std::string& message);

}  // namespace relay

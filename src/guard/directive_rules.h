// The directive rules: which directives are judged, and how the compilers read their arguments.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace relay {

// Names a Free Pascal "{$I %NAME%}" may use because the compiler supplies them itself.
extern const char* const AllowedEnvironmentNames[10];

// The directives the scan judges, by what their argument names.
enum class TJudgedDirective { None, Define, Include, FileList, PathList, OutputName, Message };

// The kind of a directive by its name as written (any letter case); None for those not judged.
TJudgedDirective JudgedDirectiveKind(std::string_view name);
// The name at the start of a directive's body, as written.
std::string_view DirectiveNameOf(std::string_view body);
// The directive name at the start of a body in upper case, and its trimmed argument.
std::string UpperDirectiveName(std::string_view body, std::string_view& argument);
// Whether the argument is empty or a "+" or "-" switch rather than a name.
bool IsSwitchArgument(std::string_view argument);

// Every file name a compiler may take from a directive's argument (already trimmed), each
// reading once: the first blank-separated or quoted token (every token when list is true),
// Free Pascal's quoted name (where '' stands for one quote), and the whole argument up to the
// closing brace, blanks included (Free Pascal's {$L} and {$R}). A leading "*" stands for
// baseName, as both compilers read it.
TStringList DirectiveFileNames(std::string_view argument, bool list, const std::string& baseName);

// The argument as Free Pascal's reader of directive text gives it to the directive: braces
// and line breaks left out, ended by an end-of-file character, at most 255 characters.
std::string FpcReadArgument(std::string_view argument);

// The items of a path directive: each ";" item, and where it holds a ":", its pieces too,
// since Free Pascal splits there as well.
TStringList PathDirectiveItems(std::string_view argument);

// Whether the argument holds a "$NAME$" form, which Free Pascal replaces with the environment
// variable NAME in path and message directives. Any two "$" count, so no spelling escapes.
bool HasDollarExpansion(std::string_view argument);

// A name the linker may join to the output file: no separator, no "..", nothing expanded.
bool IsPlainOutputName(std::string_view name);

}  // namespace relay

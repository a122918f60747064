// How the compilers read the names and paths that Pascal directives give them.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace relay {

// Every file name a compiler may take from a directive's argument (already trimmed), each
// reading once: the first blank-separated or quoted token (every token when list is true),
// Free Pascal's quoted name (where '' stands for one quote), and the whole argument up to the
// closing brace, blanks included (Free Pascal's {$L} and {$R}). A leading "*" stands for
// baseName, as both compilers read it.
TStringList DirectiveFileNames(std::string_view argument, bool list, const std::string& baseName);

// The items of a path directive: each ";" item, and where it holds a ":", its pieces too,
// since Free Pascal splits there as well.
TStringList PathDirectiveItems(std::string_view argument);

// Whether the argument holds a "$NAME$" form, which Free Pascal replaces with the environment
// variable NAME in path and message directives. Any two "$" count, so no spelling escapes.
bool HasDollarExpansion(std::string_view argument);

// A name the linker may join to the output file: no separator, no "..", nothing expanded.
bool IsPlainOutputName(std::string_view name);

}  // namespace relay

// The few pieces of XML reading the project-file scan needs, working on text rather than a tree.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Removes every "<!--" through the next "-->" (through the end when it is never closed).
std::string StripXmlComments(std::string_view text);
// The value of the named attribute (name compared ignoring A-Z case) in one tag's text, as
// written (references not decoded); empty when the tag has no such attribute.
std::string AttributeValue(std::string_view tagText, std::string_view attributeName);
// The same attribute's name in the letter case the tag writes it; empty when there is none.
std::string AttributeNameAsWritten(std::string_view tagText, std::string_view attributeName);
// Decimal and hexadecimal character references and the five predefined entities replaced by
// the characters they stand for (as UTF-8); anything else stays as written.
std::string DecodeXmlReferences(std::string_view text);
// The text as MSBuild's reader gives it to the property parser: CDATA markers dropped (their
// content joins the text around them) and references decoded.
std::string MsBuildReadText(std::string_view text);
// Whether "$(" followed by blanks and then what (letter case ignored) occurs: MSBuild allows
// blanks there, so "$( [System.IO.File]::..." is a property function too.
bool HasPropertyReference(std::string_view text, std::string_view what);
// "%XX" escapes (two hexadecimal digits) replaced by the characters they stand for.
std::string DecodeMsBuildEscapes(std::string_view text);
// The name directly after a tag's "<": letters, digits, "_" and "."; empty for closing tags,
// declarations and processing instructions.
std::string_view XmlElementName(std::string_view text, size_t openPos);
// Where the tag that opens at openPos ends: the position of its ">" (outside quoted attribute
// values), or text.size() when it never ends.
size_t XmlTagEnd(std::string_view text, size_t openPos);

}  // namespace relay

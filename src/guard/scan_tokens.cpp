// The compilers' tokens, as every scan reads them.
#include "guard/scan_tokens.h"

namespace relay {

// The token is a view into the caller's characters and is valid only as long as they are.
std::string_view NextTokenView(std::string_view& text) {
  while (!text.empty() && IsScanBlank(text.front())) text.remove_prefix(1);
  if (text.empty()) return {};
  char quote = text.front();
  if (quote == '\'' || quote == '"') {
    size_t close = text.find(quote, 1);
    if (close == std::string_view::npos) {
      std::string_view token = text.substr(1);
      text = {};
      return token;
    }
    std::string_view token = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    return token;
  }
  // A quote inside a run is an ordinary character: ab"c d" gives ab"c, then d".
  size_t end = 0;
  while (end < text.size() && !IsScanBlank(text[end])) ++end;
  std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

// Asked before NextTokenView, this tells an empty quoted token from the end of text, as both come
// back empty.
bool HasMoreTokens(std::string_view text) {
  for (char c : text)
    if (!IsScanBlank(c)) return true;
  return false;
}

}  // namespace relay

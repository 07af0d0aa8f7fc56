// Comparisons of DOS names, keys and keywords without regard to letter case
// (DOS folds only the ASCII letters; so do these, whatever the locale), and
// texts that end at their first zero byte, as C strings do.
#ifndef KESTRUNE_SHARED_TEXT_COMPARE_H_
#define KESTRUNE_SHARED_TEXT_COMPARE_H_

#include <string_view>

namespace kestrune {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// A text handed in as a C string ends at its first zero byte.
inline std::string_view CText(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_TEXT_COMPARE_H_

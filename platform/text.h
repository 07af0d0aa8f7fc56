// The small text helpers every layer uses: ASCII letter case (DOS folds only
// the ASCII letters; so do these, whatever the locale), comparisons that
// ignore it, texts that end at their first zero byte as C strings do, right
// trimming, and printf into a std::string.
#ifndef KESTRUNE_PLATFORM_TEXT_H_
#define KESTRUNE_PLATFORM_TEXT_H_

#include <string>
#include <string_view>

namespace dos {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// `text` with its ASCII letters in upper case.
inline std::string UpperCase(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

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

// `text` without the bytes of `chars` at its end.
inline std::string TrimRight(std::string text, std::string_view chars = " ") {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.pop_back();
  return text;
}

// snprintf into a string of whatever length the text needs.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_TEXT_H_

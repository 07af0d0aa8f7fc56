// Code page 437, the PC's character set: its characters as Unicode and as
// UTF-8, and back. The screen shows cells through it and the key decoder
// reads typed UTF-8 through it.
#ifndef KESTRUNE_PLATFORM_CP437_H_
#define KESTRUNE_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// CP437 byte to Unicode code point and to UTF-8 (the control range shows as
// the PC's glyphs, 0 as a blank, 255 as a no-break space).
uint32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(std::string_view bytes);

// The CP437 byte of a Unicode character: ASCII as it is, 0x80..0xFF where
// the table has the character, 0 for none (the control range's glyphs are
// never typed).
int UnicodeToCp437(uint32_t cp);

// Appends a code point below 0x10000 as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_CP437_H_

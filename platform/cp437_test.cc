#include "platform/cp437.h"

#include <string>

#include <gtest/gtest.h>

namespace dos {
namespace {

// What the screen shows is what the key decoder reads back: every printable
// byte survives the way to Unicode and back, the control range's glyphs are
// never typed, and no two bytes share a character.
TEST(Cp437Test, EveryPrintableByteComesBackFromItsCharacter) {
  for (int b = 0x20; b < 0x100; ++b) {
    SCOPED_TRACE(b);
    const uint32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    if (b == 0x7F) {
      EXPECT_EQ(UnicodeToCp437(cp), 0);  // the house glyph of DEL
      continue;
    }
    EXPECT_EQ(UnicodeToCp437(cp), b);
  }
  for (int b = 1; b < 0x20; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), 0) << b;
  EXPECT_EQ(UnicodeToCp437(0x20AC), 0);  // the euro sign: no CP437 byte
  EXPECT_EQ(UnicodeToCp437(0x7F), 0);
}

TEST(Cp437Test, Utf8OfOneTwoAndThreeBytes) {
  EXPECT_EQ(Cp437ToUtf8("A\x82\xC4"), "A\xC3\xA9\xE2\x94\x80");  // A, e acute, a line
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\xFF", 2)), " \xC2\xA0");
  std::string out;
  AppendUtf8(out, 0x7F);
  AppendUtf8(out, 0x80);
  AppendUtf8(out, 0x7FF);
  AppendUtf8(out, 0x800);
  EXPECT_EQ(out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80");
}

}  // namespace
}  // namespace dos

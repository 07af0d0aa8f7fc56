/*
 * Checks the text helpers on the inputs where a simpler version would fail: bytes beside the
 * letter ranges, embedded zero bytes and very long results.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

TEST(TextCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("pkzip.exe -v \x84\xE9{}@[`"), "PKZIP.EXE -V \x84\xE9{}@[`");
  EXPECT_TRUE(EqualsNoCase("File_Id.Diz", "FILE_ID.DIZ"));
  EXPECT_FALSE(EqualsNoCase("\x84", "\x8E"));  // CP437 a-umlaut and A-umlaut stay apart
  EXPECT_FALSE(EqualsNoCase("@", "`"));        // differ by the case bit, but are no letters
  EXPECT_FALSE(EqualsNoCase("ABC", "ABCD"));
  EXPECT_TRUE(StartsWithNoCase("ZipTest=1", "ZIPTEST"));
  EXPECT_FALSE(StartsWithNoCase("ZIP", "ZIPTEST"));
}

TEST(TextTrim, DropsOnlyTheGivenBytesAtTheEnd) {
  EXPECT_EQ(TrimRight("  NAME  "), "  NAME");
  // The lengths are explicit because a literal read as a C string would end at its first zero; 8
  // counts JOHN, a space, two zeros and a space.
  EXPECT_EQ(TrimRight(std::string("JOHN \0\0 ", 8), std::string_view(" \0", 2)), "JOHN");
  EXPECT_EQ(TrimRight("    "), "");
  EXPECT_EQ(CText(std::string_view("AB\0CD", 5)), "AB");
}

TEST(TextPrintf, HoldsTextsLongerThanAnyFixedBuffer) {
  const std::string path(5000, 'X');
  const std::string text = Printf("%s returned %d\n", path.c_str(), -3);
  EXPECT_EQ(text, path + " returned -3\n");
  EXPECT_EQ(Printf("%s", ""), "");
  EXPECT_EQ(Printf("%c[%d;%dH", 27, 3, 40), "\x1b[3;40H");
}

}  // namespace
}  // namespace dos

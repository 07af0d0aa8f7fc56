// SETUP's drawing primitives on the 80 by 25 text console: boxes with a
// shadow, the title bar, the backdrop, the key legend of the pages, text at a
// place in a colour, and the two small text routines the pages use.
// Positions are (column, row) counted from 1 at the top left corner.
#ifndef KESTRUNE_SETUP_SCREEN_PRIMITIVES_H_
#define KESTRUNE_SETUP_SCREEN_PRIMITIVES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {
class Console;
}
namespace kestrune {
class Executor;
}

namespace setup {

class KeySource;

// The PC text colours SETUP uses.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kMagenta = 5,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightRed = 12,
  kWhite = 15,
};

constexpr uint8_t Attr(int foreground, int background) {
  return static_cast<uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
}

// Code page 437 frame and fill characters.
inline constexpr uint8_t kTopLeft = 218, kHorizontal = 196, kTopRight = 191,
                         kVertical = 179, kBottomLeft = 192, kBottomRight = 217,
                         kLightShade = 176;

// Writes CP437 text cell by cell from (column, row) in the attribute, cut at
// the right edge of the screen; the cursor is left after the text. The
// console's attribute becomes `attr`.
void WriteAt(dos::Console& console, int column, int row, uint8_t attr, std::string_view text);
// `count` blanks from (column, row).
void Blanks(dos::Console& console, int column, int row, uint8_t attr, int count);
// Clears the whole screen in the attribute, cursor to (1, 1).
void ClearScreen(dos::Console& console, uint8_t attr);

void DrawBox(dos::Console& console, int left, int right, int top, int bottom, int colour);
void DrawTitleBar(dos::Console& console, std::string_view title);
void FillBackdrop(dos::Console& console);
void DrawPageKeys(dos::Console& console);

// Number of decimal digits of 0..32767 (1 for values below 10).
int DigitCount(int value);

// 8.3 form, upper case: kestrune.scr -> KESTRUNE.SCR, averylongname.text ->
// AVERYLON.TEX. A name without a "." keeps its first 8 characters, upper-
// cased, without a dot (NUL stays NUL). An empty name, or one beginning with
// a line feed, becomes empty.
std::string NormalizeFileName(std::string_view name);
template <size_t N>
void NormalizeFileName(char (&name)[N]) {
  std::string n = NormalizeFileName(std::string_view(name));
  size_t k = n.size() < N - 1 ? n.size() : N - 1;
  n.copy(name, k);
  name[k] = '\0';
}

// Runs the list-file editor with the screen kept: the cursor and the whole
// screen are saved, the child gets the terminal (the keyboard is handed over
// while it runs), and afterwards the screen and the cursor are put back
// exactly. Returns the executor's status unchanged.
uint16_t RunWithScreenSaved(dos::Console& console, KeySource& keys, kestrune::Executor& executor,
                            std::string_view program, std::string_view parameters);

}  // namespace setup

#endif  // KESTRUNE_SETUP_SCREEN_PRIMITIVES_H_

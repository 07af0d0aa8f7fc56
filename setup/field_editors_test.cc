// The field editors driven with scripted keys; the grid shows what the sysop
// would see.
#include "setup/field_editors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "setup/key_source.h"

namespace setup {
namespace {

// Columns count from 1, as on the console.
constexpr int kColumn = 40, kRow = 10;

// The row's string counts from 0, so column 40 is found at index 39.
std::string Cells(const dos::Console& console, int width, int column = kColumn, int row = kRow) {
  return console.RowBytes(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(width));
}

// One run of the text editor: the value before, the keys, and what must be left afterwards. In the
// keys, a 0 announces an extended key and the next number is its scan code.
struct TextCase {
  const char* what;
  std::string start;
  int width;
  ScriptedKeys keys;
  std::string value;
  std::string shown;
  int bells = 0;  // characters refused
};

// The cells are compared after the field was left, when the value is drawn right-aligned again.
// That is why "AB" edited to "AXB" in four cells is expected as "_AXB", although it stood at the
// left edge while it was edited.
TEST(EditText, EditsAsTheSysopTypes) {
  const int kRight = kScanRight, kLeft = kScanLeft;
  // Some cases traced: in overwrite, X replaces C and moves the position to 3, the text's end; Y
  // would then have to be added to a full field and rings. Del at position 3 of "ABC" takes off
  // the C and steps back to 2, so Z gives "ABZ". Backspace on "AB" in four cells meets an empty
  // cell and just moves the text left, so X lands before the A. An ignored extended key leaves the
  // next key the first one, so C replaces "AB".
  const TextCase cases[] = {
      {"a full-width text shows no _", "ZIP", 3, ScriptedKeys{kKeyEnter}, "ZIP", "ZIP"},
      {"a shorter text shows its _ cells on the left", "ZI", 4, ScriptedKeys{kKeyEnter}, "ZI", "__ZI"},
      {"the first key replaces the value", "ZIP", 3, ScriptedKeys{'a', kKeyEnter}, "a", "__a"},
      {"an edited text moves to the left edge: Right, then a letter inserts at the second character", "AB",
       4, ScriptedKeys{0, kRight, 'X', kKeyEnter}, "AXB", "_AXB"},
      {"a full field refuses an inserted character with the bell, never drops the last", "ABC", 3,
       ScriptedKeys{0, kRight, 0, kLeft, 'X', kKeyEnter}, "ABC", "ABC", 1},
      {"typing on at the limit keeps what was typed and rings for each character refused", "", 3,
       ScriptedKeys{'A', 'B', 'C', 'D', 'E', kKeyEnter}, "ABC", "ABC", 2},
      {"in overwrite the last character is replaced once, then the bell", "ABC", 3,
       ScriptedKeys{0, kScanIns, 0, kRight, 0, kRight, 'X', 'Y', kKeyEnter}, "ABX", "ABX", 1},
      {"Ins switches to overwrite", "ABC", 3, ScriptedKeys{0, kScanIns, 0, kRight, 'X', kKeyEnter}, "AXC",
       "AXC"},
      {"Backspace on the first cell deletes the character under it", "ABC", 3,
       ScriptedKeys{kKeyBackspace, kKeyEnter}, "BC", "_BC"},
      {"Backspace or Del on an empty cell left of the text removes no character", "AB", 4,
       ScriptedKeys{kKeyBackspace, 'X', kKeyEnter}, "XAB", "_XAB"},
      {"Backspace after the first cell deletes to the left", "ABC", 3,
       ScriptedKeys{0, kRight, 0, kRight, kKeyBackspace, kKeyEnter}, "AC", "_AC"},
      {"Del deletes under the position without moving", "ABC", 3,
       ScriptedKeys{0, kRight, 0, kScanDel, 0, kScanDel, kKeyEnter}, "A", "__A"},
      {"Del behind the last character of a full field deletes the last", "ABC", 3,
       ScriptedKeys{0, kRight, 0, kRight, 0, kRight, 0, kScanDel, 'Z', kKeyEnter}, "ABZ", "ABZ"},
      {"the position never passes the text's end: no gap, nothing dropped", "", 6,
       ScriptedKeys{'A', 'B', 0, kRight, 0, kRight, 'C', 'D', kKeyEnter}, "ABCD", "__ABCD"},
      {"Left and Right stop at the first cell and the text's end", "ABC", 4,
       ScriptedKeys{0, kLeft, 0, kLeft, 'X', 0, kRight, 0, kRight, 0, kRight, 0, kRight, 0, kRight, 'Y',
                    kKeyEnter},
       "XABC", "XABC", 1},
      {"characters 127 and above and control characters are ignored", "AB", 3,
       ScriptedKeys{127, 200, 1, 31, 255, kKeyEnter}, "AB", "_AB"},
      {"an unknown extended key is ignored and does not count as first key", "AB", 3,
       ScriptedKeys{0, kScanAltI, 'C', kKeyEnter}, "C", "__C"},
      {"F2 is no exit key in a plain text field", "AB", 3, ScriptedKeys{0, kScanF2, kKeyEnter}, "AB", "_AB"},
      {"a blank is a character like any other", "", 3, ScriptedKeys{' ', 'A', kKeyEnter}, " A", "_ A"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos::Console console;
    // Reading uses up the script and counts the bells, so each run works on a copy of the constant
    // case.
    ScriptedKeys keys = c.keys;
    std::string text = c.start;
    EXPECT_EQ(EditText(console, keys, kColumn, kRow, c.width, text), FieldExit::NextField);
    EXPECT_EQ(text, c.value);
    EXPECT_EQ(Cells(console, c.width), c.shown);
    EXPECT_EQ(keys.bells(), c.bells);
    // Keys left over would mean that the editor ended before the exit key.
    EXPECT_TRUE(keys.Empty());
    EXPECT_FALSE(console.CursorVisible());
  }
}

TEST(EditText, EveryExitKeyHandsBackItsValueAndStoresTheText) {
  struct ExitCase {
    std::vector<int> key;
    FieldExit exit;
  };
  const ExitCase cases[] = {
      {{kScanPgDn}, FieldExit::NextPage},     {{kScanPgUp}, FieldExit::PreviousPage},
      {{kKeyTab}, FieldExit::NextField},      {{kKeyEnter}, FieldExit::NextField},
      {{kScanShiftTab}, FieldExit::PreviousField}, {{kKeyEsc}, FieldExit::ToMenu},
      {{kScanAltW}, FieldExit::FirstPage},    {{kScanEnd}, FieldExit::LastPage},
      {{kScanF1}, FieldExit::Help},           {{kScanDown}, FieldExit::FieldDown},
      {{kScanUp}, FieldExit::FieldUp},
  };
  for (const ExitCase& c : cases) {
    // Both ways matter: untouched, the old value must come back; with Q as first key, the old
    // value is replaced, and it must be stored whichever key ends the field.
    for (bool typed : {false, true}) {
      SCOPED_TRACE(static_cast<int>(c.exit));
      dos::Console console;
      ScriptedKeys keys;
      if (typed) keys.Text("Q");
      const int code = c.key[0];
      // Tab, Enter and Esc arrive as one plain code; the others are sent as an extended key, a 0
      // and a scan code.
      if (code == kKeyTab || code == kKeyEnter || code == kKeyEsc) keys.Key(code);
      else keys.Extended(code);
      std::string text = "ARJ";
      EXPECT_EQ(EditText(console, keys, kColumn, kRow, 3, text), c.exit);
      EXPECT_EQ(text, typed ? "Q" : "ARJ");
      std::string list_text = "ARJ";
      // The first editor has used up its script, so the list editor needs one of its own. Apart
      // from F2 it must answer the same keys alike.
      ScriptedKeys again;
      if (typed) again.Text("Q");
      if (code == kKeyTab || code == kKeyEnter || code == kKeyEsc) again.Key(code);
      else again.Extended(code);
      EXPECT_EQ(EditTextList(console, again, kColumn, kRow, 3, list_text), c.exit);
      EXPECT_EQ(list_text, typed ? "Q" : "ARJ");
    }
  }
}

// The n is typed as the first key and replaces the Y. F2 must store it before the list is opened,
// or the change would be lost.
TEST(EditTextList, F2EndsItWithEditListAndKeepsTheCell) {
  dos::Console console;
  ScriptedKeys keys;
  keys.Text("n").Extended(kScanF2);
  std::string cell = "Y";
  EXPECT_EQ(EditTextList(console, keys, 50, 12, 1, cell), FieldExit::EditList);
  EXPECT_EQ(cell, "n");
}

TEST(EditText, ShowsTheUnderlineCursorOnTheEditPositionWhileWaiting) {
  // A key source that looks at the screen when asked for a key.
  class Peek : public KeySource {
   public:
    explicit Peek(dos::Console& c) : console_(c) {}
    // The screen is noted before the key is handed out, so entry i shows what the sysop saw before
    // key i.
    int ReadKey() override {
      visible.push_back(console_.CursorVisible());
      x.push_back(console_.WhereX());
      shown.push_back(console_.RowBytes(kRow).substr(kColumn - 1, 4));
      // Right takes two reads with no drawing between them, so entries 0 and 1 look alike and
      // entry 2 is the first to show its effect.
      static const int kKeys[] = {0, kScanRight, 'x', kKeyEnter};  // over "ABC" in 4 cells
      return kKeys[n_++];
    }
    std::vector<bool> visible;
    std::vector<int> x;
    std::vector<std::string> shown;

   private:
    dos::Console& console_;
    int n_ = 0;
  };
  dos::Console console;
  // Hidden beforehand, so that a visible cursor at the first read is the editor's doing.
  console.SetCursorVisible(false);
  Peek keys(console);
  std::string text = "ABC";
  EditText(console, keys, kColumn, kRow, 4, text);
  ASSERT_EQ(keys.visible.size(), 4u);
  EXPECT_TRUE(keys.visible[0]);
  EXPECT_EQ(keys.shown[0], "_ABC");
  // Before the first edit the cursor waits on the field's first cell, here an empty one, not on
  // the A.
  EXPECT_EQ(keys.x[0], kColumn);
  EXPECT_EQ(keys.shown[2], "ABC_");   // the first edit puts the text at the left edge
  EXPECT_EQ(keys.x[2], kColumn + 1);  // after Right
  EXPECT_EQ(keys.shown[3], "AxBC");   // inserted at the second cell
  // An inserted character moves the position on by one: from the second cell to the third.
  EXPECT_EQ(keys.x[3], kColumn + 2);
  EXPECT_EQ(text, "AxBC");
  EXPECT_FALSE(console.CursorVisible());
}

// The text has 27 characters for 20 cells. Left untouched it must come back whole; once edited,
// the 20 characters placed in the field become the value and the other seven are gone.
TEST(EditText, AValueTooLongForItsFieldSurvivesPassingThrough) {
  dos::Console console;
  ScriptedKeys keys{kKeyTab};
  std::string text = "a name of twenty-five chars";
  EXPECT_EQ(EditText(console, keys, 10, 5, 20, text), FieldExit::NextField);
  EXPECT_EQ(text, "a name of twenty-five chars");
  // One cell more than the field has is read: the blank at the end shows that nothing was drawn
  // past its edge.
  EXPECT_EQ(Cells(console, 21, 10, 5), "a name of twenty-fiv ");  // never beyond its cells

  // The cut text fills all 20 cells, so there is no empty cell under the position and Del removes
  // the first letter.
  ScriptedKeys typing{0, kScanDel, kKeyTab};
  EditText(console, typing, 10, 5, 20, text);
  EXPECT_EQ(text, " name of twenty-fiv");  // changed: the cells are the value

  // A byte 255 (an empty cell) inside a value would end it at that cell.
  std::string odd = "JOHN\xff" "DOE";
  ScriptedKeys passing{kKeyTab};
  EditText(console, passing, 10, 5, 20, odd);
  // The literal is split because D is a hex digit and would otherwise be taken into the \xff
  // escape.
  EXPECT_EQ(odd, "JOHN\xff" "DOE");
  // Eight characters in 20 cells leave 12 empty ones in front. The byte 255 is drawn as "_" too,
  // though it is still in the value.
  EXPECT_EQ(Cells(console, 21, 10, 5), "____________JOHN_DOE ");
}

// The counterpart of TextCase for numbers; the bells are not compared here.
struct NumberCase {
  const char* what;
  int16_t start;
  int width;
  ScriptedKeys keys;
  int16_t value;
  std::string shown;
};

TEST(EditNumber, EditsDigitsOnly) {
  // 0 and negative numbers are placed as an empty text, which fits, so leaving the field stores 0
  // even when nothing was typed: -5 becomes 0. 12345 does not fit four cells; unchanged, it is
  // kept and the stars stay. The first digit typed over it clears the stars, so 9 and 9 give 99.
  const NumberCase cases[] = {
      {"a value is shown right-aligned", 12, 4, ScriptedKeys{kKeyEnter}, 12, "__12"},
      {"0 shows only _ cells", 0, 2, ScriptedKeys{kKeyEnter}, 0, "__"},
      {"a negative number shows empty and becomes 0", -5, 2, ScriptedKeys{kKeyEsc}, 0, "__"},
      {"a field left empty gives 0", 12, 2, ScriptedKeys{0, kScanDel, 0, kScanDel, kKeyTab}, 0, "__"},
      {"the first digit replaces the value", 12, 2, ScriptedKeys{'7', kKeyEnter}, 7, "_7"},
      {"letters are ignored", 0, 2, ScriptedKeys{'a', '7', 'z', '3', kKeyEnter}, 73, "73"},
      {"a letter as first key does not clear", 45, 2, ScriptedKeys{'q', kKeyEnter}, 45, "45"},
      {"the position never passes the digits' end", 0, 4, ScriptedKeys{'1', 0, kScanRight, '2', kKeyEnter}, 12,
       "__12"},
      {"a full number field refuses a fifth digit", 0, 4, ScriptedKeys{'1', '2', '3', '4', '5', kKeyEnter}, 1234,
       "1234"},
      {"a value wider than the field shows * and is kept", 12345, 4, ScriptedKeys{kKeyEnter}, 12345, "****"},
      {"a value wider than the field can be typed over", 12345, 4, ScriptedKeys{'9', '9', kKeyEnter}, 99,
       "__99"},
      {"four digits fit a field of four", 0, 4, ScriptedKeys{'9', '9', '9', '9', kKeyEnter}, 9999, "9999"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos::Console console;
    ScriptedKeys keys = c.keys;
    int16_t value = c.start;
    // The exit is not compared, since the cases end with different keys.
    EditNumber(console, keys, kColumn, kRow, c.width, value);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(Cells(console, c.width), c.shown);
    EXPECT_TRUE(keys.Empty());
  }
}

// The 4 replaces the 3 as first key and the 2 is added behind it. Esc stores the number like the
// other exits; it does not take the typing back.
TEST(EditNumber, StoresTheValueWhateverKeyEndsIt) {
  for (int scan : {kScanPgDn, kScanPgUp, kScanF1, kScanUp, kScanDown, kScanEnd, kScanAltW, kScanShiftTab}) {
    dos::Console console;
    ScriptedKeys keys;
    keys.Text("42").Extended(scan);
    int16_t value = 3;
    EditNumber(console, keys, kColumn, kRow, 2, value);
    EXPECT_EQ(value, 42) << scan;
  }
  dos::Console console;
  ScriptedKeys keys;
  keys.Text("42").Key(kKeyEsc);
  int16_t value = 3;
  EXPECT_EQ(EditNumber(console, keys, kColumn, kRow, 2, value), FieldExit::ToMenu);
  EXPECT_EQ(value, 42);
  ScriptedKeys f2;
  // F2 ends just the list editor. Here it is passed over, and the Enter behind it gives the exit.
  f2.Extended(kScanF2).Key(kKeyEnter);
  EXPECT_EQ(EditNumber(console, f2, kColumn, kRow, 2, value), FieldExit::NextField);
}

// The end of the input is seen as a negative key, which the editor turns into Esc. What was typed
// before is still stored.
TEST(FieldEditors, AnEndedInputLeavesTheFieldAsEsc) {
  dos::Console console;
  ScriptedKeys keys;
  keys.Text("AB");
  std::string text;
  EXPECT_EQ(EditText(console, keys, kColumn, kRow, 3, text), FieldExit::ToMenu);
  EXPECT_EQ(text, "AB");
  ScriptedKeys cut{0};  // the input ends inside an extended key
  // Here the end comes where the scan code is expected. That place has its own test for a negative
  // value; without it the editor would treat the end as one more unknown key.
  EXPECT_EQ(EditText(console, cut, kColumn, kRow, 3, text), FieldExit::ToMenu);
}

}  // namespace
}  // namespace setup

namespace setup {
namespace {

// A field of 10 cells over a value of up to 16 characters: a longer value
// passes through whole, and typing goes on past the cells shown, which
// follow the edit position sideways.
TEST(EditText, ALongValueScrollsSidewaysAndIsNeverCut) {
  const std::string long_value = "-r --no-summary";  // 15 characters
  {
    dos::Console console;
    ScriptedKeys keys{kKeyTab};
    std::string text = long_value;
    // 15 characters are within the capacity of 16, so the value counts as fitting although just 10
    // of them are shown.
    EXPECT_EQ(EditText(console, keys, kColumn, kRow, 10, text, 16), FieldExit::NextField);
    EXPECT_EQ(text, long_value);
    EXPECT_EQ(Cells(console, 10), "-r --no-su");  // the start is shown
  }
  {
    dos::Console console;
    ScriptedKeys keys;
    // 15 steps bring the position to the text's end, and the cells follow: with the position at 15
    // the first character shown is at 15 - 10 + 1 = 6.
    for (int i = 0; i < 15; ++i) keys.Extended(kScanRight);
    keys.Text("X").Key(kKeyEnter);  // the 16th cell, beyond the cells shown
    std::string text = long_value;
    EditText(console, keys, kColumn, kRow, 10, text, 16);
    EXPECT_EQ(text, long_value + "X");
    // The final drawing starts from a newly placed field, so the sideways shift of the edit is
    // gone.
    EXPECT_EQ(Cells(console, 10), "-r --no-su");  // left, the start is shown again
  }
  {
    dos::Console console;
    ScriptedKeys keys;
    // The a clears "old". Of the 20 letters 16 are taken; q, r, s and t each ring the bell.
    keys.Text("abcdefghijklmnopqrst").Key(kKeyEnter);  // typed over: the limit refuses the rest
    std::string text = "old";
    EditText(console, keys, kColumn, kRow, 10, text, 16);
    EXPECT_EQ(text, "abcdefghijklmnop");
    EXPECT_EQ(keys.bells(), 4);
  }
  {
    // Without a capacity the field holds as many characters as it shows.
    dos::Console console;
    ScriptedKeys keys;
    // The capacity left out becomes the width of 10, so the last six of these 16 letters are
    // refused.
    keys.Text("abcdefghijklmnop").Key(kKeyEnter);
    std::string text;
    EditText(console, keys, kColumn, kRow, 10, text);
    EXPECT_EQ(text, "abcdefghij");
  }
}

}  // namespace
}  // namespace setup

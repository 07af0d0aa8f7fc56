// SETUP's field editors: a text field, a text field with the list-file key,
// and a number field. Each edits one field in place on the console and
// reports the key that ended it as a FieldExit; the page decides what that
// key does.
//
// A field is a row of cells, each showing a character or "_" for an empty
// one. The value is placed right-aligned; the first key, when it is one that
// may be typed, replaces the value, and the value is shown right-aligned
// again when the field is left.
//
// Once the first key edits the value, it stands at the field's left edge
// and has no gaps: the edit position never passes the text's end, and a
// full field refuses a further character with the bell (it never replaces
// the last one).
//
// A value that does not fit its field (possible only after the configuration
// file was edited by hand: too long, or holding a byte 255, which a cell
// takes for empty) is shown cut to the field (a number as "*" cells)
// and handed back unchanged when the sysop leaves the field without changing
// it, so that passing through a field never loses a setting.
#ifndef KESTRUNE_SETUP_FIELD_EDITORS_H_
#define KESTRUNE_SETUP_FIELD_EDITORS_H_

#include <cstdint>
#include <string>

namespace dos {
class Console;
}

namespace setup {

class KeySource;

enum class FieldExit : int {
  NextPage = 1,      // PgDn
  PreviousPage = 2,  // PgUp
  NextField = 3,     // Tab, Enter
  PreviousField = 4, // Shift-Tab
  ToMenu = 5,        // Esc
  FirstPage = 6,     // Alt-W
  LastPage = 7,      // End
  Help = 8,          // F1
  FieldDown = 9,     // Down
  FieldUp = 10,      // Up
  EditList = 11,     // F2, only in EditTextList
};

// Characters 32 to 126 may be typed. `capacity` is the record's width of
// the value (0: the field's width): a field holds that many characters and
// refuses a further one with the terminal's bell. Above `width` the field
// scrolls sideways with the edit position and keeps what is not shown.
FieldExit EditText(dos::Console& console, KeySource& keys, int column, int row, int width,
                   std::string& text, int capacity = 0);
// The same; F2 ends it with EditList.
FieldExit EditTextList(dos::Console& console, KeySource& keys, int column, int row, int width,
                       std::string& text);
// Only the digits may be typed. 0 and below show an empty field.
FieldExit EditNumber(dos::Console& console, KeySource& keys, int column, int row, int width,
                     int16_t& value);

}  // namespace setup

#endif  // KESTRUNE_SETUP_FIELD_EDITORS_H_

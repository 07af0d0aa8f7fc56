#include "setup/field_editors.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "setup/key_source.h"

namespace setup {
namespace {

constexpr uint8_t kEmpty = 255;

enum class Kind { Text, TextList, Number };

bool Typable(Kind kind, int key) {
  if (kind == Kind::Number) return key >= '0' && key <= '9';
  return key >= 32 && key <= 126;
}

bool IsEmptyCell(uint8_t cell) { return cell == kEmpty || cell == '\n'; }

// A field of `width` cells on the screen over `capacity` cells of value
// (capacity >= width). When the value is longer than the cells shown, the
// cells shown follow the edit position sideways, so that a value up to the
// record's width can be typed and none of it is cut.
class Field {
 public:
  Field(dos::Console& console, int column, int row, int width, int capacity = 0)
      : console_(console),
        column_(column),
        row_(row),
        width_(static_cast<size_t>(width)),
        cells_(static_cast<size_t>(capacity > width ? capacity : width), kEmpty) {}

  // Right-aligned in the cells shown: the last character in the last cell
  // shown. A value longer than that starts in the first cell.
  void Place(std::string_view value) {
    std::fill(cells_.begin(), cells_.end(), kEmpty);
    size_t n = value.size() < cells_.size() ? value.size() : cells_.size();
    size_t start = n < width_ ? width_ - n : 0;
    for (size_t i = 0; i < n; ++i) cells_[start + i] = static_cast<uint8_t>(value[i]);
    offset_ = 0;
  }
  void Fill(uint8_t ch) { std::fill(cells_.begin(), cells_.end(), ch); }
  void Clear() { std::fill(cells_.begin(), cells_.end(), kEmpty); }

  void Show() {
    if (position_ < offset_) offset_ = position_;
    if (position_ >= offset_ + width_) offset_ = position_ - width_ + 1;
    const uint8_t attr = console_.Attribute();
    for (size_t i = 0; i < width_; ++i) {
      int c = column_ + static_cast<int>(i);
      if (c > dos::Console::kColumns) break;
      const uint8_t cell = cells_[offset_ + i];
      uint8_t ch = IsEmptyCell(cell) ? static_cast<uint8_t>('_') : cell;
      console_.Set(c, row_, dos::Cell{ch, attr});
    }
    console_.GotoXY(column_ + static_cast<int>(position_ - offset_), row_);
  }

  void Type(uint8_t ch, bool insert) {
    if (insert) {
      for (size_t i = cells_.size() - 1; i > position_; --i) cells_[i] = cells_[i - 1];
    }
    cells_[position_] = ch;
    if (position_ + 1 < cells_.size()) ++position_;
  }
  void RemoveAtPosition() {
    for (size_t i = position_; i + 1 < cells_.size(); ++i) cells_[i] = cells_[i + 1];
    cells_.back() = kEmpty;
  }
  void Backspace() {
    if (position_ > 0) --position_;
    RemoveAtPosition();
  }
  void Left() {
    if (position_ > 0) --position_;
  }
  void Right() {
    if (position_ + 1 < cells_.size()) ++position_;
  }

  // The first unbroken run of filled cells from the left.
  std::string Run() const {
    size_t i = 0;
    while (i < cells_.size() && IsEmptyCell(cells_[i])) ++i;
    std::string run;
    while (i < cells_.size() && !IsEmptyCell(cells_[i])) run.push_back(static_cast<char>(cells_[i++]));
    return run;
  }
  const std::vector<uint8_t>& cells() const { return cells_; }

 private:
  dos::Console& console_;
  int column_, row_;
  size_t width_;
  std::vector<uint8_t> cells_;
  size_t position_ = 0;
  size_t offset_ = 0;  // the first cell shown
};

// Reads keys until one ends the editor. `changed` tells whether any cell
// was changed on the way.
FieldExit Edit(dos::Console& console, KeySource& keys, Field& field, Kind kind, bool* changed) {
  console.SetCursorVisible(true);
  field.Show();
  bool insert = true;
  bool first = true;
  *changed = false;
  for (;;) {
    int key = keys.ReadKey();
    if (key < 0) key = kKeyEsc;
    if (first && key != 0 && Typable(kind, key)) {
      field.Clear();
      *changed = true;
    }
    first = false;
    if (key == 0) {
      int scan = keys.ReadKey();
      switch (scan) {
        case kScanPgDn: return FieldExit::NextPage;
        case kScanPgUp: return FieldExit::PreviousPage;
        case kScanShiftTab: return FieldExit::PreviousField;
        case kScanAltW: return FieldExit::FirstPage;
        case kScanEnd: return FieldExit::LastPage;
        case kScanF1: return FieldExit::Help;
        case kScanDown: return FieldExit::FieldDown;
        case kScanUp: return FieldExit::FieldUp;
        case kScanF2:
          if (kind == Kind::TextList) return FieldExit::EditList;
          break;
        case kScanLeft: field.Left(); break;
        case kScanRight: field.Right(); break;
        case kScanDel: field.RemoveAtPosition(); *changed = true; break;
        case kScanIns: insert = !insert; break;
        default:
          if (scan < 0) return FieldExit::ToMenu;  // input ended inside a sequence
          break;
      }
    } else if (key == kKeyTab || key == kKeyEnter) {
      return FieldExit::NextField;
    } else if (key == kKeyEsc) {
      return FieldExit::ToMenu;
    } else if (key == kKeyBackspace) {
      field.Backspace();
      *changed = true;
    } else if (Typable(kind, key)) {
      field.Type(static_cast<uint8_t>(key), insert);
      *changed = true;
    }
    field.Show();
  }
}

FieldExit EditTextKind(dos::Console& console, KeySource& keys, int column, int row, int width,
                       std::string& text, Kind kind, int capacity) {
  if (width < 1) width = 1;
  if (capacity < width) capacity = width;
  Field field(console, column, row, width, capacity);
  // A byte that a cell takes for empty (255, or a line feed) would end the
  // value at that cell: such a value, like one too long for its cells, is
  // kept unless the sysop changes it.
  const bool fits = text.size() <= static_cast<size_t>(capacity) &&
                    text.find_first_of(std::string_view("\xff\n", 2)) == std::string::npos;
  if (fits) {
    field.Place(text);
  } else {
    field.Place(std::string_view(text).substr(0, static_cast<size_t>(capacity)));
  }
  bool changed = false;
  const FieldExit exit = Edit(console, keys, field, kind, &changed);
  if (fits || changed) text = field.Run();
  Field shown(console, column, row, width, capacity);
  shown.Place(fits || changed ? std::string_view(text) : std::string_view(text).substr(0, static_cast<size_t>(capacity)));
  shown.Show();
  console.SetCursorVisible(false);
  return exit;
}

}  // namespace

FieldExit EditText(dos::Console& console, KeySource& keys, int column, int row, int width,
                   std::string& text, int capacity) {
  return EditTextKind(console, keys, column, row, width, text, Kind::Text, capacity);
}

FieldExit EditTextList(dos::Console& console, KeySource& keys, int column, int row, int width,
                       std::string& text) {
  return EditTextKind(console, keys, column, row, width, text, Kind::TextList, width);
}

FieldExit EditNumber(dos::Console& console, KeySource& keys, int column, int row, int width,
                     int16_t& value) {
  if (width < 1) width = 1;
  Field field(console, column, row, width);
  const std::string digits = value > 0 ? std::to_string(value) : std::string();
  const bool fits = digits.size() <= static_cast<size_t>(width);
  if (fits) {
    field.Place(digits);
  } else {
    field.Fill('*');
  }
  bool changed = false;
  const FieldExit exit = Edit(console, keys, field, Kind::Number, &changed);
  if (fits || changed) {
    long number = 0;
    for (char c : field.Run()) {
      if (c < '0' || c > '9') break;
      number = number * 10 + (c - '0');
      if (number > 32767) number = 32767;
    }
    value = static_cast<int16_t>(number);
    Field shown(console, column, row, width);
    shown.Place(value > 0 ? std::to_string(value) : std::string());
    shown.Show();
  } else {
    field.Show();
  }
  console.SetCursorVisible(false);
  return exit;
}

}  // namespace setup

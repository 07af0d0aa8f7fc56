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

class Field {
 public:
  Field(dos::Console& console, int column, int row, int width)
      : console_(console), column_(column), row_(row), cells_(static_cast<size_t>(width), kEmpty) {}

  // Right-aligned: the last character in the last cell.
  void Place(std::string_view value) {
    std::fill(cells_.begin(), cells_.end(), kEmpty);
    size_t n = value.size() < cells_.size() ? value.size() : cells_.size();
    size_t start = cells_.size() - n;
    for (size_t i = 0; i < n; ++i) cells_[start + i] = static_cast<uint8_t>(value[i]);
  }
  void Fill(uint8_t ch) { std::fill(cells_.begin(), cells_.end(), ch); }
  void Clear() { std::fill(cells_.begin(), cells_.end(), kEmpty); }

  void Show() {
    const uint8_t attr = console_.Attribute();
    for (size_t i = 0; i < cells_.size(); ++i) {
      int c = column_ + static_cast<int>(i);
      if (c > dos::Console::kColumns) break;
      uint8_t ch = IsEmptyCell(cells_[i]) ? static_cast<uint8_t>('_') : cells_[i];
      console_.Set(c, row_, dos::Cell{ch, attr});
    }
    console_.GotoXY(column_ + static_cast<int>(position_), row_);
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
  std::vector<uint8_t> cells_;
  size_t position_ = 0;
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
                       std::string& text, Kind kind) {
  if (width < 1) width = 1;
  Field field(console, column, row, width);
  // A byte that a cell takes for empty (255, or a line feed) would end the
  // value at that cell: such a value, like one too long for its cells, is
  // kept unless the sysop changes it.
  const bool fits = text.size() <= static_cast<size_t>(width) &&
                    text.find_first_of(std::string_view("\xff\n", 2)) == std::string::npos;
  if (fits) {
    field.Place(text);
  } else {
    field.Place(std::string_view(text).substr(0, static_cast<size_t>(width)));
  }
  bool changed = false;
  const FieldExit exit = Edit(console, keys, field, kind, &changed);
  if (fits || changed) text = field.Run();
  Field shown(console, column, row, width);
  shown.Place(fits || changed ? std::string_view(text) : std::string_view(text).substr(0, static_cast<size_t>(width)));
  shown.Show();
  console.SetCursorVisible(false);
  return exit;
}

}  // namespace

FieldExit EditText(dos::Console& console, KeySource& keys, int column, int row, int width,
                   std::string& text) {
  return EditTextKind(console, keys, column, row, width, text, Kind::Text);
}

FieldExit EditTextList(dos::Console& console, KeySource& keys, int column, int row, int width,
                       std::string& text) {
  return EditTextKind(console, keys, column, row, width, text, Kind::TextList);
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

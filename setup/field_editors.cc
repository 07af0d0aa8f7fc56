#include "setup/field_editors.h"

#include <string>
#include <string_view>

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

// A field of `width` cells on the screen over a value of up to `capacity`
// characters (0: as many as it has cells). On entry the value stands
// right-aligned and the edit position on the first cell. The first key that edits puts
// the value at the left edge; from then on the text has no gaps: the edit
// position never passes the text's end, a full field refuses a further
// character with the terminal's bell, and when the text is longer than the
// cells shown they follow the edit position sideways, so that a value up to
// the record's width can be typed and none of it is cut.
class Field {
 public:
  Field(dos::Console& console, KeySource& keys, int column, int row, int width, int capacity = 0)
      : console_(console),
        keys_(keys),
        column_(column),
        row_(row),
        width_(static_cast<size_t>(width)),
        capacity_(static_cast<size_t>(capacity > 0 ? capacity : width)) {}

  void Place(std::string_view value) {
    text_.assign(value.substr(0, capacity_));
    position_ = 0;
    offset_ = 0;
    editing_ = false;
  }
  void Fill(uint8_t ch) { filler_ = ch; }
  void Clear() {
    text_.clear();
    filler_ = 0;
    Start();
  }

  void Show() {
    const uint8_t attr = console_.Attribute();
    size_t cursor = 0;
    std::string cells;
    if (filler_ != 0) {
      cells.assign(width_, static_cast<char>(filler_));
    } else if (!editing_) {
      // Right-aligned; a text longer than the cells shows its start.
      cells = text_.size() < width_ ? std::string(width_ - text_.size(), '_') + text_ : text_.substr(0, width_);
    } else {
      const size_t shown = Shown();
      if (shown < offset_) offset_ = shown;
      if (shown >= offset_ + width_) offset_ = shown - width_ + 1;
      for (size_t i = 0; i < width_; ++i) cells.push_back(offset_ + i < text_.size() ? text_[offset_ + i] : '_');
      cursor = shown - offset_;
    }
    for (size_t i = 0; i < width_; ++i) {
      int c = column_ + static_cast<int>(i);
      if (c > dos::Console::kColumns) break;
      const uint8_t cell = static_cast<uint8_t>(cells[i]);
      console_.Set(c, row_, dos::Cell{IsEmptyCell(cell) ? static_cast<uint8_t>('_') : cell, attr});
    }
    console_.GotoXY(column_ + static_cast<int>(cursor), row_);
  }

  // The first key that edits: the value moves to the left edge.
  void Start() {
    if (editing_) return;
    editing_ = true;
    filler_ = 0;
    position_ = 0;
    offset_ = 0;
  }

  // False (and the bell) when the field is full.
  bool Type(uint8_t ch, bool insert) {
    Start();
    if (!insert && position_ < text_.size()) {
      text_[position_++] = static_cast<char>(ch);
      return true;
    }
    if (text_.size() >= capacity_) {
      keys_.Bell();
      return false;
    }
    text_.insert(position_++, 1, static_cast<char>(ch));
    return true;
  }
  void RemoveAtPosition() {
    if (EmptyCellUnderPosition()) return Start();
    Start();
    if (position_ < text_.size()) {
      text_.erase(position_, 1);
    } else if (!text_.empty() && position_ >= capacity_) {
      // Behind the last character of a full field, shown on the last cell.
      text_.pop_back();
      position_ = text_.size();
    }
  }
  void Backspace() {
    if (EmptyCellUnderPosition()) return Start();
    Start();
    if (position_ > 0) {
      text_.erase(--position_, 1);
    } else if (!text_.empty()) {
      text_.erase(0, 1);
    }
  }
  void Left() {
    Start();
    if (position_ > 0) --position_;
  }
  void Right() {
    Start();
    if (position_ < text_.size()) ++position_;
  }

  // The value: the text, up to a byte that a cell takes for empty (only a
  // hand-edited value that the sysop changed can hold one).
  std::string Run() const { return text_.substr(0, text_.find_first_of(std::string_view("\xff\n", 2))); }

 private:
  // Before the first edit, a text shorter than the field leaves empty
  // cells at the left, the first of them under the edit position: removing
  // that cell only moves the text to the left edge.
  bool EmptyCellUnderPosition() const { return !editing_ && filler_ == 0 && text_.size() < width_; }

  // The cell of the edit position: behind the last character of a full
  // field it stays on the last cell.
  size_t Shown() const { return position_ < capacity_ ? position_ : capacity_ - 1; }

  dos::Console& console_;
  KeySource& keys_;
  int column_, row_;
  size_t width_;
  size_t capacity_;
  std::string text_;
  size_t position_ = 0;  // 0 .. text_.size()
  size_t offset_ = 0;    // the first character shown
  bool editing_ = false;
  uint8_t filler_ = 0;   // a number too wide for its cells shows this in every cell
};

// Reads keys until one ends the editor. `changed` tells whether the value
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
    const bool was_first = first;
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
          first = was_first;
          break;
        case kScanLeft: field.Left(); break;
        case kScanRight: field.Right(); break;
        case kScanDel: field.RemoveAtPosition(); *changed = true; break;
        case kScanIns: insert = !insert; break;
        default:
          if (scan < 0) return FieldExit::ToMenu;  // input ended inside a sequence
          first = was_first;  // an ignored key is no first key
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
      if (field.Type(static_cast<uint8_t>(key), insert)) *changed = true;
    }
    field.Show();
  }
}

FieldExit EditTextKind(dos::Console& console, KeySource& keys, int column, int row, int width,
                       std::string& text, Kind kind, int capacity) {
  if (width < 1) width = 1;
  if (capacity < 1) capacity = width;
  Field field(console, keys, column, row, width, capacity);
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
  Field shown(console, keys, column, row, width, capacity);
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
  Field field(console, keys, column, row, width);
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
    Field shown(console, keys, column, row, width);
    shown.Place(value > 0 ? std::to_string(value) : std::string());
    shown.Show();
  } else {
    field.Show();
  }
  console.SetCursorVisible(false);
  return exit;
}

}  // namespace setup

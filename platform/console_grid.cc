// The console's grid of cells and its conio operations; see console.h.
#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace dos {
namespace {

// Keeps a text screen as a grid of cells, addressed from outside by 1-based column and row and
// stored from 0, row first. Text goes through PutChar, which writes at the cursor in the current
// attribute and moves on through LineFeed and Scroll when the window is full. These share the
// window, the cursor and the pending-wrap flag; the cursor is held in screen coordinates, and
// GotoXY, WhereX and WhereY translate to and from window ones. Save, Restore, At and Set work on
// screen positions and leave window and cursor alone.
const Cell kBlankCell{};

}  // namespace

void Console::Window(int left, int top, int right, int bottom) {
  // As conio: a window that does not fit on the screen is ignored.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
    return;
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  cx_ = left;
  cy_ = top;
  wrap_pending_ = false;
}

void Console::GotoXY(int column, int row) {
  // As conio: a position outside the window is ignored.
  const int x = win_left_ + column - 1;
  const int y = win_top_ + row - 1;
  // In a window from column 10 to 20, column 11 gives x = 20 and is taken; column 12 gives 21 and
  // leaves the cursor where it was.
  if (column < 1 || row < 1 || x > win_right_ || y > win_bottom_) return;
  cx_ = x;
  cy_ = y;
  wrap_pending_ = false;
}

int Console::WhereX() const { return cx_ - win_left_ + 1; }
int Console::WhereY() const { return cy_ - win_top_ + 1; }

void Console::TextColour(int foreground) {
  attr_ = static_cast<uint8_t>((attr_ & 0xF0) | (foreground & 0x0F));
}

void Console::TextBackground(int background) {
  // The background is the high nibble and the foreground stays: attribute 0x1E with background 4
  // becomes 0x4E.
  attr_ = static_cast<uint8_t>((attr_ & 0x0F) | ((background & 0x0F) << 4));
}

void Console::ClampToWindow() {
  cx_ = std::clamp(cx_, win_left_, win_right_);
  cy_ = std::clamp(cy_, win_top_, win_bottom_);
}

void Console::ClearCells(int left, int top, int right, int bottom) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, static_cast<int>(kColumns));
  bottom = std::min(bottom, static_cast<int>(kRows));
  // Blanks take the current attribute, so a clear paints the current background. A range left
  // inverted by the clipping clears nothing.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) cells_[y - 1][x - 1] = Cell{' ', attr_};
}

void Console::ClrScr() {
  ClearCells(win_left_, win_top_, win_right_, win_bottom_);
  cx_ = win_left_;
  cy_ = win_top_;
  wrap_pending_ = false;
}

void Console::ClrEol() {
  ClampToWindow();
  ClearCells(cx_, cy_, win_right_, cy_);
}

void Console::Scroll() {
  // Runs from the top down, so that each row is read before it is overwritten. cells_[y] is the
  // row below y, as the storage counts from 0. A window of one row skips the loop and is just
  // cleared.
  for (int y = win_top_; y < win_bottom_; ++y)
    for (int x = win_left_; x <= win_right_; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
  ClearCells(win_left_, win_bottom_, win_right_, win_bottom_);
}

void Console::LineFeed() {
  wrap_pending_ = false;
  if (cy_ >= win_bottom_) {
    cy_ = win_bottom_;
    Scroll();
  } else {
    ++cy_;
  }
}

void Console::PutChar(uint8_t ch) {
  ClampToWindow();
  switch (ch) {
    case 0:
    case 7:
      return;
    case '\r':
      cx_ = win_left_;
      wrap_pending_ = false;
      return;
    case '\n':
      LineFeed();
      return;
    case 8:
      // With a wrap pending the cursor still stands on the character just written, so dropping the
      // flag is already the step back.
      if (wrap_pending_)
        wrap_pending_ = false;
      else if (cx_ > win_left_)
        --cx_;
      return;
    default:
      break;
  }
  // The wrap waits for the next printable character, so filling the bottom right cell does not
  // scroll yet, and a full row followed by CR LF moves down one row, not two.
  if (wrap_pending_) {
    cx_ = win_left_;
    LineFeed();
  }
  cells_[cy_ - 1][cx_ - 1] = Cell{ch, attr_};
  if (cx_ < win_right_)
    ++cx_;
  else
    wrap_pending_ = true;
}

void Console::PutText(std::string_view text) {
  for (unsigned char c : text) PutChar(c);
}

void Console::SetCursorVisible(bool visible) { cursor_visible_ = visible; }

ScreenRect Console::Save(int left, int top, int right, int bottom) const {
  ScreenRect rect;
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, static_cast<int>(kColumns));
  bottom = std::min(bottom, static_cast<int>(kRows));
  rect.left = left;
  rect.top = top;
  rect.right = right;
  rect.bottom = bottom;
  if (left > right || top > bottom) return rect;
  rect.cells.reserve(static_cast<size_t>((right - left + 1) * (bottom - top + 1)));
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) rect.cells.push_back(cells_[y - 1][x - 1]);
  return rect;
}

void Console::Restore(const ScreenRect& rect) {
  if (rect.left < 1 || rect.top < 1 || rect.right > kColumns || rect.bottom > kRows ||
      rect.left > rect.right || rect.top > rect.bottom)
    return;
  const size_t want =
      static_cast<size_t>((rect.right - rect.left + 1) * (rect.bottom - rect.top + 1));
  // The loop below reads one saved cell for each position without a check of its own, so the count
  // has to agree first.
  if (rect.cells.size() != want) return;
  size_t i = 0;
  for (int y = rect.top; y <= rect.bottom; ++y)
    for (int x = rect.left; x <= rect.right; ++x) cells_[y - 1][x - 1] = rect.cells[i++];
}

const Cell& Console::At(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return kBlankCell;
  return cells_[row - 1][column - 1];
}

void Console::Set(int column, int row, Cell cell) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  cells_[row - 1][column - 1] = cell;
}

std::string Console::RowBytes(int row) const {
  std::string out;
  if (row < 1 || row > kRows) return out;
  for (int x = 0; x < kColumns; ++x) out.push_back(static_cast<char>(cells_[row - 1][x].ch));
  return out;
}

std::string Console::RowUtf8(int row) const { return Cp437ToUtf8(RowBytes(row)); }

std::string Console::PlainText() const {
  std::vector<std::string> rows;
  for (int y = 1; y <= kRows; ++y) {
    std::string bytes = RowBytes(y);
    // Trimmed as CP437 bytes, before the conversion turns 255 into a two-byte sequence.
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0' ||
                              static_cast<unsigned char>(bytes.back()) == 255))
      bytes.pop_back();
    rows.push_back(Cp437ToUtf8(bytes));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& r : rows) {
    out += r;
    out += '\n';
  }
  return out;
}

void Console::DumpPlain(std::FILE* out) const {
  const std::string text = PlainText();
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace dos

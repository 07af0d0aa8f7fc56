// STUB: to be replaced.
#include "platform/console.h"
namespace dos {
Console::Console() {}
Console::~Console() {}
bool Console::AttachTerminal(int) { return false; }
void Console::Window(int, int, int, int) {}
void Console::GotoXY(int, int) {}
int Console::WhereX() const { return 1; }
int Console::WhereY() const { return 1; }
void Console::TextColour(int) {}
void Console::TextBackground(int) {}
void Console::ClrScr() {}
void Console::ClrEol() {}
void Console::PutText(std::string_view) {}
void Console::PutChar(uint8_t) {}
void Console::WriteRaw(std::string_view) {}
void Console::SetCursorVisible(bool) {}
ScreenRect Console::Save(int, int, int, int) const { return {}; }
void Console::Restore(const ScreenRect&) {}
const Cell& Console::At(int, int) const { return cells_[0][0]; }
void Console::Set(int, int, Cell) {}
std::string Console::RowBytes(int) const { return {}; }
std::string Console::RowUtf8(int) const { return {}; }
void Console::Refresh() {}
void Console::Repaint() {}
void Console::BeginChildRegion(int, int) {}
void Console::EndChildRegion() {}
void Console::ReleaseTerminal() {}
void Console::DumpPlain(std::FILE*) const {}
void Console::Scroll() {}
void Console::AnsiSequence(char, const std::string&) {}
uint32_t Cp437ToUnicode(uint8_t ch) { return ch; }
std::string Cp437ToUtf8(std::string_view b) { return std::string(b); }
}  // namespace dos

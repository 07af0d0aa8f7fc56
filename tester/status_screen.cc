// STUB: to be replaced.
#include "tester/status_screen.h"
namespace kestrune {
void PrintAt(RunContext&, int, int, int, int, std::string_view) {}
void RemoteSend(RunContext&, std::string_view) {}
void RemoteOpenAndClear(RunContext&) {}
void RemoteClose(RunContext&) {}
void RemoteGotoXY(RunContext&, int, int) {}
void RemoteSetColour(RunContext&, int, int) {}
int AnsiColourIndex(int c) { return c; }
uint16_t ComBaseAddress(int) { return 0; }
void UartPutByte(RunContext&, uint8_t) {}
std::string AnsiGotoXY(int, int) { return {}; }
std::string AnsiColour(int, int) { return {}; }
bool ReadScreenFile(std::string_view, ScreenFile*) { return false; }
void PaintTitleLine(RunContext&) {}
bool PlainTextCaller(const RunContext& c) { return c.state.RunMode == ModeUploadText || c.state.RunMode == ModeTestText; }
bool RemoteActive(const RunContext& c) { auto m = c.state.RunMode; return m == 1 || m == 2 || m == 4 || m == 5; }
bool UploadRun(const RunContext& c) { auto m = c.state.RunMode; return m >= 1 && m <= 3; }
}  // namespace kestrune

// The status screen, the background screen file and output to the caller.
#ifndef KESTRUNE_TESTER_STATUS_SCREEN_H_
#define KESTRUNE_TESTER_STATUS_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// In RunMode 1 and 4 first sends RemoteGotoXY, RemoteSetColour and the text
// to the caller; then writes the text on the console at column, row.
void PrintAt(RunContext& ctx, int column, int row, int foreground, int background,
             std::string_view text);
void RemoteSend(RunContext& ctx, std::string_view text);
void RemoteOpenAndClear(RunContext& ctx);
void RemoteClose(RunContext& ctx);
void RemoteGotoXY(RunContext& ctx, int column, int row);
void RemoteSetColour(RunContext& ctx, int foreground, int background);
int AnsiColourIndex(int colour);
uint16_t ComBaseAddress(int comNumber);
void UartPutByte(RunContext& ctx, uint8_t byte);
// Builds the two sequences (for tests and callers that collect text).
std::string AnsiGotoXY(int column, int row);
std::string AnsiColour(int foreground, int background);

struct ScreenFile {
  ScreenColours colours;
  std::string text;  // up to its first zero byte
};
// Reads the background screen file; false when it is unreadable or short.
bool ReadScreenFile(std::string_view path, ScreenFile* out);

// The title line on row 3 (and its plain-text form to a text caller).
void PaintTitleLine(RunContext& ctx);

// True in RunMode 2 and 5 (a plain-text caller).
bool PlainTextCaller(const RunContext& ctx);
// True in RunMode 1, 2, 4 and 5 (remote output active).
bool RemoteActive(const RunContext& ctx);
// True in RunMode 1, 2 and 3 (an upload run).
bool UploadRun(const RunContext& ctx);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_STATUS_SCREEN_H_

// The status screen on the local console, the background screen file, and
// the mirror of the status screen sent to the caller.
//
// Every way of reaching the caller ends in the node's COM device: a FOSSIL
// port p is COM p+1, the DOS device is COM port, and a UART base address
// 0x3F8, 0x2F8, 0x3E8, 0x2E8 is COM 1 to 4. RemoteOpenAndClear opens that
// device and keeps its descriptor in the link; RemoteSend opens it on first
// use when no open was made yet (the driver may speak to the caller before
// the first file). Remote output never fails the run: a device that cannot be
// opened leaves the output without effect.
//
// Each text goes to the device in one write, whichever way it is sent (more
// writes only when the device takes part of it): what the caller receives
// is the same byte stream that a byte-by-byte transmission gives, without a
// system call or a line check per byte. PrintAt sends its cursor sequence,
// colour sequence and text as one text.
#include "tester/status_screen.h"

#include <cstdio>

#include "platform/binary_file.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/text.h"

namespace kestrune {

namespace {

constexpr char kEsc = 27;

// The COM number behind a UART base address, or 0.
int ComOfBaseAddress(uint16_t base) {
  for (int n = 1; n <= 4; ++n) {
    if (ComBaseAddress(n) == base) return n;
  }
  return 0;
}

// The COM number the link's way of sending ends in, or 0 for none.
int LinkComNumber(const RemoteLink& link) {
  if (link.device) return link.port;
  if (link.fossil) return link.port + 1;
  return ComOfBaseAddress(link.port);
}

int OpenLinkDevice(RemoteLink& link) {
  if (link.handle.valid()) return link.handle.get();
  int com = LinkComNumber(link);
  if (com < 1) return -1;
  link.handle = dos::OpenComPort(com);
  return link.handle.get();
}

// One write to the line; a line that refuses it is given up for the run.
void LineWrite(RemoteLink& link, int fd, const void* data, size_t n) {
  if (link.dead || fd < 0) return;
  if (!dos::ComWrite(fd, data, n)) link.dead = true;
}

// FOSSIL's transmit with wait: the driver takes the text as fast as the
// line does, so it goes to the device in one write (more only when the
// device takes part of it).
void FossilSend(RemoteLink& link, int fd, std::string_view text) {
  if (fd < 0) return;
  LineWrite(link, fd, text.data(), text.size());
}

// The UART way for a whole text: the line is looked at before the text goes
// out, not around each byte. Without carrier the text is dropped, as each of
// its bytes would be; with wait-for-CTS it waits until Clear To Send.
// During the write the serial layer checks carrier again after a short
// write, and a carrier lost there gives the line up for the run, so that
// all further bytes are dropped.
void UartSend(RunContext& ctx, std::string_view bytes) {
  if (ctx.link.dead || bytes.empty()) return;
  int fd = OpenLinkDevice(ctx.link);
  if (fd < 0) return;
  if (!dos::CarrierDetect(fd)) return;
  if (ctx.link.waitForCts) {
    // Polled; besides CTS the way out is the carrier dropping (the text has
    // nobody to go to), or Clear To Send held off for the stall limit: a
    // caller's modem that never clears must not keep the verdict from the
    // host, so the line is given up for the run.
    for (int waited = 0; !dos::ClearToSend(fd); ++waited) {
      if (!dos::CarrierDetect(fd)) return;
      if (waited >= dos::kComStallMillis) {
        ctx.link.dead = true;
        return;
      }
      dos::Sleep(1);
    }
  }
  LineWrite(ctx.link, fd, bytes.data(), bytes.size());
}

}  // namespace

int AnsiColourIndex(int colour) {
  switch (colour) {
    case 1: return 4;
    case 3: return 6;
    case 4: return 1;
    case 6: return 3;
    default: return colour;
  }
}

uint16_t ComBaseAddress(int comNumber) {
  switch (comNumber) {
    case 1: return 0x3F8;
    case 2: return 0x2F8;
    case 3: return 0x3E8;
    case 4: return 0x2E8;
    default: return 0;
  }
}

std::string AnsiGotoXY(int column, int row) {
  return dos::Printf("%c[%d;%dH", kEsc, row, column);
}

std::string AnsiColour(int foreground, int background) {
  bool bright = foreground > 7;
  if (bright) foreground -= 8;
  return dos::Printf("%c[0;%d%s;%dm", kEsc, 30 + AnsiColourIndex(foreground), bright ? ";1" : "",
                     40 + AnsiColourIndex(background));
}

void UartPutByte(RunContext& ctx, uint8_t byte) {
  const char c = static_cast<char>(byte);
  UartSend(ctx, std::string_view(&c, 1));
}

void RemoteSend(RunContext& ctx, std::string_view text) {
  text = dos::CText(text);
  if (text.empty() || ctx.link.dead) return;
  RemoteLink& link = ctx.link;
  if (link.fossil && link.device) {
    // Both ways at once: the FOSSIL port's device apart from the DOS device.
    const dos::UniqueFd port = dos::OpenComPort(link.port + 1);
    FossilSend(link, port.get(), text);
  } else if (link.fossil) {
    FossilSend(link, OpenLinkDevice(link), text);
  }
  if (link.device) {
    int fd = OpenLinkDevice(link);
    LineWrite(link, fd, text.data(), text.size());
  }
  if (!link.fossil && !link.device) UartSend(ctx, text);
}

void RemoteOpenAndClear(RunContext& ctx) {
  // The descriptor of the previous file's open is not kept twice.
  RemoteClose(ctx);
  OpenLinkDevice(ctx.link);
  RemoteSend(ctx, "\x1b[2J");
}

void RemoteClose(RunContext& ctx) {
  ctx.link.handle.Reset();
}

void RemoteGotoXY(RunContext& ctx, int column, int row) {
  RemoteSend(ctx, AnsiGotoXY(column, row));
}

void RemoteSetColour(RunContext& ctx, int foreground, int background) {
  RemoteSend(ctx, AnsiColour(foreground, background));
}

void PrintAt(RunContext& ctx, int column, int row, int foreground, int background,
             std::string_view text) {
  text = dos::CText(text);
  uint8_t mode = ctx.state.RunMode;
  if (mode == ModeUploadAnsi || mode == ModeTestAnsi) {
    // RemoteGotoXY, RemoteSetColour and the text, sent as one text.
    std::string sent = AnsiGotoXY(column, row);
    sent += AnsiColour(foreground, background);
    sent += text;
    RemoteSend(ctx, sent);
  }
  ctx.screen.GotoXY(column, row);
  ctx.screen.TextColour(foreground);
  ctx.screen.TextBackground(background);
  ctx.screen.PutText(text);
  ctx.screen.Refresh();
}

bool ReadScreenFile(std::string_view path, ScreenFile* out) {
  dos::BinaryFile file;
  if (!file.Open(path, dos::BinaryFile::Mode::Read)) return false;
  long long size = file.Size();
  if (size < 10) return false;
  std::string raw(static_cast<size_t>(size), '\0');
  size_t got = file.Read(raw.data(), raw.size());
  file.Close();
  raw.resize(got);
  if (raw.size() < 10) return false;

  // The header is taken as the ten bytes it is: a length whose low byte is
  // 26, or a CR before a byte 10, must not end or shorten the file.
  auto word = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(raw[at]) |
                                 (static_cast<uint8_t>(raw[at + 1]) << 8));
  };
  // A colour is one of the PC's sixteen: a word beyond them (a corrupt or
  // hostile file, -270 or 240) is taken modulo 16 as the unsigned word it
  // is, so that neither the console nor the caller's colour sequence is
  // ever given one out of range.
  auto colour = [&](size_t at) { return static_cast<int16_t>(word(at) % 16); };
  ScreenFile screen;
  screen.colours.Background = colour(0);
  screen.colours.LabelColour = colour(2);
  screen.colours.ValueColour = colour(4);
  screen.colours.ResultColour = colour(6);
  size_t length = word(8);

  // The screen text as DOS text: CR LF is one LF, Ctrl-Z ends the file.
  std::string text;
  text.reserve(raw.size() - 10);
  for (size_t i = 10; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == 26) break;
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(c);
  }
  if (text.size() < length) return false;
  text.resize(length);
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  screen.text = std::move(text);
  *out = std::move(screen);
  return true;
}

void PaintTitleLine(RunContext& ctx) {
  std::string_view title = kProgramTitle;
  int half = static_cast<int>(title.size()) / 2;
  const ScreenColours& c = ctx.colours;
  PrintAt(ctx, 40 - half, 3, c.LabelColour, c.Background, title);
  PrintAt(ctx, 38 - half, 3, c.ValueColour, c.Background, "\xF9");
  PrintAt(ctx, 42 + half, 3, c.ValueColour, c.Background, "\xF9");
  if (PlainTextCaller(ctx)) {
    std::string line = "\r\n";
    line += title;
    line += "\r\n\n";
    RemoteSend(ctx, line);
  }
}

bool PlainTextCaller(const RunContext& ctx) {
  return ctx.state.RunMode == ModeUploadText || ctx.state.RunMode == ModeTestText;
}

bool RemoteActive(const RunContext& ctx) {
  uint8_t m = ctx.state.RunMode;
  return m == ModeUploadAnsi || m == ModeUploadText || m == ModeTestAnsi || m == ModeTestText;
}

bool UploadRun(const RunContext& ctx) {
  uint8_t m = ctx.state.RunMode;
  return m >= ModeUploadAnsi && m <= ModeUploadQuiet;
}

}  // namespace kestrune

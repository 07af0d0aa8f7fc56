/*
 * Runs the status screen code against pseudo-terminals and checks the exact bytes a caller would
 * receive. The fixture names four terminals in KESTRUNE_COM1 to KESTRUNE_COM4, the code under test
 * opens them by COM number, and a test reads the other side. Each read drains the line, so an
 * expectation covers only what was sent since the previous read on that port. Tests of colour
 * sequences, run modes and the screen file need no device and run without the fixture.
 */
#include "tester/status_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// A pseudo-terminal standing in for a COM port: the tester writes to the
// slave side, the test reads what the caller would receive on the master.
class Pty {
 public:
  Pty() {
    char name[256] = {};
    // A constructor cannot return a failure, and without a terminal no later check would mean
    // anything, so the run ends here.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
    path_ = name;
    // Raw output: the bytes arrive as sent (no LF to CR LF).
    termios t;
    // cfmakeraw edits existing settings, so they are read first. The settings belong to the
    // terminal, not to this descriptor, and so also hold for the one the tester opens by path.
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  const std::string& path() const { return path_; }

  // Everything the tester sent so far: a marker is written behind it on the
  // same device, and the master is read up to the marker.
  std::string Received() {
    static const std::string kMarker = "\x02<end of test output>\x03";
    // A short write counts as a failure too: with half a marker the loop below could only end by
    // its timeout.
    if (write(slave_, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size()))
      return "<marker not written>";
    std::string got;
    // The size is tested first because the unsigned subtraction would wrap on a shorter string.
    // Comparing the tail of everything collected finds the marker even when two reads split it.
    while (got.size() < kMarker.size() ||
           got.compare(got.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
      pollfd p{master_, POLLIN, 0};
      // The ten seconds apply to each wait, not to the whole read. On a timeout the text so far is
      // returned with a suffix, so the failed comparison shows what did arrive.
      if (poll(&p, 1, 10000) <= 0) return got + "<no marker>";
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return got + "<read failed>";
      got.append(buffer, static_cast<size_t>(n));
    }
    // An idle line leaves an empty string here, which is how tests prove that nothing was sent.
    got.resize(got.size() - kMarker.size());
    return got;
  }

 private:
  // The slave side stays open for the object's whole life. If the tester's descriptor were the
  // only one, closing it would hang up the terminal and reads on the master could fail.
  int master_ = -1, slave_ = -1;
  std::string path_;
};

// Four pseudo-terminals as COM1 to COM4.
class StatusScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 4; ++n) {
      // Held by pointer because a copied Pty would close the same two descriptors twice; growth of
      // the vector moves only the pointers.
      ports_.emplace_back(std::make_unique<Pty>());
      std::string name = "KESTRUNE_COM" + std::to_string(n);
      env_.emplace_back(std::make_unique<ScopedEnv>(name.c_str(), ports_.back()->path().c_str()));
    }
    ctx_.state.RunMode = ModeUploadAnsi;
    // The port is read as a UART address only while both the fossil and device flags are off.
    ctx_.link.port = 0x3F8;  // the UART of COM1
  }
  void TearDown() override { RemoteClose(ctx_); }
  Pty& Com(int n) { return *ports_[n - 1]; }

  // Members are destroyed in reverse order: the context first, then the environment settings, then
  // the terminals they name.
  std::vector<std::unique_ptr<Pty>> ports_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  RunContext ctx_;
};

// A foreground above 7 loses 8 and gains ";1", then its index is mapped: 14 becomes 6, then 3,
// giving "33;1". A background is only mapped, so 9 stays 9 and gives 49.
TEST(AnsiSequences, ColourAndCursorTable) {
  struct Case {
    int f, b;
    const char* sequence;
  } cases[] = {
      {12, 0, "\x1b[0;31;1;40m"},  // bright red
      {4, 0, "\x1b[0;31;40m"},     // red
      {14, 1, "\x1b[0;33;1;44m"},  // yellow on blue
      {7, 0, "\x1b[0;37;40m"},     // light grey on black
      {1, 3, "\x1b[0;34;46m"},     // blue on cyan
      {9, 6, "\x1b[0;34;1;43m"},   // light blue on brown
      {15, 9, "\x1b[0;37;1;49m"},  // the background is not reduced
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiColour(c.f, c.b), c.sequence) << c.f << " on " << c.b;
  // The arguments are column then row, but the sequence carries the row first.
  EXPECT_EQ(AnsiGotoXY(10, 21), "\x1b[21;10H");
  EXPECT_EQ(AnsiGotoXY(1, 3), "\x1b[3;1H");

  const int index[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(AnsiColourIndex(c), index[c]) << c;
  const uint16_t base[6] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(ComBaseAddress(n), base[n]) << n;
}

TEST_F(StatusScreenTest, PrintAtMirrorsToAnAnsiCaller) {
  PrintAt(ctx_, 10, 21, 14, 1, "Hello");
  EXPECT_EQ(Com(1).Received(), "\x1b[21;10H\x1b[0;33;1;44mHello");
  // RowBytes counts from 0 and columns from 1, so column 10 is offset 9.
  EXPECT_EQ(ctx_.screen.RowBytes(21).substr(9, 5), "Hello");
  // The attribute holds the background in the high four bits and the foreground in the low four: 1
  // and 14 give 0x1E.
  EXPECT_EQ(ctx_.screen.At(10, 21).attr, 0x1E);

  ctx_.state.RunMode = ModeTestAnsi;
  PrintAt(ctx_, 70, 8, 12, 0, " FAILED");
  EXPECT_EQ(Com(1).Received(), "\x1b[8;70H\x1b[0;31;1;40m FAILED");
}

TEST_F(StatusScreenTest, PlainTextCallersGetNoScreenButAClearScreen) {
  for (RunModeValue mode : {ModeUploadText, ModeTestText}) {
    SCOPED_TRACE(int(mode));
    ctx_.state.RunMode = mode;
    RemoteOpenAndClear(ctx_);
    PrintAt(ctx_, 5, 8, 15, 1, "Verify ZIP type: ");
    // The clear arrives because RemoteOpenAndClear does not look at RunMode; PrintAt does, and
    // writes only to the console here.
    EXPECT_EQ(Com(1).Received(), "\x1b[2J");
    EXPECT_EQ(ctx_.screen.RowBytes(8).substr(4, 17), "Verify ZIP type: ");
  }
  for (RunModeValue mode : {ModeLocal, ModeUploadQuiet, ModeTestQuiet}) {
    ctx_.state.RunMode = mode;
    PrintAt(ctx_, 5, 8, 15, 1, "quiet");
  }
  EXPECT_EQ(Com(1).Received(), "");
}

TEST_F(StatusScreenTest, EveryWayOfSendingEndsInItsComDevice) {
  struct Case {
    const char* what;
    uint16_t port;
    bool fossil, device;
    int com;  // 0: none
  } cases[] = {
      {"device flag with port 2 opens COM2", 2, false, true, 2},
      {"device flag with port 4", 4, false, true, 4},
      {"FOSSIL port 0 is COM1", 0, true, false, 1},
      {"FOSSIL port 1 is COM2", 1, true, false, 2},
      {"UART 0x3F8 is COM1", 0x3F8, false, false, 1},
      {"UART 0x2F8 is COM2", 0x2F8, false, false, 2},
      {"UART 0x3E8 is COM3", 0x3E8, false, false, 3},
      {"UART 0x2E8 is COM4", 0x2E8, false, false, 4},
      {"UART at an unknown address", 0x1234, false, false, 0},
      {"local: port 0 without FOSSIL", 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteLink link;
    link.port = c.port;
    link.fossil = c.fossil;
    link.device = c.device;
    // Replacing the whole link also resets its dead flag, so a line given up in one row cannot
    // silence the next.
    ctx_.link = std::move(link);
    RemoteOpenAndClear(ctx_);
    RemoteSend(ctx_, "abc");
    RemoteClose(ctx_);
    EXPECT_FALSE(ctx_.link.handle.valid());
    // All four ports are read, so text sent to a wrong one shows up. A com of 0 matches no n, and
    // every port must then be silent.
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(Com(n).Received(), n == c.com ? "\x1b[2Jabc" : "") << "COM" << n;
  }
}

// The device flag takes precedence for the kept descriptor, so port 1 holds COM1 open. The FOSSIL
// way opens port + 1, COM2, anew for each send and closes it afterwards.
TEST_F(StatusScreenTest, BothFlagsSendBothWays) {
  ctx_.link.port = 1;
  ctx_.link.fossil = true;
  ctx_.link.device = true;
  RemoteOpenAndClear(ctx_);
  RemoteSend(ctx_, "xy");
  EXPECT_EQ(Com(1).Received(), "\x1b[2Jxy");  // the DOS device COM1
  EXPECT_EQ(Com(2).Received(), "\x1b[2Jxy");  // FOSSIL port 1
}

TEST_F(StatusScreenTest, TheDriverMaySpeakBeforeTheFirstOpen) {
  ctx_.link.port = 0x2F8;
  RemoteSend(ctx_, "\n\nKestrune has been incorrectly installed by the sysop.");
  EXPECT_EQ(Com(2).Received(), "\n\nKestrune has been incorrectly installed by the sysop.");
  // Reopening per file keeps one descriptor.
  RemoteOpenAndClear(ctx_);
  int first = ctx_.link.handle.get();
  RemoteOpenAndClear(ctx_);
  // POSIX hands out the lowest free descriptor, so the same number comes back only if the previous
  // one was closed before the new open.
  EXPECT_EQ(ctx_.link.handle.get(), first);
  EXPECT_EQ(Com(2).Received(), "\x1b[2J\x1b[2J");
}

TEST_F(StatusScreenTest, WaitingForClearToSendOnADeviceWithoutModemStatus) {
  // A pseudo-terminal has no modem lines: carrier present, clear to send.
  ctx_.link.waitForCts = true;
  // If Clear To Send were reported off here, the polling loop would run to the stall limit, mark
  // the link dead and drop the text.
  RemoteSend(ctx_, "cts");
  EXPECT_EQ(Com(1).Received(), "cts");
  UartPutByte(ctx_, 'z');
  EXPECT_EQ(Com(1).Received(), "z");
}

TEST_F(StatusScreenTest, AFileWithoutModemStatusCountsAsCarrier) {
  ScratchDir dir;
  WriteFile(dir / "port", "");
  // Replaces the fixture's COM1 with an ordinary file, so the output can be read back from disk.
  ScopedEnv com("KESTRUNE_COM1", (dir / "port").c_str());
  ctx_.link.waitForCts = true;
  RemoteOpenAndClear(ctx_);
  RemoteSend(ctx_, "carrier");
  RemoteClose(ctx_);
  EXPECT_EQ(ReadFile(dir / "port"), "\x1b[2Jcarrier");
}

TEST_F(StatusScreenTest, ADeviceThatCannotBeOpenedLeavesOutputWithoutEffect) {
  ScratchDir dir;
  ScopedEnv com("KESTRUNE_COM1", (dir / "no/such/device").c_str());
  for (bool device : {false, true}) {
    ctx_.link.device = device;
    // The port changes meaning with the flag: COM number 1 for the device way, base address 0x3F8
    // for the UART way.
    ctx_.link.port = device ? 1 : 0x3F8;
    RemoteOpenAndClear(ctx_);
    PrintAt(ctx_, 1, 1, 7, 0, "nobody hears this");
    RemoteSend(ctx_, "nor this");
    RemoteClose(ctx_);
    EXPECT_FALSE(ctx_.link.handle.valid());
  }
  // The console half of PrintAt does not depend on the line, so the text must still be there.
  EXPECT_EQ(ctx_.screen.RowBytes(1).substr(0, 17), "nobody hears this");
  EXPECT_EQ(Com(1).Received(), "");
}

TEST_F(StatusScreenTest, TitleLine) {
  ctx_.colours.Background = 1;
  ctx_.colours.LabelColour = 15;
  ctx_.colours.ValueColour = 14;
  PaintTitleLine(ctx_);
  std::string row = ctx_.screen.RowBytes(3);
  // The 13 characters fill columns 34 to 46. With half = 6 the dots land on 38 - 6 = 32 and 42 + 6
  // = 48, one blank column away on either side.
  EXPECT_EQ(row.substr(33, 13), "Kestrune 3.10");  // column 34 = 40 - 13/2
  EXPECT_EQ(static_cast<unsigned char>(row[31]), 249);  // column 32
  EXPECT_EQ(static_cast<unsigned char>(row[47]), 249);  // column 48
  EXPECT_EQ(ctx_.screen.At(34, 3).attr, 0x1F);
  EXPECT_EQ(ctx_.screen.At(32, 3).attr, 0x1E);
  EXPECT_EQ(ctx_.screen.At(48, 3).attr, 0x1E);
  std::string sent = Com(1).Received();
  EXPECT_NE(sent.find("\x1b[3;34H\x1b[0;37;1;44mKestrune 3.10"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[3;32H\x1b[0;33;1;44m\xF9"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[3;48H\x1b[0;33;1;44m\xF9"), std::string::npos);

  ctx_.state.RunMode = ModeUploadText;
  PaintTitleLine(ctx_);
  // PrintAt sends nothing to a text caller, so only the separate plain line arrives; its bare last
  // LF shows that the terminal is raw.
  EXPECT_EQ(Com(1).Received(), "\r\nKestrune 3.10\r\n\n");
  ctx_.state.RunMode = ModeUploadQuiet;
  PaintTitleLine(ctx_);
  EXPECT_EQ(Com(1).Received(), "");
}

// The arrays are indexed by RunMode. Mode 3 is the case that separates the groups: an upload run
// without remote output.
TEST(RunModes, Groups) {
  RunContext ctx;
  const bool plain[7] = {false, false, true, false, false, true, false};
  const bool remote[7] = {false, true, true, false, true, true, false};
  const bool upload[7] = {false, true, true, true, false, false, false};
  for (uint8_t m = 0; m < 7; ++m) {
    ctx.state.RunMode = static_cast<RunModeValue>(m);
    EXPECT_EQ(PlainTextCaller(ctx), plain[m]) << int(m);
    EXPECT_EQ(RemoteActive(ctx), remote[m]) << int(m);
    EXPECT_EQ(UploadRun(ctx), upload[m]) << int(m);
  }
}

// Builds four colour words, 1, 15, 14 and 10, and the length n, each low byte first. n is passed
// apart from the text so that the two can disagree; 0x0A0D puts the bytes CR LF into the header.
std::string ScreenFileBytes(int n, const std::string& text) {
  std::string b = {1, 0, 15, 0, 14, 0, 10, 0, static_cast<char>(n & 0xFF),
                   static_cast<char>(n >> 8)};
  return b + text;
}

TEST(ReadScreenFile, Table) {
  // The length counts text after CR LF has become LF: "AB\r\nCD" is six bytes but five characters,
  // so 5 passes and 6 fails. The cut at a zero byte comes after that check, so "AB\0CD" passes
  // with 5 and yields "AB". The literals are split after \x1a because C and D would otherwise be
  // read as hex digits.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::string text;
  } cases[] = {
      {"plain", ScreenFileBytes(5, "ABCDE"), true, "ABCDE"},
      {"more text than the length", ScreenFileBytes(3, "ABCDEF"), true, "ABC"},
      {"length larger than the text", ScreenFileBytes(10, "ABC"), false, ""},
      {"CR LF counted as one", ScreenFileBytes(5, "AB\r\nCD"), true, "AB\nCD"},
      {"CR LF not counted twice", ScreenFileBytes(6, "AB\r\nCD"), false, ""},
      {"a lone CR stays", ScreenFileBytes(3, "A\rB"), true, "A\rB"},
      {"shown up to a zero byte", ScreenFileBytes(5, std::string("AB\0CD", 5)), true, "AB"},
      {"Ctrl-Z ends the file", ScreenFileBytes(4, "AB\x1a" "CD"), false, ""},
      {"text before Ctrl-Z", ScreenFileBytes(2, "AB\x1a" "CD"), true, "AB"},
      {"a length whose low byte is 26", ScreenFileBytes(26, std::string(26, 'x')), true,
       std::string(26, 'x')},
      {"a length of CR LF bytes (2573)", ScreenFileBytes(0x0A0D, std::string(2573, 'y')), true,
       std::string(2573, 'y')},
      {"ANSI text kept as it is", ScreenFileBytes(8, "\x1b[1;44m "), true, "\x1b[1;44m "},
      {"header only, length 0", ScreenFileBytes(0, ""), true, ""},
      {"fewer than ten header bytes", std::string("\x01\x00\x0f\x00\x0e", 5), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "KESTRUNE.SCR", c.bytes);
    ScreenFile screen;
    ASSERT_EQ(ReadScreenFile(dir / "KESTRUNE.SCR", &screen), c.ok);
    // On failure ReadScreenFile leaves its output untouched, so there is nothing to compare.
    if (!c.ok) continue;
    EXPECT_EQ(screen.text, c.text);
    EXPECT_EQ(screen.colours.Background, 1);
    EXPECT_EQ(screen.colours.LabelColour, 15);
    EXPECT_EQ(screen.colours.ValueColour, 14);
    EXPECT_EQ(screen.colours.ResultColour, 10);
  }
  ScratchDir dir;
  ScreenFile screen;
  EXPECT_FALSE(ReadScreenFile(dir / "MISSING.SCR", &screen));
}

// The colours of the header are PC colours whatever the words hold: each
// is taken modulo 16 as an unsigned word, so that a corrupt file
// (-270 and 240) gives neither the console nor the caller's colour
// sequence a colour out of range, nor a negative one.
TEST(ReadScreenFile, ColoursAreTakenModulo16) {
  // 0xFEF2 is 65266 unsigned, and modulo 16 that is 2; taken as the signed -270 it would give -14.
  // In the second row background 15 gives 40 + 15 = 55, as AnsiColour does not reduce backgrounds.
  struct Case {
    uint16_t words[4];  // Background, LabelColour, ValueColour, ResultColour
    int16_t colours[4];
    const char* sequence;  // AnsiColour(LabelColour, Background)
  } cases[] = {
      {{0xFEF2 /* -270 */, 240, 14, 10}, {2, 0, 14, 10}, "\x1b[0;30;42m"},
      {{0xFFFF, 0x8000, 16, 31}, {15, 0, 0, 15}, "\x1b[0;30;55m"},
      {{1, 0xFFF7 /* -9 */, 0xFFF0, 7}, {1, 7, 0, 7}, "\x1b[0;37;44m"},
      {{17, 0x7FFF, 15, 15}, {1, 15, 15, 15}, "\x1b[0;37;1;44m"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (uint16_t w : c.words) {
      bytes += static_cast<char>(w & 0xFF);
      bytes += static_cast<char>(w >> 8);
    }
    // Length 2, then the text. The explicit size of 4 is needed because the literal contains a
    // zero byte that would end it early.
    bytes += std::string("\x02\x00OK", 4);
    SCOPED_TRACE(c.words[0]);
    ScratchDir dir;
    WriteFile(dir / "KESTRUNE.SCR", bytes);
    ScreenFile screen;
    ASSERT_TRUE(ReadScreenFile(dir / "KESTRUNE.SCR", &screen));
    EXPECT_EQ(screen.text, "OK");
    const ScreenColours& got = screen.colours;
    EXPECT_EQ(got.Background, c.colours[0]);
    EXPECT_EQ(got.LabelColour, c.colours[1]);
    EXPECT_EQ(got.ValueColour, c.colours[2]);
    EXPECT_EQ(got.ResultColour, c.colours[3]);
    EXPECT_EQ(AnsiColour(got.LabelColour, got.Background), c.sequence);
  }
}

}  // namespace
}  // namespace kestrune

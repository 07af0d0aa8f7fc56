// Key decoding and the keyboard on pipes and pseudo-terminals.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dos::KeyDecoder;
using dos::Keyboard;

std::vector<int> Decode(std::string_view bytes, bool flush = true) {
  KeyDecoder d;
  d.Feed(bytes);
  if (flush) d.Flush();
  std::vector<int> keys;
  while (d.HasKey()) keys.push_back(d.Next());
  return keys;
}

std::vector<int> Ext(int scan) { return {0, scan}; }

TEST(KeyDecoder, TerminalSequencesBecomeDosKeys) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      // Arrows, normal and application mode.
      {"\x1b[A", Ext(72)}, {"\x1b[B", Ext(80)}, {"\x1b[C", Ext(77)}, {"\x1b[D", Ext(75)},
      {"\x1bOA", Ext(72)}, {"\x1bOB", Ext(80)}, {"\x1bOC", Ext(77)}, {"\x1bOD", Ext(75)},
      {"\x1b[1;5A", Ext(72)},
      // Editing keys.
      {"\x1b[5~", Ext(73)}, {"\x1b[6~", Ext(81)}, {"\x1b[2~", Ext(82)}, {"\x1b[3~", Ext(83)},
      {"\x1b[4~", Ext(79)}, {"\x1b[F", Ext(79)}, {"\x1bOF", Ext(79)}, {"\x1b[8~", Ext(79)},
      {"\x1b[1~", Ext(71)}, {"\x1b[H", Ext(71)}, {"\x1bOH", Ext(71)}, {"\x1b[7~", Ext(71)},
      // Function keys: xterm, linux console, VT220 style.
      {"\x1bOP", Ext(59)}, {"\x1b[[A", Ext(59)}, {"\x1b[11~", Ext(59)},
      {"\x1bOQ", Ext(60)}, {"\x1b[[B", Ext(60)}, {"\x1b[12~", Ext(60)},
      {"\x1b[Z", Ext(15)},
      // Alt keys as ESC and a letter, and as 8-bit meta.
      {"\x1bw", Ext(17)}, {"\x1bW", Ext(17)}, {"\x1bi", Ext(23)}, {"\x1bI", Ext(23)},
      {"\x1b" "d", Ext(32)}, {"\x1b" "D", Ext(32)},
      {"\xf7", Ext(17)}, {"\xe9", Ext(23)}, {"\xe4", Ext(32)}, {"\xc4", Ext(32)},
      // Plain keys.
      {"\r", {13}}, {"\n", {13}}, {"\r\n", {13}}, {"\n\n", {13, 13}}, {"\x7f", {8}},
      {"\b", {8}}, {"\t", {9}}, {"aZ9 ~", {'a', 'Z', '9', ' ', '~'}}, {"\x1b", {27}},
      {"\x1b\x1b", {27, 27}}, {"\x1bx", {27, 'x'}}, {std::string("a\0b", 3), {'a', 'b'}},
      // UTF-8 characters become CP437 bytes; those CP437 lacks are dropped.
      {"\xc3\xbc", {0x81}}, {"\xe2\x94\x80", {0xC4}}, {"\xe2\x82\xac", {}},
      // Unknown sequences are dropped, what follows still counts.
      {"\x1b[99~x", {'x'}}, {"\x1b[200~y", {'y'}}, {"\x1b[?1;2cz", {'z'}},
      {"\x1b[A\x1b[B", {0, 72, 0, 80}},
  };
  for (const Case& k : cases) EXPECT_EQ(Decode(k.bytes), k.keys) << ::testing::PrintToString(k.bytes);
}

TEST(KeyDecoder, NulBytesAreDropped) {
  EXPECT_EQ(Decode(std::string("\0x\0", 3)), std::vector<int>{'x'});
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirEnd) {
  const std::string all = "\x1b[5~\x1bOP\x1b[[B\xc3\xbc\x1bw\x1b[11~";
  const std::vector<int> want = {0, 73, 0, 59, 0, 60, 0x81, 0, 17, 0, 59};
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    KeyDecoder d;
    d.Feed(all.substr(0, cut));
    d.Feed(all.substr(cut));
    std::vector<int> got;
    while (d.HasKey()) got.push_back(d.Next());
    EXPECT_EQ(got, want) << cut;
    EXPECT_FALSE(d.Pending());
  }
}

TEST(KeyDecoder, ALoneEscapeWaitsForFlush) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.Pending());
  d.Flush();
  EXPECT_EQ(d.Next(), 27);
  EXPECT_EQ(d.Next(), -1);
  // An unfinished sequence flushed is the keys as typed.
  EXPECT_EQ(Decode("\x1b["), (std::vector<int>{27, '['}));
  EXPECT_EQ(Decode("\x1bO"), (std::vector<int>{27, 'O'}));
  EXPECT_EQ(Decode("\xc3"), (std::vector<int>{0xC3}));
}

TEST(KeyDecoder, GarbageNeverCrashes) {
  KeyDecoder d;
  uint32_t seed = 99;
  std::string noise;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245 + 12345;
    noise.push_back(static_cast<char>((seed >> 16) % 3 == 0 ? 27 : (seed >> 8)));
  }
  for (size_t at = 0; at < noise.size(); at += 7) d.Feed(noise.substr(at, 7));
  d.Flush();
  size_t count = 0;
  while (d.HasKey()) {
    const int k = d.Next();
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 255);
    ++count;
  }
  EXPECT_GT(count, 0u);
  EXPECT_FALSE(d.Pending());
}

// --- The keyboard on a pipe --------------------------------------------------

TEST(Keyboard, ReadsAPipeAndEndsWithMinusOne) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string keys = "ab\x1b[6~\r\x1b";
  ASSERT_EQ(write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(p[1]);
  Keyboard kb;
  ASSERT_TRUE(kb.Open(p[0]));
  EXPECT_FALSE(kb.IsRaw());
  EXPECT_TRUE(kb.KeyPressed());
  std::vector<int> got;
  for (int k; (k = kb.ReadKey()) != -1;) got.push_back(k);
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', 0, 81, 13, 27}));
  EXPECT_EQ(kb.ReadKey(), -1);
  EXPECT_FALSE(kb.KeyPressed());
  kb.Close();
  close(p[0]);
}

TEST(Keyboard, ALoneEscapeOnAQuietInputIsEsc) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "\x1b", 1), 1);
  Keyboard kb;
  ASSERT_TRUE(kb.Open(p[0]));
  EXPECT_EQ(kb.ReadKey(), 27);  // the writer is still open: only quiet tells
  // Drain keeps a piped script intact.
  ASSERT_EQ(write(p[1], "q", 1), 1);
  kb.Drain();
  EXPECT_EQ(kb.ReadKey(), 'q');
  close(p[1]);
  EXPECT_EQ(kb.ReadKey(), -1);
  close(p[0]);
}

TEST(Keyboard, ClosedOrInvalidInputGivesMinusOne) {
  Keyboard kb;
  EXPECT_EQ(kb.ReadKey(), -1);
  EXPECT_FALSE(kb.Open(-1));
  EXPECT_FALSE(kb.Open(987));
  EXPECT_EQ(kb.ReadKey(), -1);
}

// --- Raw mode on a pseudo-terminal -------------------------------------------

struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  termios Mode() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  }
};

bool IsCooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

TEST(KeyboardPty, RawWhileOpenRestoredOnClose) {
  Pty pty;
  ASSERT_TRUE(IsCooked(pty.Mode()));
  {
    Keyboard kb;
    ASSERT_TRUE(kb.Open(pty.slave));
    EXPECT_TRUE(kb.IsRaw());
    const termios raw = pty.Mode();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    // Keys typed on the terminal arrive one by one, decoded.
    ASSERT_EQ(write(pty.master, "x\x1b[3~\r\x1a", 7), 7);
    EXPECT_EQ(kb.ReadKey(), 'x');
    EXPECT_EQ(kb.ReadKey(), 0);
    EXPECT_EQ(kb.ReadKey(), 83);
    EXPECT_EQ(kb.ReadKey(), 13);
    EXPECT_EQ(kb.ReadKey(), 26);  // Ctrl-Z is a key, not a suspend
    kb.Close();
    EXPECT_TRUE(IsCooked(pty.Mode()));
    // Open again (SETUP does this after a child program) and leave by the
    // destructor.
    ASSERT_TRUE(kb.Open(pty.slave));
    EXPECT_FALSE(pty.Mode().c_lflag & ICANON);
  }
  EXPECT_TRUE(IsCooked(pty.Mode()));
}

// A child process opens the keyboard on the pty and then ends in the way
// given; the parent checks the terminal's mode afterwards.
void EndsWith(const Pty& pty, int how) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const struct rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave a core file
    Keyboard* kb = new Keyboard;  // never destroyed: only the handlers restore
    if (!kb->Open(pty.slave) || !kb->IsRaw()) _exit(3);
    if (how == 0) std::exit(0);
    raise(how);
    _exit(4);  // the signal must end the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (how == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == how) << status;
  }
  EXPECT_TRUE(IsCooked(pty.Mode())) << "terminal left raw after " << how;
}

TEST(KeyboardPty, ModeIsRestoredAtExitAndOnSignals) {
  for (int how : {0, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    Pty pty;
    EndsWith(pty, how);
  }
}

}  // namespace

// The keyboard: raw terminal mode and the decoding of VT key sequences.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cp437.h"

namespace dos {

namespace {

constexpr int kEsc = 27;

// Scan codes.
constexpr int kShiftTab = 15, kAltW = 17, kAltI = 23, kAltD = 32;
constexpr int kF1 = 59, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
constexpr int kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;

int AltScan(unsigned char c) {
  switch (c) {
    case 'w': case 'W': return kAltW;
    case 'i': case 'I': return kAltI;
    case 'd': case 'D': return kAltD;
    default: return 0;
  }
}

// The key of a CSI or SS3 final byte without parameters.
int FinalScan(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'Z': return kShiftTab;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

// The key of ESC [ n ~.
int TildeScan(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);  // F1..F5
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (n - 17);  // F6..F10
    default: return 0;
  }
}

// Length of a UTF-8 sequence from its lead byte (0: not a lead byte).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// KeyDecoder

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes.data(), bytes.size());
  Decode(false);
}

void KeyDecoder::Flush() { Decode(true); }

int KeyDecoder::Next() {
  if (keys_.empty()) return -1;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Extended(int scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

// Each reader below takes the sequence at pending_[i], queues its keys and
// returns how many bytes it used; 0 when the sequence is incomplete and
// more input may complete it (never when `final`).

// An incomplete sequence: wait for more, or at the end take its ESC as typed.
size_t KeyDecoder::Incomplete(bool final) {
  if (!final) return 0;
  keys_.push_back(kEsc);
  return 1;
}

// ESC and what follows it: CSI, SS3, an Alt letter, or ESC as typed.
size_t KeyDecoder::DecodeEscape(size_t i, bool final) {
  if (i + 1 >= pending_.size()) return Incomplete(final);  // a sequence may follow
  const unsigned char d = static_cast<unsigned char>(pending_[i + 1]);
  if (d == '[') return DecodeCsi(i, final);
  if (d == 'O') return DecodeSs3(i, final);
  if (int scan = AltScan(d)) {
    Extended(scan);
    return 2;
  }
  // ESC then some other key: both as typed.
  keys_.push_back(kEsc);
  return 1;
}

// ESC [ [ A..E: the linux console's F1..F5.
size_t KeyDecoder::DecodeLinuxFunction(size_t i, bool final) {
  if (i + 3 >= pending_.size()) return Incomplete(final);  // incomplete: taken as typed
  const char e = pending_[i + 3];
  if (e >= 'A' && e <= 'E') Extended(kF1 + (e - 'A'));
  return 4;
}

// ESC [ parameters final.
size_t KeyDecoder::DecodeCsi(size_t i, bool final) {
  const size_t n = pending_.size();
  if (i + 2 < n && pending_[i + 2] == '[') return DecodeLinuxFunction(i, final);
  size_t j = i + 2;
  while (j < n && static_cast<unsigned char>(pending_[j]) >= 0x20 &&
         static_cast<unsigned char>(pending_[j]) <= 0x3F && j - i < 32)
    ++j;
  if (j >= n) return Incomplete(final);
  const unsigned char fin = static_cast<unsigned char>(pending_[j]);
  if (fin < 0x40 || fin > 0x7E) {
    // Not a sequence after all: ESC as typed, the rest as keys.
    keys_.push_back(kEsc);
    return 1;
  }
  // The first parameter (a modifier after ';' is not told apart).
  int p1 = 0;
  bool privateMarker = false;
  for (size_t k = i + 2; k < j && pending_[k] != ';'; ++k) {
    const char ch = pending_[k];
    if (ch >= '0' && ch <= '9')
      p1 = p1 < 1000 ? p1 * 10 + (ch - '0') : p1;
    else
      privateMarker = true;
  }
  int scan = 0;
  if (!privateMarker) scan = fin == '~' ? TildeScan(p1) : FinalScan(static_cast<char>(fin));
  if (scan) Extended(scan);  // unknown sequences are dropped
  return j + 1 - i;
}

// ESC O modifiers final.
size_t KeyDecoder::DecodeSs3(size_t i, bool final) {
  const size_t n = pending_.size();
  if (i + 2 >= n) return Incomplete(final);
  size_t j = i + 2;
  while (j < n && pending_[j] >= '0' && pending_[j] <= '9' && j - i < 8) ++j;  // modifiers
  if (j >= n) return Incomplete(final);
  const char fin = pending_[j];
  if (fin == 'M') {
    keys_.push_back(13);  // keypad Enter
  } else if (int scan = FinalScan(fin)) {
    Extended(scan);
  }
  return j + 1 - i;
}

// A byte of 0x80 and above: a UTF-8 character, or a letter with 8-bit meta.
size_t KeyDecoder::DecodeHighByte(size_t i, bool final) {
  const size_t n = pending_.size();
  const unsigned char c = static_cast<unsigned char>(pending_[i]);
  const size_t len = Utf8Length(c);
  bool utf8 = len > 0;
  size_t have = 1;
  while (utf8 && have < len && i + have < n) {
    const unsigned char f = static_cast<unsigned char>(pending_[i + have]);
    if ((f & 0xC0) != 0x80) utf8 = false;
    ++have;
  }
  if (utf8 && have < len) {
    if (!final) return 0;  // wait for the rest of the character
    utf8 = false;
  }
  if (utf8) {
    uint32_t cp = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(pending_[i + k]) & 0x3F);
    if (int b = UnicodeToCp437(cp)) keys_.push_back(b);
    return len;
  }
  // 8-bit meta: the letter with the high bit set.
  if (int scan = AltScan(c & 0x7F))
    Extended(scan);
  else
    keys_.push_back(c);
  return 1;
}

// A plain byte below 0x80 other than ESC: Enter, Backspace and the rest.
void KeyDecoder::DecodePlain(unsigned char c, bool lfAfterCr) {
  switch (c) {
    case 0:
      break;  // would look like the start of an extended key
    case '\r':
      keys_.push_back(13);
      afterCr_ = true;
      break;
    case '\n':
      if (!lfAfterCr) keys_.push_back(13);
      break;
    case 127:
    case 8:
      keys_.push_back(8);
      break;
    default:
      keys_.push_back(c);
      break;
  }
}

void KeyDecoder::Decode(bool final) {
  size_t i = 0;
  while (i < pending_.size()) {
    const unsigned char c = static_cast<unsigned char>(pending_[i]);
    const bool lfAfterCr = afterCr_;
    afterCr_ = false;
    size_t used = 1;
    if (c == kEsc)
      used = DecodeEscape(i, final);
    else if (c >= 0x80)
      used = DecodeHighByte(i, final);
    else
      DecodePlain(c, lfAfterCr);
    if (used == 0) break;  // wait for the rest of the sequence
    i += used;
  }
  pending_.erase(0, i);
}

// ---------------------------------------------------------------------------
// Raw mode and its restoring.

namespace {

// The one terminal in raw mode, for the exit and signal handlers.
volatile sig_atomic_t g_raw_fd = -1;
struct termios g_saved;
int g_screen_fd = -1;  // a terminal on standard output, to show the cursor again
bool g_handlers_installed = false;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_old_actions[kSignalCount];

void RestoreRawTerminal() {
  const int fd = g_raw_fd;
  if (fd < 0) return;
  tcsetattr(fd, TCSAFLUSH, &g_saved);
  g_raw_fd = -1;
}

void AtExitRestore() { RestoreRawTerminal(); }

void OnSignal(int sig) {
  const int saved_errno = errno;
  if (g_raw_fd >= 0) {
    RestoreRawTerminal();
    if (g_screen_fd >= 0) {
      static const char kReset[] = "\x1b[0m\x1b[r\x1b[?25h\r\n";
      ssize_t ignored = ::write(g_screen_fd, kReset, sizeof kReset - 1);
      (void)ignored;
    }
  }
  // Put the previous disposition back and let the signal do what it would
  // have done without us.
  for (int k = 0; k < kSignalCount; ++k)
    if (kSignals[k] == sig) sigaction(sig, &g_old_actions[k], nullptr);
  raise(sig);
  errno = saved_errno;
}

void InstallHandlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  std::atexit(AtExitRestore);
  for (int k = 0; k < kSignalCount; ++k) {
    struct sigaction old {};
    sigaction(kSignals[k], nullptr, &old);
    g_old_actions[k] = old;
    if (old.sa_handler == SIG_IGN) continue;  // ignored (nohup): leave it so
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(kSignals[k], &sa, nullptr);
  }
}

}  // namespace

bool KeyboardFoundMode(::termios* found) {
  if (g_raw_fd < 0) return false;
  *found = g_saved;
  return true;
}

void RestoreKeyboardTerminal() { RestoreRawTerminal(); }

bool Keyboard::Open(int fd) {
  Close();
  if (fd < 0 || fcntl(fd, F_GETFL) < 0) return false;
  fd_ = fd;
  ended_ = false;
  decoder_ = KeyDecoder();
  struct termios t {};
  if (isatty(fd) && tcgetattr(fd, &t) == 0 && g_raw_fd < 0) {
    g_saved = t;
    struct termios raw = t;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C is a key: SETUP asks whether to save before it leaves. The
    // other signal keys stay (Ctrl-\ still ends the program, with the mode
    // restored), and so does SIGINT sent by another program.
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    // Suspending is not offered (a DOS program cannot be stopped and the
    // shell would get the terminal in raw mode): Ctrl-Z is a key.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_screen_fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
    InstallHandlers();
    if (tcsetattr(fd, TCSAFLUSH, &raw) == 0) {
      g_raw_fd = fd;
      raw_ = true;
    }
  }
  return true;
}

void Keyboard::Close() {
  if (raw_) {
    if (g_raw_fd == fd_) RestoreRawTerminal();
    raw_ = false;
  }
  fd_ = -1;
}

Keyboard::~Keyboard() { Close(); }

bool Keyboard::Fill(int timeoutMs) {
  if (fd_ < 0 || ended_) return false;
  struct pollfd polled[2] = {};
  struct pollfd& p = polled[0];
  p.fd = fd_;
  p.events = POLLIN;
  polled[1].fd = wake_fd_;  // poll skips a negative descriptor
  polled[1].events = POLLIN;
  const int r = poll(polled, 2, timeoutMs);
  if (r > 0 && (polled[1].revents & POLLIN) && !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
    woken_ = true;
    return true;
  }
  if (r < 0) {
    if (errno == EINTR) return true;
    ended_ = true;  // an input that cannot be waited on is an ended one
    decoder_.Flush();
    return false;
  }
  if (r == 0) {
    // Quiet: what is pending is all there is (a lone ESC is Esc).
    if (decoder_.Pending()) decoder_.Flush();
    return true;
  }
  char buffer[256];
  const ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // End of input (or an input that cannot be read any more).
  ended_ = true;
  decoder_.Flush();
  return false;
}

int Keyboard::ReadKey() {
  for (;;) {
    if (decoder_.HasKey()) return decoder_.Next();
    if (fd_ < 0 || ended_) return -1;
    Fill(decoder_.Pending() ? kEscapeQuietMs : -1);
    if (woken_ && !decoder_.HasKey()) {
      woken_ = false;
      return kWoken;
    }
    woken_ = false;
  }
}

bool Keyboard::KeyPressed() {
  if (decoder_.HasKey()) return true;
  if (fd_ < 0 || ended_) return false;
  Fill(0);
  while (!decoder_.HasKey() && decoder_.Pending() && !ended_ && !woken_) Fill(kEscapeQuietMs);
  woken_ = false;  // the wake descriptor stays readable for the next ReadKey
  return decoder_.HasKey();
}

void Keyboard::Drain() {
  // Input that is not a terminal is a script of keys: nothing in it is typed
  // ahead by mistake, so nothing is thrown away.
  if (fd_ < 0 || !isatty(fd_)) return;
  if (raw_) tcflush(fd_, TCIFLUSH);
  while (KeyPressed()) {
    while (decoder_.HasKey()) decoder_.Next();
  }
}

}  // namespace dos

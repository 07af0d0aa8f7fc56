// The serial port, with a pseudo-terminal as the node's COM device (and a
// pipe and a file as devices without modem status).
#include "platform/serial.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace dos {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

// A pseudo-terminal pair; the slave's name is what KESTRUNE_COM<n> names.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slave_name_ = ptsname(master_);
      // Raw, so that the bytes arrive as written (no LF to CR LF).
      int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
      struct termios t;
      if (slave >= 0 && tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
      }
      keep_ = slave;  // keeps the settings while the test opens its own
    }
  }
  ~Pty() {
    CloseMaster();
    if (keep_ >= 0) close(keep_);
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  int master() const { return master_; }
  const std::string& slave() const { return slave_name_; }

 private:
  int master_ = -1;
  int keep_ = -1;
  std::string slave_name_;
};

// Reads exactly n bytes from fd.
std::string ReadBytes(int fd, size_t n) {
  std::string got;
  char buffer[4096];
  while (got.size() < n) {
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  return got;
}

TEST(SerialTest, OpensThePseudoTerminalNamedByTheEnvironment) {
  Pty pty;
  ASSERT_GE(pty.master(), 0);
  ScopedEnv com("KESTRUNE_COM2", pty.slave().c_str());
  const UniqueFd port = OpenComPort(2);
  const int fd = port.get();
  ASSERT_GE(fd, 0);
  // Blocking again after the open that did not wait for carrier.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Not handed to child programs.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // A pseudo-terminal has no modem status: carrier and CTS count as present.
  EXPECT_TRUE(CarrierDetect(fd));
  EXPECT_TRUE(ClearToSend(fd));
  const std::string text = "\r\nKestrune> Testing UPLOAD.ZIP\r\n\x1b[1;33mOK\x1b[0m";
  EXPECT_TRUE(ComWrite(fd, text.data(), text.size()));
  EXPECT_EQ(ReadBytes(pty.master(), text.size()), text);
}

TEST(SerialTest, LargeWritesArriveWhole) {
  Pty pty;
  ASSERT_GE(pty.master(), 0);
  ScopedEnv com("KESTRUNE_COM1", pty.slave().c_str());
  const UniqueFd port = OpenComPort(1);
  const int fd = port.get();
  ASSERT_GE(fd, 0);
  std::string data(256 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] { received = ReadBytes(pty.master(), data.size()); });
  EXPECT_TRUE(ComWrite(fd, data.data(), data.size()));
  reader.join();
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(SerialTest, WriteToAVanishedDeviceFails) {
  {
    Pty pty;
    ASSERT_GE(pty.master(), 0);
    ScopedEnv com("KESTRUNE_COM2", pty.slave().c_str());
    const UniqueFd port = OpenComPort(2);
    const int fd = port.get();
    ASSERT_GE(fd, 0);
    pty.CloseMaster();  // the caller's side hung up
    EXPECT_FALSE(ComWrite(fd, "x", 1));
  }
  {
    // A FIFO without a reader: a failed write, not the end of the program.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    EXPECT_FALSE(ComWrite(p[1], "x", 1));
    close(p[1]);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  }
}

// A caller side that takes nothing (flow control held, nobody reading) ends
// the write with false after the stall limit instead of hanging the tester.
TEST(SerialTest, StalledDeviceGivesUp) {
  Pty pty;
  ASSERT_GE(pty.master(), 0);
  ScopedEnv com("KESTRUNE_COM2", pty.slave().c_str());
  const UniqueFd port = OpenComPort(2);
  const int fd = port.get();
  ASSERT_GE(fd, 0);
  const std::string data(4 * 1024 * 1024, 'z');
  EXPECT_FALSE(ComWriteWithin(fd, data.data(), data.size(), 50));
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again
}

TEST(SerialTest, DevicesWithoutModemStatusCountAsPresent) {
  ScratchDir scratch;
  const std::string file = scratch / "capture.txt";
  testing_support::WriteFile(file, "");
  ScopedEnv com("KESTRUNE_COM4", file.c_str());
  const UniqueFd port = OpenComPort(4);
  const int fd = port.get();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CarrierDetect(fd));
  EXPECT_TRUE(ClearToSend(fd));
  EXPECT_TRUE(ComWrite(fd, "text", 4));
  EXPECT_EQ(ReadFile(file), "text");

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_TRUE(CarrierDetect(p[1]));
  EXPECT_TRUE(ClearToSend(p[1]));
  EXPECT_TRUE(ComWrite(p[1], "abc", 3));
  EXPECT_EQ(ReadBytes(p[0], 3), "abc");
  close(p[0]);
  close(p[1]);
}

// A run's caller output kept in a file: a file named but missing is made,
// and every run (every open) writes at its end; what was there stays.
TEST(SerialTest, ARegularFileIsCreatedAndWrittenAtItsEnd) {
  ScratchDir scratch;
  const std::string file = scratch / "caller.txt";
  ScopedEnv com("KESTRUNE_COM2", file.c_str());
  for (const char* text : {"first run\r\n", "second run\r\n"}) {
    const UniqueFd port = OpenComPort(2);
    const int fd = port.get();
    ASSERT_GE(fd, 0) << text;
    EXPECT_TRUE(ComWrite(fd, text, std::strlen(text)));
  }
  EXPECT_EQ(ReadFile(file), "first run\r\nsecond run\r\n");
}

TEST(SerialTest, MissingDevicesAndBadDescriptors) {
  ScratchDir scratch;
  // A file in a directory that does not exist cannot be made.
  ScopedEnv com("KESTRUNE_COM3", (scratch / "no-such-dir/device").c_str());
  EXPECT_FALSE(OpenComPort(3).valid());
  EXPECT_FALSE(OpenComPort(0).valid());
  EXPECT_FALSE(OpenComPort(-1).valid());
  EXPECT_FALSE(ComWrite(-1, "x", 1));
  EXPECT_FALSE(CarrierDetect(-1));
  EXPECT_FALSE(ClearToSend(-1));
}

}  // namespace
}  // namespace dos

/*
 * Checks the write-all loop at three levels: against scripted answers, against a pipe whose
 * blocked writer is interrupted by signals, and against files and devices. The scripted cases
 * drive WriteAllWith directly and compare the result, the count, the bytes taken and errno. The
 * pipe case runs WriteAll in a second thread and reads nothing until three signals have been
 * handled, so the writer has to resume its transfer. The last test shows how the descriptor's own
 * position and an explicit offset stay independent.
 */
#include "platform/write_all.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "tests/support/test_support.h"

namespace dos {
namespace {

// What a stand-in write call answers in turn: a count of bytes taken, or -1
// with an errno.
struct Answer {
  ssize_t result;
  int error = 0;
};

TEST(WriteAllTest, TheLoopOverTheAnswersOfAWrite) {
  const std::string bytes = "0123456789";
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool ok;
    size_t written;
    int error;  // errno after a failure
  } cases[] = {
      {"one write", {{10}}, true, 10, 0},
      {"short writes go on", {{3}, {3}, {4}}, true, 10, 0},
      {"a signal is written through", {{-1, EINTR}, {4}, {-1, EINTR}, {6}}, true, 10, 0},
      {"nothing taken ends the loop", {{4}, {0}}, false, 4, ENOSPC},
      {"nothing taken at once", {{0}}, false, 0, ENOSPC},
      {"an error ends the loop", {{2}, {-1, EIO}}, false, 2, EIO},
      {"a full disk", {{-1, ENOSPC}}, false, 0, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    size_t next = 0;
    auto writeSome = [&](const char* data, size_t n) -> ssize_t {
      // Running past the script is reported as a failure and answered with an error, which ends
      // the loop instead of reading beyond the vector.
      if (next >= c.answers.size()) {
        ADD_FAILURE() << "a write after the loop should have ended";
        errno = EIO;
        return -1;
      }
      const Answer a = c.answers[next++];
      if (a.result < 0) {
        errno = a.error;
        return -1;
      }
      EXPECT_LE(static_cast<size_t>(a.result), n);
      got.append(data, static_cast<size_t>(a.result));
      return a.result;
    };
    // Starts at a value no case expects, so a count that was never stored shows up.
    size_t written = 99;
    errno = 0;
    const bool ok = WriteAllWith(bytes, writeSome, &written);
    // Saved at once, since the checks that follow may change errno.
    const int error = errno;
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(got, bytes.substr(0, c.written));
    // Equal only when the loop stopped exactly at the last answer, neither early nor late.
    EXPECT_EQ(next, c.answers.size());
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
    }
  }

  int calls = 0;
  size_t written = 99;
  EXPECT_TRUE(WriteAllWith("", [&](const char*, size_t) -> ssize_t { return ++calls, 0; }, &written));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(written, 0u);
}

std::atomic<int> g_interruptions{0};
void CountInterruption(int) { g_interruptions.fetch_add(1); }

// The scheduler state of a thread of this process ('S': asleep in a call).
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold blanks or a ')', so the last ')' is sought: in "7 (a)
  // b) S 1" the state stands two places after it.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Polls about once a millisecond and gives up after 10000 tries, so a thread that never blocks
// fails the test instead of hanging it.
bool WaitUntilAsleep(pid_t tid) {
  for (int i = 0; i < 10000; ++i) {
    if (ThreadState(tid) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(WriteAllTest, SignalsThatInterruptABlockedWriteLoseNoByte) {
  // A handler without SA_RESTART: a write blocked on the full pipe comes
  // back short, or with EINTR when it had taken nothing yet.
  struct sigaction sa {}, old {};
  sa.sa_handler = CountInterruption;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);

  // A mebibyte is more than a pipe holds by default, so the writer must block. The i / 4096 term
  // shifts the pattern from block to block: byte 0 is 0 but byte 4096 is 1, so a lost or repeated
  // block shows.
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  std::atomic<pid_t> writerTid{0};
  std::atomic<bool> ok{false};
  std::thread writer([&] {
    writerTid = static_cast<pid_t>(syscall(SYS_gettid));
    ok = WriteAll(writeEnd.get(), bytes);
    // Closing the write end lets the reader below see end of file; without it the read loop would
    // wait forever.
    writeEnd.Reset();
  });
  while (writerTid == 0) std::this_thread::yield();
  g_interruptions = 0;
  for (int i = 1; i <= 3; ++i) {
    // Each signal waits until the writer sleeps, so that it meets a blocked call.
    ASSERT_TRUE(WaitUntilAsleep(writerTid));
    pthread_kill(writer.native_handle(), SIGUSR1);
    while (g_interruptions < i) std::this_thread::yield();
  }
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<size_t>(n));
  }
  writer.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(g_interruptions, 3);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST(WriteAllTest, RealDescriptors) {
  testing_support::ScratchDir dir;
  const std::string path = dir / "out.bin";
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(WriteAll(fd.get(), "head-"));
  size_t written = 0;
  // At an offset past the end: the hole reads as zeros, the position stays.
  ASSERT_TRUE(WriteAllAt(fd.get(), "tail", 8, &written));
  EXPECT_EQ(written, 4u);
  // Still 5, just after "head-", so the next write puts "x" there and leaves bytes 6 and 7 as the
  // hole.
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 5);
  ASSERT_TRUE(WriteAll(fd.get(), "x"));
  ASSERT_TRUE(fd.Close());
  // The length is given because the text holds NULs: 6 + 2 + 4 = 12.
  EXPECT_EQ(testing_support::ReadFile(path), std::string("head-x\0\0tail", 12));

  UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full.valid()) {
    errno = 0;
    EXPECT_FALSE(WriteAll(full.get(), "abc"));
    EXPECT_EQ(errno, ENOSPC);
  }
  UniqueFd readOnly(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly.valid());
  errno = 0;
  EXPECT_FALSE(WriteAll(readOnly.get(), "abc"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAll(readOnly.get(), ""));  // nothing to write: no call made
}

}  // namespace
}  // namespace dos

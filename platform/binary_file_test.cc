// Binary files and the message base's region lock.
#include "platform/binary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos_file.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Exercises BinaryFile against real files in a scratch directory: position keeping, the error
// codes of Open, and the region locks. Because fcntl locks never conflict within one process, the
// lock tests fork a child that opens the file itself and reports the outcome through its exit
// code, while the parent holds its lock.
TEST(BinaryFileTest, PositionedReadsAndWrites) {
  ScratchDir dir;
  WriteFile(dir / "MSGS", "0123456789");
  dos::BinaryFile f;
  ASSERT_TRUE(f.Open(dir / "msgs", dos::BinaryFile::Mode::ReadWrite));  // case-blind
  EXPECT_EQ(f.Size(), 10);
  char buf[8] = {};
  EXPECT_TRUE(f.Seek(3));
  EXPECT_EQ(f.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Seek(3) plus 4 bytes read leaves the position at 7, so the next request for 8 bytes finds just
  // 3.
  EXPECT_EQ(f.Tell(), 7);
  EXPECT_EQ(f.Read(buf, 8), 3u);  // short at the end
  EXPECT_EQ(f.Tell(), 10);
  EXPECT_EQ(f.Read(buf, 8), 0u);
  EXPECT_TRUE(f.Write("AB", 2));  // appends at the position
  EXPECT_EQ(f.Size(), 12);
  EXPECT_TRUE(f.Seek(0));
  EXPECT_TRUE(f.Write("x", 1));
  EXPECT_FALSE(f.Seek(-1));
  EXPECT_TRUE(f.Seek(20));
  // Position 20 lies beyond the 12 bytes of the file: the seek is accepted, the read finds
  // nothing, and the file does not grow.
  EXPECT_EQ(f.Read(buf, 1), 0u);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  // The ten digits gained AB at offset 10, then x replaced the 0 at offset 0.
  EXPECT_EQ(ReadFile(dir / "MSGS"), "x123456789AB");
  EXPECT_EQ(f.Read(buf, 1), 0u);
  EXPECT_FALSE(f.Write("x", 1));
}

TEST(BinaryFileTest, OpenRules) {
  ScratchDir dir;
  WriteFile(dir / "RO", "r");
  ASSERT_EQ(chmod((dir / "RO").c_str(), 0444), 0);
  dos::BinaryFile f;
  EXPECT_FALSE(f.Open(dir / "RO", dos::BinaryFile::Mode::ReadWrite));
  EXPECT_EQ(f.lastError(), dos::kAccessDenied);
  ASSERT_TRUE(f.Open(dir / "RO", dos::BinaryFile::Mode::Read));
  EXPECT_EQ(f.lastError(), dos::kNoError);
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_EQ(ReadFile(dir / "RO"), "r");
  EXPECT_FALSE(f.Open(dir / "MISSING", dos::BinaryFile::Mode::ReadWrite));
  EXPECT_EQ(f.lastError(), dos::kFileNotFound);
  EXPECT_FALSE(testing_support::Exists(dir / "MISSING"));  // nothing created
  EXPECT_FALSE(f.Open(dir.path(), dos::BinaryFile::Mode::Read));
  // Each Open closes the previous file first, so after a failed one nothing is open and Size has
  // no file to measure.
  EXPECT_EQ(f.Size(), -1);
}

// Runs `body` in a child process; its exit code.
template <typename F>
int InChild(F body) {
  // The child does not inherit the parent's fcntl locks, which is what makes it a real competitor.
  // It leaves through _exit so that the parent's destructors and exit handlers, scratch directory
  // cleanup included, do not run a second time in the child.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 255, which differs from the codes 0, 1 and 2 that the tests
  // use.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(BinaryFileTest, RegionLockContentionWithAnotherProcess) {
  ScratchDir dir;
  WriteFile(dir / "MSGS", std::string(1024, '\0'));
  const std::string path = dir / "MSGS";
  dos::BinaryFile f;
  ASSERT_TRUE(f.Open(path, dos::BinaryFile::Mode::ReadWrite));
  ASSERT_TRUE(f.LockRegion(100, 50));

  // Exit code 0 means the child got the lock, 1 that it was refused and 2 that it could not open
  // the file. A lock it gets ends with the child, so one case cannot affect the next.
  auto childTries = [&](long long off, long long len) {
    return InChild([&] {
      dos::BinaryFile other;
      if (!other.Open(path, dos::BinaryFile::Mode::ReadWrite)) return 2;
      return other.LockRegion(off, len) ? 0 : 1;  // never waits
    });
  };
  // The parent holds bytes 100 to 149. A region of 11 bytes from 90 ends at byte 100 and so just
  // touches it, while one starting at 150 does not.
  struct Case {
    long long off, len;
    int expected;
  } cases[] = {
      {100, 50, 1},  // the same region
      {149, 10, 1},  // overlapping its end
      {90, 11, 1},   // overlapping its start
      {0, 1024, 1},  // covering it
      {150, 10, 0},  // just after
      {0, 100, 0},   // just before
      {2000, 5, 0},  // beyond the end of the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.off);
    EXPECT_EQ(childTries(c.off, c.len), c.expected);
  }
  f.UnlockRegion(100, 50);
  EXPECT_EQ(childTries(100, 50), 0);

  // A lock of the same process does not block itself (fcntl locks are per process).
  ASSERT_TRUE(f.LockRegion(0, 10));
  EXPECT_TRUE(f.LockRegion(0, 10));
  // Byte 5 lies within the locked bytes 0 to 9, so another process is still refused although the
  // parent could lock them twice.
  EXPECT_EQ(childTries(5, 1), 1);
  f.Close();  // closing releases the lock
  EXPECT_EQ(childTries(5, 1), 0);

  // LockRegion turns down a closed file, a zero length and a negative offset before it reaches
  // fcntl.
  EXPECT_FALSE(f.LockRegion(0, 10));  // not open
  ASSERT_TRUE(f.Open(path, dos::BinaryFile::Mode::ReadWrite));
  EXPECT_FALSE(f.LockRegion(0, 0));
  EXPECT_FALSE(f.LockRegion(-1, 5));
}

// Opening for reading makes LockRegion take a shared lock: a second reader gets the same region,
// but a writer's exclusive lock on it is refused.
TEST(BinaryFileTest, ReadersShareAReadLock) {
  ScratchDir dir;
  WriteFile(dir / "IDX", std::string(64, 'i'));
  const std::string path = dir / "IDX";
  dos::BinaryFile reader;
  ASSERT_TRUE(reader.Open(path, dos::BinaryFile::Mode::Read));
  ASSERT_TRUE(reader.LockRegion(0, 64));
  EXPECT_EQ(InChild([&] {
              dos::BinaryFile r;
              return r.Open(path, dos::BinaryFile::Mode::Read) && r.LockRegion(0, 64) ? 0 : 1;
            }),
            0);
  EXPECT_EQ(InChild([&] {
              dos::BinaryFile w;
              return w.Open(path, dos::BinaryFile::Mode::ReadWrite) && w.LockRegion(0, 64) ? 0 : 1;
            }),
            1);
}

}  // namespace

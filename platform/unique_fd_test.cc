#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace dos {
namespace {

// F_GETFD fails on a number that is not open and changes nothing on one that is.
bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST(UniqueFdTest, TheDescriptorIsClosedOnceByItsLastOwner) {
  int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_TRUE(IsOpenFd(raw));
  }
  EXPECT_FALSE(IsOpenFd(raw));

  raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  UniqueFd held(raw);
  // Opened while held still owns raw, so the two numbers must differ.
  const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  held = UniqueFd(other);  // the old one goes when a new one comes
  EXPECT_FALSE(IsOpenFd(raw));
  EXPECT_TRUE(IsOpenFd(other));
  held.Reset();
  EXPECT_FALSE(held.valid());
  EXPECT_FALSE(IsOpenFd(other));
  held.Reset();  // nothing to close: harmless
}

TEST(UniqueFdTest, TakingGivingUpAndClosingWithItsAnswer) {
  int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  UniqueFd held;
  held.Reset(raw);
  held.Reset(raw);  // the same descriptor again: kept, not closed
  EXPECT_TRUE(IsOpenFd(raw));
  const int given = held.Release();
  EXPECT_EQ(given, raw);
  EXPECT_FALSE(held.valid());
  EXPECT_TRUE(IsOpenFd(raw));  // given up, not closed

  held.Reset(given);
  EXPECT_TRUE(held.Close());
  EXPECT_FALSE(held.valid());
  EXPECT_FALSE(IsOpenFd(raw));
  EXPECT_TRUE(held.Close());  // none held: nothing to fail

  // A descriptor closed behind the owner's back: the close reports it.
  raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  UniqueFd stale(raw);
  ASSERT_EQ(close(raw), 0);
  EXPECT_FALSE(stale.Close());
}

}  // namespace
}  // namespace dos

/*
 * Checks how a mail gets into the host's message base, from the number and field encodings up to
 * eight processes writing at once. The MailTest fixture builds a node's files in a scratch
 * directory, appends through Write and parses the result back with Base, so the tests judge the
 * bytes on disk as well as the returned code. Where a mail must be refused, the test takes Files
 * before and after and expects no difference. SendMailTest adds the environment and working
 * directory through which SendMail finds the base by way of PCBOARD.DAT. Lock conflicts are staged
 * from child processes, and the clock is fixed in SetUp and reset in TearDown.
 */
#include "tester/mail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Wraps raw bytes with an explicit length, so that the zero bytes common in these encodings take
// part in the comparison and a mismatch prints as a string.
std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The last byte is the exponent plus 0x80, for a mantissa between 0.5 and 1; the third byte
// carries the sign in its top bit, in place of the mantissa's leading one. So 3 is 0.75 * 2^2:
// exponent byte 0x82, mantissa 0xC0 stored as 0x40. Likewise 500 is 250/256 * 2^9, giving 0x89 and
// 0xFA stored as 0x7A. An all-zero field is 0.
TEST(Mbf, KnownEncodings) {
  struct Case {
    double value;
    // Built with a length of 4 below, since a plain C string would end at the first zero byte.
    std::string bytes;
  } cases[] = {
      {0, std::string("\x00\x00\x00\x00", 4)},
      {1, std::string("\x00\x00\x00\x81", 4)},
      {-1, std::string("\x00\x00\x80\x81", 4)},
      {0.5, std::string("\x00\x00\x00\x80", 4)},
      {3, std::string("\x00\x00\x40\x82", 4)},
      {500, std::string("\x00\x00\x7A\x89", 4)},
      {501, std::string("\x00\x80\x7A\x89", 4)},
      {16777215, std::string("\xFF\xFF\x7F\x98", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t mbf[4];
    RealToMbf(c.value, mbf);
    EXPECT_EQ(Bytes(mbf, 4), c.bytes);
    EXPECT_EQ(MbfToReal(reinterpret_cast<const uint8_t*>(c.bytes.data())), c.value);
  }
}

TEST(Mbf, WholeNumbersRoundTripAndAgreeWithTheNodeWriter) {
  // Tries each number up to 70000, then leaps to 210007, 630028, 1890091 and 5670280; the next
  // leap passes 16777215, the largest value whose bits all fit the 24-bit mantissa.
  for (long n = 0; n <= 16777215; n = n < 70000 ? n + 1 : n * 3 + 7) {
    uint8_t mbf[4];
    RealToMbf(static_cast<double>(n), mbf);
    // The node builder encodes numbers with its own MbfOfWhole, so the fixtures below are only
    // right if both encoders agree.
    ASSERT_EQ(Bytes(mbf, 4), host_node::MbfOfWhole(n)) << n;
    ASSERT_EQ(MbfToReal(mbf), static_cast<double>(n)) << n;
    RealToMbf(static_cast<double>(-n), mbf);
    ASSERT_EQ(MbfToReal(mbf), static_cast<double>(-n)) << n;
  }
}

TEST(Mbf, SurplusBitsAreCutAndOutOfRangeValuesAreTamed) {
  // None of these fits 24 bits. 123456789 needs 27, so its low three bits go and 123456784 comes
  // back, 5 less.
  for (double v : {0.1, 1.0 / 3, 12345.678, 1e-10, 123456789.0}) {
    SCOPED_TRACE(v);
    uint8_t mbf[4];
    RealToMbf(v, mbf);
    double back = MbfToReal(mbf);
    EXPECT_LE(back, v);                                   // cut, never rounded up
    // One unit in the last mantissa place is at most |v| * 2^-23, so the bound leaves a factor of
    // two.
    EXPECT_LT(v - back, std::ldexp(std::fabs(v), -22));   // within the 24-bit mantissa
  }
  uint8_t mbf[4];
  // Too small for the exponent byte, whose lowest nonzero value stands for 2^-128 at the least, so
  // the result is 0.
  RealToMbf(std::ldexp(1.0, -200), mbf);
  EXPECT_EQ(MbfToReal(mbf), 0.0);
  RealToMbf(std::nan(""), mbf);
  EXPECT_EQ(MbfToReal(mbf), 0.0);
  // Too large a value gets the highest exponent byte instead of wrapping round to a small number.
  RealToMbf(std::ldexp(1.0, 200), mbf);
  EXPECT_EQ(mbf[3], 255);
  // Infinity takes the same path as other large values and must keep its sign.
  RealToMbf(-INFINITY, mbf);
  EXPECT_EQ(mbf[3], 255);
  EXPECT_LT(MbfToReal(mbf), 0);
}

// The count runs as though February 1900 had 29 days: 1 March 1900 is 31 + 29 = 60. Dates after it
// carry that extra day, so 5 January 2003 is 37625. The pair around 29 February 2000 checks that
// the leap day there is counted once.
TEST(DayNumber, Table) {
  struct Case {
    int y, m, d;
    long n;
  } cases[] = {
      {1900, 1, 1, 0},      {1900, 3, 1, 60},     {1995, 3, 7, 34764},
      {2003, 1, 5, 37625},  {2000, 2, 29, 36584}, {2000, 3, 1, 36585},
      {1999, 12, 31, 36524},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayNumber(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
}

TEST(PutField, CutsOrFillsWithBlanks) {
  // The sixth byte lies just outside the field and must keep 0xEE, which shows that neither
  // filling nor cutting writes past the width.
  uint8_t f[6] = {1, 2, 3, 4, 5, 0xEE};
  PutField(f, 5, "ab");
  EXPECT_EQ(Bytes(f, 6), std::string("ab   \xEE"));
  PutField(f, 5, "abcdefgh");
  EXPECT_EQ(Bytes(f, 6), std::string("abcde\xEE"));
}

// A node's message base with a fixed clock of 5 January 2003, 9:07.
class MailTest : public ::testing::Test {
 public:
  // The header test relies on these values: they become "01/05/03" and "09:07" in the message
  // header and day 37625 in the index record.
  void SetUp() override {
    dos::LocalTime t;
    t.year = 2003;
    t.month = 1;
    t.day = 5;
    t.hour = 9;
    t.minute = 7;
    t.second = 30;
    dos::SetClockForTesting(t);
  }
  void TearDown() override { dos::ResetClock(); }

  // Points msg_ and idx_ at the new node's files, so it has to run before Write, Base or Files.
  // With default settings the base already holds one message, which is why a first mail turns up
  // as messages[1].
  void MakeNode(host_node::NodeSettings settings = host_node::NodeSettings()) {
    node_ = host_node::MakeNode(dir_ / "node", settings);
    msg_ = node_.messageFile;
    idx_ = node_.indexFile;
  }
  // Uses WriteMessage's default lock wait of ten seconds; tests that want a quick refusal call
  // WriteMessage themselves with a shorter one.
  MailResult Write(std::string_view body, std::string_view to = "SYSOP") {
    return WriteMessage(msg_, idx_, body, to);
  }
  host_node::MessageBase Base() { return host_node::ReadMessageBase(msg_, idx_); }
  // Both files' contents in one string, for comparing the base before and after a mail that must
  // not be written.
  std::string Files() { return ReadFile(msg_) + "|" + ReadFile(idx_); }
  // Patches bytes of a file in place.
  static void Patch(const std::string& path, size_t at, const std::string& bytes) {
    std::string s = ReadFile(path);
    // A patch that reaches past the end grows the file with zero bytes first; the test of data
    // behind an empty base's header uses this to append.
    if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
    s.replace(at, bytes.size(), bytes);
    WriteFile(path, s);
  }

  ScratchDir dir_;
  host_node::Node node_;
  std::string msg_, idx_;
};

// A message takes one header block plus as many 128-byte blocks as the text and its one end byte
// need. 127 characters and the end byte fill one text block exactly, making 2 in all; 128 spill
// into another, making 3. An empty text still needs a block for its end byte.
TEST_F(MailTest, BlockCountsFollowTheTextLength) {
  MakeNode();
  struct Case {
    size_t length;
    int blocks;
  } cases[] = {{126, 2}, {127, 2}, {128, 3}, {0, 2}, {255, 3}, {256, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string body(c.length, 'b');
    ASSERT_EQ(Write(body), MailResult::kDelivered);
    host_node::MessageBase base = Base();
    ASSERT_TRUE(base.Sound()) << base.Report();
    // The cases append to the same base, so the message under test is the last one.
    const host_node::Message& m = base.messages.back();
    EXPECT_EQ(m.blocks, c.blocks);
    EXPECT_EQ(m.body, body);
    std::string text = ReadFile(msg_).substr(m.offset + 128);
    ASSERT_EQ(text.size(), (c.blocks - 1) * 128u);  // the last thing in the file
    // The end byte 0xE3 follows the text directly, and blanks fill the rest of the last block.
    EXPECT_EQ(text, body + "\xE3" + std::string((c.blocks - 1) * 128 - c.length - 1, ' '));
  }
}

TEST_F(MailTest, LineFeedsBecomeTheHostsLineEnd) {
  MakeNode();
  ASSERT_EQ(Write("one\ntwo\n"), MailResult::kDelivered);
  host_node::MessageBase base = Base();
  const host_node::Message& m = base.messages.back();
  // Each line feed is replaced by one 0xE3, so the length does not change. The second 0xE3 in a
  // row is the end byte after the text's own last line end, and the blank after it is fill.
  EXPECT_EQ(ReadFile(msg_).substr(m.offset + 128, 10), "one\xE3two\xE3\xE3 ");
  EXPECT_EQ(m.body, "one\ntwo\n");
}

TEST_F(MailTest, Message501GoesBehindMessage500) {
  host_node::NodeSettings settings;
  settings.messages = 500;
  MakeNode(settings);
  host_node::MessageBase before = Base();
  ASSERT_TRUE(before.Sound()) << before.Report();
  ASSERT_EQ(before.highest, 500);
  // Refers into before, which must therefore stay alive and unchanged until the offsets are
  // compared.
  const host_node::Message& last = before.messages.back();
  long long sizeBefore = static_cast<long long>(ReadFile(msg_).size());

  ASSERT_EQ(Write("Your upload failed."), MailResult::kDelivered);
  host_node::MessageBase after = Base();
  ASSERT_TRUE(after.Sound()) << after.Report();
  EXPECT_EQ(after.highest, 501);
  EXPECT_EQ(after.lowest, 1);
  EXPECT_EQ(after.active, 501);
  EXPECT_EQ(after.callers, before.callers);
  ASSERT_EQ(after.indexRecords, 501);
  const host_node::Message& m = after.messages[500];
  EXPECT_EQ(m.number, 501);
  // The new message starts where the last one's blocks end, and that has to be the old end of the
  // file too; a gap or an overlap would break one of the two checks.
  EXPECT_EQ(m.offset, last.offset + last.blocks * 128);
  EXPECT_EQ(m.offset, sizeBefore);
  EXPECT_EQ(m.body, "Your upload failed.");
  // The other 500 records and messages are as they were.
  for (size_t i = 0; i < 500; ++i) {
    ASSERT_EQ(after.messages[i].indexRecord, before.messages[i].indexRecord) << i;
    ASSERT_EQ(after.messages[i].header, before.messages[i].header) << i;
  }
}

TEST_F(MailTest, HeaderAndIndexFieldsAreSetAsTheHostExpects) {
  MakeNode();
  // Mark the bytes the new header and record copy from the highest message.
  const host_node::Message& first = node_.messages[0];
  // Bytes 122 to 125 and 127 are carried over from the highest message, but 126 is written as
  // zero: the X patched in here must not reappear, while the Z must.
  Patch(msg_, first.offset + 122, "abcd");
  Patch(msg_, first.offset + 126, "XZ");
  // Index records are 64 bytes long, so this marks the last three bytes of record 0.
  Patch(idx_, 61, "uvw");
  // Thirty characters for a field of 25, so the recipient must be cut in the header and in the
  // index record alike.
  std::string name(30, 'N');
  name.replace(0, 6, "LONGER");
  ASSERT_EQ(Write("hello", name), MailResult::kDelivered);

  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  const std::string& h = base.messages[1].header;
  const std::string& r = base.messages[1].indexRecord;
  std::string cut = name.substr(0, 25);
  EXPECT_EQ(h[0], '*');
  // The message number is stored as a four-byte MBF real right after the status character.
  EXPECT_EQ(host_node::MbfValue(h.data() + 1), 2);
  EXPECT_EQ(h.substr(5, 4), std::string(4, '\0'));
  // The block count is a single byte and includes the header block: "hello" needs one text block,
  // making 2.
  EXPECT_EQ(static_cast<unsigned char>(h[9]), 2);
  EXPECT_EQ(h.substr(10, 8), "01/05/03");
  EXPECT_EQ(h.substr(18, 5), "09:07");
  EXPECT_EQ(h.substr(23, 25), cut);
  EXPECT_EQ(h.substr(48, 4), std::string(4, '\0'));
  EXPECT_EQ(h.substr(52, 5), "00:00");
  EXPECT_EQ(h[57], ' ');
  EXPECT_EQ(h.substr(58, 25), "KESTRUNE                 ");
  EXPECT_EQ(h.substr(83, 25), "Kestrune AutoMail Message");
  EXPECT_EQ(h.substr(108, 12), std::string(12, ' '));
  EXPECT_EQ(static_cast<unsigned char>(h[120]), 0xE1);
  EXPECT_EQ(h[121], ' ');
  EXPECT_EQ(h.substr(122, 4), "abcd");
  EXPECT_EQ(h[126], '\0');
  EXPECT_EQ(h[127], 'Z');

  EXPECT_EQ(r.substr(8, 25), cut);
  EXPECT_EQ(r.substr(33, 25), "KESTRUNE                 ");
  EXPECT_EQ(r[58], '*');
  EXPECT_EQ(base.messages[1].indexDay, 37625u);  // DayNumber of 5 January 2003
  EXPECT_EQ(r.substr(61, 3), "uvw");
}

// The one-byte block count stops at 255. One of those is the header, leaving 254 * 128 = 32512
// bytes, of which the end byte takes one, so 32511 characters of the 40000 remain.
TEST_F(MailTest, LongBodiesAreCutToWhatTheBlockCountCanHold) {
  MakeNode();
  ASSERT_EQ(Write(std::string(40000, 'L')), MailResult::kDelivered);
  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  EXPECT_EQ(base.messages[1].blocks, 255);
  EXPECT_EQ(base.messages[1].body, std::string(254 * 128 - 1, 'L'));
}

// A child process that holds a write lock on bytes [from, from+len) of the
// file until the object goes.
class LockHolder {
 public:
  // The lock is taken in a child because fcntl record locks belong to a process: one held by the
  // test process itself would not conflict with WriteMessage called from it. The constructor
  // returns only after the child has reported, so locked() is settled from then on.
  LockHolder(const std::string& path, off_t from, off_t len) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = from;
      fl.l_len = len;
      char ok = (fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0) ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      // The child must drop its own copy of the write end; with that still open, the read below
      // would never see end of file and the child would not exit.
      close(release_[1]);
      while (read(release_[0], &c, 1) > 0) {
      }
      // Ends the child without running the test program's exit handlers or flushing its buffered
      // output a second time. The lock goes with the process.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies before reporting gives end of file here
    // instead of a hang, and ok stays 'n'.
    close(ready[1]);
    close(release_[0]);
    char ok = 'n';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  // Closing the write end ends the child's read loop. Waiting for its exit makes sure the lock is
  // gone before the next statement of the test runs.
  ~LockHolder() {
    close(release_[1]);
    int status;
    waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  // Nothing is ever written to this pipe; closing its write end is the signal to let go.
  int release_[2];
  bool locked_ = false;
};

// A region that another node holds longer than the wait: the mail is given
// up (here after a short wait) and the base is left as it was.
TEST_F(MailTest, ARegionHeldByAnotherNodeBeyondTheWaitDropsTheMail) {
  MakeNode();
  std::string before = Files();
  {
    // Bytes 16 to 21 of the message file are the region a writer locks. The wait is cut to 300
    // milliseconds so that the refusal comes quickly.
    LockHolder holder(msg_, 16, 6);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(WriteMessage(msg_, idx_, "dropped", "SYSOP", 300), MailResult::kLocked);
    EXPECT_EQ(Files(), before);
  }
  {
    // Byte 20 alone is enough, since an overlap of one byte already makes the two locks conflict.
    LockHolder holder(msg_, 20, 1);  // any part of the region
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(WriteMessage(msg_, idx_, "dropped", "SYSOP", 300), MailResult::kLocked);
    EXPECT_EQ(Files(), before);
  }
  {
    // Begins at byte 22, the first one behind the region, and so pins the region's upper end.
    LockHolder holder(msg_, 22, 10);  // next to it: no conflict
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(Write("delivered"), MailResult::kDelivered);
  }
  // The lock was released: the next mail goes in.
  EXPECT_EQ(Write("after"), MailResult::kDelivered);
  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  // The node's own message plus "delivered" and "after"; neither of the dropped mails left a
  // record.
  EXPECT_EQ(base.messages.size(), 3u);
}

// Another node writing its mail holds the region for a moment: the mail
// waits for it and goes in once the region is free.
TEST_F(MailTest, ARegionHeldForAMomentDelaysTheMail) {
  MakeNode();
  auto holder = std::make_unique<LockHolder>(msg_, 16, 6);
  ASSERT_TRUE(holder->locked());
  // Lets go from a second thread, since the main thread is blocked inside Write by then. The 1500
  // milliseconds are well within the default wait of ten seconds.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    holder.reset();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Write("delivered after the wait"), MailResult::kDelivered);
  const auto waited = std::chrono::steady_clock::now() - started;
  // The thread works on holder by reference, so it has to finish before holder leaves scope.
  release.join();
  // The sleep may begin shortly before started is taken, hence 100 milliseconds less than the
  // hold.
  EXPECT_GE(waited, std::chrono::milliseconds(1400)) << "written while the region was held";
  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[1].body, "delivered after the wait");
}

TEST_F(MailTest, MissingOrReadOnlyFiles) {
  MakeNode();
  EXPECT_EQ(WriteMessage(dir_ / "nothing", idx_, "x", "y"), MailResult::kMessageFile);
  EXPECT_EQ(WriteMessage(msg_, dir_ / "nothing.IDX", "x", "y"), MailResult::kIndexFile);
  std::string before = Files();
  // The read-only cases need a user whom file permissions bind: root can open a 0444 file for
  // writing, and the mail would then go in.
  chmod(msg_.c_str(), 0444);
  EXPECT_EQ(Write("x"), MailResult::kMessageFile);
  chmod(msg_.c_str(), 0644);
  chmod(idx_.c_str(), 0444);
  EXPECT_EQ(Write("x"), MailResult::kIndexFile);
  chmod(idx_.c_str(), 0644);
  EXPECT_EQ(Files(), before);
}

// With no messages present the first number comes from the header's lowest number, raised to 1 if
// that is 0, and not from highest + 1. A base with lowest 500 and highest 0 therefore starts at
// 500.
TEST_F(MailTest, AnEmptyBaseGetsItsFirstMessageBehindTheBaseHeader) {
  struct Case {
    const char* what;
    long lowest;          // lowest number in the header
    long highestWritten;  // highest number in the header
    long expected;        // the first message's number
  } cases[] = {
      {"highest 0, lowest 1", 1, 0, 1},
      {"highest 0, lowest 0", 0, 0, 1},
      {"renumbered base, highest 499, lowest 500", 500, 499, 500},
      {"renumbered base, highest 0, lowest 500", 500, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // The fixture's paths are moved to this case's own directory, so Write and Base work on the
    // empty base.
    msg_ = dir / "MSGS";
    idx_ = dir / "MSGS.IDX";
    host_node::WriteMessageBase(msg_, idx_, {}, c.lowest, 42);
    // Sets the highest number, the first field of the header, to values that WriteMessageBase is
    // not asked for.
    Patch(msg_, 0, host_node::MbfOfWhole(c.highestWritten));
    ASSERT_EQ(Write("first"), MailResult::kDelivered);
    ASSERT_EQ(Write("second"), MailResult::kDelivered);
    host_node::MessageBase base = Base();
    ASSERT_TRUE(base.Sound()) << base.Report();
    // The header's lowest number must match the first message, so 0 becomes 1 in the second case.
    EXPECT_EQ(base.lowest, c.expected);
    EXPECT_EQ(base.highest, c.expected + 1);
    EXPECT_EQ(base.active, 2);
    EXPECT_EQ(base.callers, 42);
    ASSERT_EQ(base.messages.size(), 2u);
    EXPECT_EQ(base.messages[0].number, c.expected);
    EXPECT_EQ(base.messages[0].offset, 128);
    EXPECT_EQ(base.messages[0].body, "first");
    // "first" takes two blocks, so the second message starts at 128 + 256 = 384.
    EXPECT_EQ(base.messages[1].offset, 128 + 2 * 128);
    EXPECT_EQ(base.messages[1].body, "second");
  }
}

// Each case breaks one agreement between header, index and messages in a base of three. Writing on
// top of such a base could overwrite messages or number them wrongly, so the mail must be refused
// before the first byte is written.
TEST_F(MailTest, ABaseThatContradictsItselfIsLeftUntouched) {
  // Exponent byte 0x9F is 31 above 0x80, and 0.5 * 2^31 = 2^30: a whole number, so only a check
  // against the files' real sizes or a limit can reject it.
  const std::string absurd30 = std::string("\x00\x00\x00\x9F", 4);  // 2^30
  struct Case {
    const char* what;
    std::function<void(MailTest*)> spoil;
  } cases[] = {
      {"highest below lowest",
       [](MailTest* t) {
         // In the base header the highest number is at byte 0, the lowest at 4 and the active
         // count at 8, each a four-byte MBF real.
         Patch(t->msg_, 0, host_node::MbfOfWhole(3));
         Patch(t->msg_, 4, host_node::MbfOfWhole(5));
       }},
      {"index position past the index file's end",
       [](MailTest* t) { Patch(t->msg_, 0, host_node::MbfOfWhole(10)); }},
      {"block count 0 in the highest message",
       [](MailTest* t) {
         // messages[2] is the third and highest message. Its block count decides where the next
         // message goes, and with 0 that would be on top of it.
         Patch(t->msg_, t->node_.messages[2].offset + 9, std::string(1, '\0'));
       }},
      {"message offset past the message file's end",
       [](MailTest* t) { Patch(t->idx_, 2 * 64, std::string("\x00\x00\x01\x00", 4)); }},
      {"message offset inside the base header",
       [](MailTest* t) { Patch(t->idx_, 2 * 64, std::string(4, '\0')); }},
      {"index offset at another message's header",
       [](MailTest* t) {
         // The offset now leads to a genuine header, but that of message 2, so a check that merely
         // looks for a valid header would miss it.
         Patch(t->idx_, 2 * 64, t->node_.messages[1].indexRecord.substr(0, 4));
       }},
      {"index offset in the middle of a text",
       [](MailTest* t) {
         std::string off(4, '\0');
         // Stores the offset low byte first. It points at the first text block, 128 bytes behind
         // the header; two bytes suffice as long as this small base stays under 65536 bytes.
         off[0] = static_cast<char>(t->node_.messages[2].offset + 128);
         off[1] = static_cast<char>((t->node_.messages[2].offset + 128) >> 8);
         Patch(t->idx_, 2 * 64, off);
       }},
      {"highest message cut short",
       [](MailTest* t) {
         std::string s = ReadFile(t->msg_);
         // One byte less leaves the last block incomplete, so the block count no longer agrees
         // with the file's length.
         WriteFile(t->msg_, s.substr(0, s.size() - 1));
       }},
      {"negative highest", [](MailTest* t) { Patch(t->msg_, 0, host_node::MbfOfWhole(-3)); }},
      {"highest not a whole number",
       [](MailTest* t) { Patch(t->msg_, 0, std::string("\x00\x00\x20\x82", 4)); }},  // 2.5
      {"absurd highest", [absurd30](MailTest* t) { Patch(t->msg_, 0, absurd30); }},
      {"absurd lowest", [absurd30](MailTest* t) { Patch(t->msg_, 4, absurd30); }},
      {"negative active count",
       [](MailTest* t) { Patch(t->msg_, 8, host_node::MbfOfWhole(-1)); }},
      {"message file shorter than its header",
       [](MailTest* t) { WriteFile(t->msg_, ReadFile(t->msg_).substr(0, 10)); }},
      {"no message numbered but an index",
       [](MailTest* t) { Patch(t->msg_, 0, host_node::MbfOfWhole(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_node::NodeSettings settings;
    settings.messages = 3;
    // A new node for each case, so that no damage carries over to the next.
    ScratchDir dir;
    node_ = host_node::MakeNode(dir / "node", settings);
    msg_ = node_.messageFile;
    idx_ = node_.indexFile;
    c.spoil(this);
    // Taken after the damage is done, so the comparison shows what Write did and nothing else.
    std::string before = Files();
    EXPECT_EQ(Write("must not land"), MailResult::kMessageFile);
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(MailTest, AnEmptyLookingBaseWithDataBehindItsHeaderIsLeftUntouched) {
  ScratchDir dir;
  msg_ = dir / "MSGS";
  idx_ = dir / "MSGS.IDX";
  host_node::WriteMessageBase(msg_, idx_, {}, 1);
  // The first message of an empty base goes to byte 128. These two blocks are in its place, and
  // refusing the mail is what keeps them from being overwritten.
  Patch(msg_, 128, std::string(256, 'q'));
  std::string before = Files();
  EXPECT_EQ(Write("x"), MailResult::kMessageFile);
  EXPECT_EQ(Files(), before);
}

class SendMailTest : public MailTest {
 protected:
  // The working directory matters because PCBOARD.DAT is looked up in the current directory. The
  // node has to exist first, since its environment and directory are taken from node_.
  void SetUp() override {
    MailTest::SetUp();
    MakeNode();
    for (const auto& [name, value] : node_.environment)
      env_.emplace_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    cwd_ = std::make_unique<ScopedCwd>(node_.dir);
    ctx_.state.ProgramDir = dir_ / "";
  }
  std::string OwnLog() { return ReadFile(dir_ / "KESTRUNE.LOG"); }
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  // Belongs to the derived class and so is destroyed before dir_ in MailTest; the scratch
  // directory outlives the stay in it.
  std::unique_ptr<ScopedCwd> cwd_;
  RunContext ctx_;
};

TEST_F(SendMailTest, FindsTheMainMessageBaseThroughTheHostsFiles) {
  ASSERT_EQ(SendMail(ctx_, "Kestrune rejected your upload of FOO.ZIP\n\n", "JOHN CALLER"),
            MailResult::kDelivered);
  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[1].to, "JOHN CALLER");
  EXPECT_EQ(base.messages[1].subject, "Kestrune AutoMail Message");
  EXPECT_EQ(base.messages[1].body, "Kestrune rejected your upload of FOO.ZIP\n\n");

  std::string record;
  // Starts out as a failure, so the check below proves that success really sets it to kNone.
  ConferenceError error = ConferenceError::kRecordFile;
  ASSERT_TRUE(ReadMainConferenceRecord(&record, &error));
  EXPECT_EQ(error, ConferenceError::kNone);
  ASSERT_EQ(record.size(), 267u);
  // The record holds zero-terminated paths in the host's DOS form: the message file at byte 27 and
  // the public upload directory at 185.
  EXPECT_STREQ(record.c_str() + 27, node_.messageFileDos.c_str());
  EXPECT_STREQ(record.c_str() + 185, node_.publicUploadDirDos.c_str());
}

// A mail that the base held by another node for longer than the wait (ten
// seconds) does not take is written to the own log, text and all; a mail to
// a blank name goes to the sysop SETUP names.
TEST_F(SendMailTest, AMailGivenUpIsWrittenToTheOwnLog) {
  std::string before = Files();
  const auto started = std::chrono::steady_clock::now();
  {
    // SendMail has no wait parameter, so this test sits through the full ten seconds.
    LockHolder holder(msg_, 16, 6);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(SendMail(ctx_, "Kestrune rejected your upload of FOO.ZIP\n\nSecond line", "   "),
              MailResult::kLocked);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(Files(), before);
  const std::string log = OwnLog();
  // The text is logged with CR LF line ends and an indent of four blanks, which an empty line of
  // the mail gets as well.
  EXPECT_NE(log.find("  Mail to SYSOP given up (the message base stayed locked by another "
                     "node):\r\n    Kestrune rejected your upload of FOO.ZIP\r\n    \r\n"
                     "    Second line\r\n"),
            std::string::npos)
      << log;
  // Delivered mail leaves nothing in the log.
  EXPECT_EQ(SendMail(ctx_, "delivered", ""), MailResult::kDelivered);
  EXPECT_EQ(OwnLog(), log);
  EXPECT_EQ(Base().messages.back().to, "SYSOP");
}

// Breaks one link at a time in the chain from PCBOARD.DAT through the conference record to the
// message base, and expects the code that names that link.
TEST_F(SendMailTest, HostFilesThatCannotBeUsed) {
  std::string before = Files();
  std::string dat = ReadFile(node_.pcboardDat);
  std::string conf = ReadFile(node_.conferenceFile);
  struct Case {
    const char* what;
    std::function<void()> spoil;
    MailResult result;
  } cases[] = {
      {"no PCBOARD.DAT", [&] { unlink(node_.pcboardDat.c_str()); }, MailResult::kHostDataFile},
      {"PCBOARD.DAT without line 31",
       [&] {
         std::string thirty;
         for (int i = 0; i < 30; ++i) thirty += "0\r\n";
         WriteFile(node_.pcboardDat, thirty);
       },
       MailResult::kHostDataFile},
      {"no conference record file", [&] { unlink(node_.conferenceFile.c_str()); },
       MailResult::kConferenceFile},
      {"conference record cut short",
       [&] { WriteFile(node_.conferenceFile, conf.substr(0, 200)); }, MailResult::kConferenceFile},
      {"message base missing", [&] { unlink(msg_.c_str()); }, MailResult::kMessageFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Saved before the damage because one case deletes the message file. The three files are
    // written back after each case, whichever was broken, so the next case starts from an intact
    // node.
    std::string msgBytes = ReadFile(msg_);
    c.spoil();
    EXPECT_EQ(SendMail(ctx_, "body", "SYSOP"), c.result);
    WriteFile(node_.pcboardDat, dat);
    WriteFile(node_.conferenceFile, conf);
    WriteFile(msg_, msgBytes);
    EXPECT_EQ(Files(), before);
  }
}

// Eight processes with 50 mails each compete for the lock. The parent then compares what they
// reported with what the base holds: each reported mail must be there once, and nothing else
// besides the node's own message.
TEST_F(MailTest, EightNodesMailingAtOnceLeaveAWholeBase) {
  MakeNode();
  constexpr int kProcesses = 8;
  constexpr int kMails = 50;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> pids;
  std::vector<int> results;
  for (int p = 0; p < kProcesses; ++p) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child closes its copy of the write end; a single copy left open would keep the
      // waiting reads below from ending.
      close(start[1]);
      close(out[0]);
      char c;
      while (read(start[0], &c, 1) > 0) {
      }  // all start when the parent closes the pipe
      // One byte per result, 50 in all, which a pipe takes in one write even before the parent
      // starts reading.
      signed char codes[kMails];
      for (int i = 0; i < kMails; ++i) {
        // Node and mail number make each body unique. The padding varies the length: node 1, mail
        // 0 gives 50 * 7 % 300 = 50 letters 'b'. Texts thus need one to three blocks, and a writer
        // working from a stale file end would show.
        std::string body = "Mail " + std::to_string(i) + " from node " + std::to_string(p) +
                           "\n" + std::string((p * kMails + i) * 7 % 300, static_cast<char>('a' + p));
        codes[i] = static_cast<signed char>(WriteMessage(msg_, idx_, body, "NODE " + std::to_string(p)));
      }
      ssize_t w = write(out[1], codes, sizeof codes);
      _exit(w == static_cast<ssize_t>(sizeof codes) ? 0 : 1);
    }
    // Without this the read loop below would not see end of file if a child died early.
    close(out[1]);
    pids.push_back(pid);
    results.push_back(out[0]);
  }
  close(start[0]);
  // The starting signal: with the last write end closed, the children's reads end and they begin
  // together.
  close(start[1]);

  std::map<std::string, int> written;  // body -> times seen
  int delivered = 0;
  for (int p = 0; p < kProcesses; ++p) {
    signed char codes[kMails];
    size_t got = 0;
    // A pipe may hand over fewer bytes than asked for, so reading goes on until the full set or
    // end of file.
    while (got < sizeof codes) {
      ssize_t r = read(results[p], codes + got, sizeof codes - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    close(results[p]);
    int status = 0;
    waitpid(pids[p], &status, 0);
    ASSERT_EQ(got, sizeof codes);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < kMails; ++i) {
      const MailResult result = static_cast<MailResult>(codes[i]);
      // Under this load a mail may wait longer than its ten seconds, so kLocked is allowed;
      // another result would mean that a writer saw the base in a half-written state or failed to
      // write.
      ASSERT_TRUE(result == MailResult::kDelivered || result == MailResult::kLocked)
          << "node " << p << " mail " << i << ": " << int(codes[i]);
      if (result == MailResult::kDelivered) {
        ++delivered;
        // Has to build the same text as the child does, since the body is the key. The count
        // starts at 0 and is raised for each copy found in the base.
        written["Mail " + std::to_string(i) + " from node " + std::to_string(p) + "\n" +
                std::string((p * kMails + i) * 7 % 300, static_cast<char>('a' + p))] = 0;
      }
    }
  }
  // If no mail got through, the comparisons below would hold without showing anything.
  ASSERT_GT(delivered, 0);

  host_node::MessageBase base = Base();
  ASSERT_TRUE(base.Sound()) << base.Report();
  EXPECT_EQ(base.highest, 1 + delivered);
  EXPECT_EQ(base.active, 1 + delivered);
  ASSERT_EQ(base.indexRecords, 1 + delivered);
  // Starts at 1 to pass over the message the node was created with, which no child reported.
  for (size_t n = 1; n < base.messages.size(); ++n) {
    auto it = written.find(base.messages[n].body);
    ASSERT_NE(it, written.end()) << "message " << base.messages[n].number << " was not reported";
    ++it->second;
  }
  // A count of 0 is a mail reported as delivered but lost; 2 would be one written twice.
  for (const auto& [body, seen] : written) EXPECT_EQ(seen, 1) << body;
  // Nothing trails the last message.
  const host_node::Message& last = base.messages.back();
  EXPECT_EQ(base.messageFileSize, last.offset + last.blocks * 128);
}

}  // namespace
}  // namespace kestrune

// Failure recording: the description file, the caller log and the
// uploader's mail, by run mode and settings, in a generated host node.
#include "tester/record_failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScratchDir;
using testing_support::WriteFile;

const char kFirstLine[] = "FILE.ZIP       100  01-01-25  A test upload\r\n";

class RecordFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = host_node::MakeNode(scratch_ / "node");
    node_.ApplyEnvironment();
    cwd_ = std::make_unique<ScopedCwd>(node_.dir);
    desc_ = node_.dir + "/DESC.TXT";
    WriteFile(desc_, kFirstLine);
    ctx_.state.ProgramDir = scratch_ / "";
    ctx_.state.DescriptionFile = desc_;
    ctx_.state.CurrentFileName = "FILE.ZIP";
    ctx_.state.CallerName = "JOHN CALLER              ";
    ctx_.state.RunMode = ModeUploadAnsi;
  }
  size_t Mails() {
    host_node::MessageBase base = host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
    EXPECT_TRUE(base.Sound()) << base.Report();
    return base.messages.size();
  }

  ScratchDir scratch_;
  host_node::Node node_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::string desc_;
  RunContext ctx_;
};

TEST_F(RecordFailureTest, OnlyUploadRunsRecord) {
  const std::string line = "                               | Kestrune> Archive too old!\r\n";
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    WriteFile(desc_, kFirstLine);
    ctx_.state.RunMode = static_cast<RunModeValue>(mode);
    EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Archive too old!"), 1);
    bool upload = mode >= 1 && mode <= 3;
    EXPECT_EQ(ReadFile(desc_), upload ? std::string(kFirstLine) + line : std::string(kFirstLine));
  }
}

TEST_F(RecordFailureTest, CallerLogAndMailAsConfigured) {
  const std::string logBefore = ReadFile(node_.callerLog);
  const size_t mailsBefore = Mails();

  ctx_.config.CallerAll = true;  // Caller off: nothing reaches the caller log
  EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Invalid format"), 1);
  EXPECT_EQ(ReadFile(node_.callerLog), logBefore);
  EXPECT_EQ(Mails(), mailsBefore);

  ctx_.config.Caller = true;
  ctx_.config.MailUser = true;
  EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Invalid format"), 1);
  EXPECT_NE(ReadFile(node_.callerLog).find("      Kestrune> Invalid format"), std::string::npos);
  host_node::MessageBase base = host_node::ReadMessageBase(node_.messageFile, node_.indexFile);
  ASSERT_EQ(base.messages.size(), mailsBefore + 1);
  const host_node::Message& m = base.messages.back();
  EXPECT_EQ(m.to, "JOHN CALLER");
  EXPECT_NE(m.body.find("Kestrune rejected your upload of FILE.ZIP"), std::string::npos) << m.body;
  EXPECT_NE(m.body.find("Kestrune> Invalid format"), std::string::npos);
}

// An OFFLINE or REFRESH run knows no caller: no notice goes to a blank name.
TEST_F(RecordFailureTest, NoNoticeWithoutACaller) {
  const size_t mailsBefore = Mails();
  ctx_.config.MailUser = true;
  for (const char* name : {"", "                         "}) {
    ctx_.state.CallerName = name;
    EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Invalid format"), 1);
  }
  EXPECT_EQ(Mails(), mailsBefore);
}

// A reason the description file does not take never undoes the rejection:
// the upload stays failed and the write error is logged on its own.
TEST_F(RecordFailureTest, UnwritableDescriptionFileKeepsTheRejection) {
  chmod(desc_.c_str(), 0444);  // read-only, also for root
  EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Invalid format"), 1);
  EXPECT_EQ(ReadFile(desc_), kFirstLine);
  ctx_.state.DescriptionFile = node_.dir + "/NO/SUCH/DIR/DESC.TXT";
  EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Invalid format"), 1);
  const std::string log = ReadFile(scratch_ / "KESTRUNE.LOG");
  EXPECT_NE(log.find("Cannot write the reason for failure into " + desc_), std::string::npos) << log;
  EXPECT_NE(log.find("NO/SUCH/DIR/DESC.TXT; the upload stays rejected"), std::string::npos) << log;
}

// The reason goes where the host reads it: in front of the Ctrl-Z that ends
// a DOS text file (which stays last, with anything behind it), and on a line
// of its own when the host's last line has no CR LF.
TEST_F(RecordFailureTest, TheReasonStandsWhereTheHostReadsIt) {
  const std::string reason = "                               | Kestrune> Invalid format\r\n";
  const std::string noEnd = "FILE.ZIP       100  01-01-25  A test upload";
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"whole lines", kFirstLine, kFirstLine + reason},
      {"trailing Ctrl-Z", std::string(kFirstLine) + "\x1a", kFirstLine + reason + "\x1a"},
      {"Ctrl-Z and bytes after it", std::string(kFirstLine) + "\x1aJUNK",
       kFirstLine + reason + "\x1aJUNK"},
      {"no CR LF at the end", noEnd, noEnd + "\r\n" + reason},
      {"no CR LF before Ctrl-Z", noEnd + "\x1a", noEnd + "\r\n" + reason + "\x1a"},
      {"LF alone at the end", noEnd + "\n", noEnd + "\n" + reason},
      {"empty file", "", reason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(desc_, c.before);
    EXPECT_EQ(RecordFailure(ctx_, "Kestrune> Invalid format"), 1);
    EXPECT_EQ(ReadFile(desc_), c.after);
  }
}

TEST_F(RecordFailureTest, AppendDescriptionLine) {
  EXPECT_TRUE(AppendDescriptionLine(ctx_, "Added 2 files"));
  EXPECT_TRUE(AppendDescriptionLine(ctx_, ""));
  EXPECT_EQ(ReadFile(desc_), std::string(kFirstLine) +
                                 "                               | Added 2 files\r\n"
                                 "                               | \r\n");
}

}  // namespace
}  // namespace kestrune

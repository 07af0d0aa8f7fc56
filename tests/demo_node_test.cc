// make-demo-node writes a node that the tester's own readers accept.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tester/host_files.h"
#include "tester/mail.h"
#include "tests/support/host_node.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BinaryDir;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

// Runs the command through the shell and collects its standard output alone; what goes to standard
// error is not in the returned text. The status is the exit code, or -1 when the pipe cannot be
// opened or the command did not end by itself, for instance by a signal.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // Called only once the output is read to its end: pclose waits for the command, which could
  // block on a full pipe that nobody empties.
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(MakeDemoNode, WritesANodeAndPrintsItsEnvironment) {
  ScratchDir scratch;
  // The space in the name makes the quoting in the command necessary and shows that the plain form
  // prints the path without quotes.
  std::string dir = scratch / "demo node";
  int status = 0;
  std::string out = RunCommand("'" + BinaryDir() + "/make-demo-node' '" + dir + "'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out, "PCBDAT=" + dir + "/PCBOARD.DAT\nKESTRUNE_DRIVE_H=" + dir + "\n");

  ScopedEnv pcbdat("PCBDAT", (dir + "/PCBOARD.DAT").c_str());
  ScopedEnv drive("KESTRUNE_DRIVE_H", dir.c_str());
  // PCBOARD.SYS is opened by a relative name, so the node directory has to be the current one by
  // then.
  ScopedCwd cwd(dir);
  kestrune::PcboardSys sys;
  ASSERT_TRUE(kestrune::ReadPcboardSys("PCBOARD.SYS", &sys));
  EXPECT_TRUE(sys.graphics);
  EXPECT_EQ(sys.ansi, 1);
  EXPECT_EQ(sys.node, 1);
  EXPECT_FALSE(sys.local);
  kestrune::PcboardDat dat;
  ASSERT_TRUE(kestrune::ReadPcboardDat(&dat));
  EXPECT_FALSE(dat.portLine);
  EXPECT_FALSE(dat.waitForCts);
  EXPECT_FALSE(dat.fossilLine);
  std::string line;
  ASSERT_TRUE(kestrune::ReadHostLine(dir + "/PCBOARD.DAT", 30, &line));
  EXPECT_EQ(line, "H:\\CALLER.LOG");

  kestrune::RunContext ctx;
  ASSERT_EQ(kestrune::SendMail(ctx, "Demo mail", "JOHN CALLER"), kestrune::MailResult::kDelivered);
  host_node::MessageBase base =
      host_node::ReadMessageBase(dir + "/MSGS/MAIN", dir + "/MSGS/MAIN.IDX");
  ASSERT_TRUE(base.Sound()) << base.Report();
  // The node already holds one message, so the mail just sent is the second, at index 1.
  ASSERT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.messages[1].body, "Demo mail");
}

TEST(MakeDemoNode, ShellFormAndUsage) {
  ScratchDir scratch;
  // An apostrophe cannot stand inside single quotes, so the shell form closes the quotes, writes
  // \' and opens them again: it's becomes 'it'\''s'. The command below wraps the path in double
  // quotes for the same reason.
  std::string dir = scratch / "it's";
  int status = 0;
  std::string out =
      RunCommand("'" + BinaryDir() + "/make-demo-node' --shell \"" + dir + "\"", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(out.find("export KESTRUNE_DRIVE_H='" + scratch.path() + "/it'\\''s'\n"),
            std::string::npos)
      << out;
  RunCommand("'" + BinaryDir() + "/make-demo-node' --help", &status);
  EXPECT_EQ(status, 0);
  // Leaving out the directory is a usage error with status 2, unlike the help asked for above,
  // which ends with 0.
  RunCommand("'" + BinaryDir() + "/make-demo-node' 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

TEST(HostNode, RelativePathsWithoutADrive) {
  ScratchDir scratch;
  host_node::NodeSettings settings;
  // With no drive the message file's DOS name has no letter in front and is relative, so SendMail
  // below works only from the node directory.
  settings.drive = 0;
  host_node::Node node = host_node::MakeNode(scratch / "node", settings);
  EXPECT_EQ(node.messageFileDos, "MSGS\\MAIN");
  ASSERT_EQ(node.environment.size(), 1u);
  ScopedCwd cwd(node.dir);
  kestrune::RunContext ctx;
  ASSERT_EQ(kestrune::SendMail(ctx, "relative", "SYSOP"), kestrune::MailResult::kDelivered);
  host_node::MessageBase base = host_node::ReadMessageBase(node.messageFile, node.indexFile);
  ASSERT_TRUE(base.Sound()) << base.Report();
  EXPECT_EQ(base.messages.size(), 2u);
}

TEST(HostNode, TheReaderFindsWhatIsWrong) {
  ScratchDir scratch;
  host_node::NodeSettings settings;
  settings.messages = 3;
  host_node::Node node = host_node::MakeNode(scratch / "node", settings);
  // The untouched base has to be sound first, or the failure below would not prove that the
  // changed byte was noticed.
  ASSERT_TRUE(host_node::ReadMessageBase(node.messageFile, node.indexFile).Sound());
  std::string msg = testing_support::ReadFile(node.messageFile);
  // The second message's end byte overwritten.
  const host_node::Message& second = node.messages[1];
  // A message fills whole blocks of 128 bytes, padded with spaces. The search starts at its last
  // byte and goes back over the padding: at offset 1024 with 2 blocks it starts at 1279.
  size_t end = msg.find_last_not_of(' ', second.offset + second.blocks * 128 - 1);
  msg[end] = 'x';
  testing_support::WriteFile(node.messageFile, msg);
  host_node::MessageBase base = host_node::ReadMessageBase(node.messageFile, node.indexFile);
  EXPECT_FALSE(base.Sound());
  // The damage has to stay with the second message: its neighbours on both sides are still read as
  // whole.
  EXPECT_TRUE(base.messages[0].whole);
  EXPECT_FALSE(base.messages[1].whole);
  EXPECT_TRUE(base.messages[2].whole);
}

}  // namespace

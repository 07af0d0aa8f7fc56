// End to end: every byte the caller receives, compared with a recorded
// stream. The recordings under tests/fixtures/caller_stream hold the whole
// stream of an upload run as a caller's terminal gets it over a
// pseudo-terminal, with the text of the background screen file (sent
// unchanged, and kept in data/) standing as "<KESTRUNE.SCR>", so that a
// change of the way the tester writes to the line (how many writes, what
// it checks between them) cannot change a byte of what arrives.
//
// A deliberate change of what the caller sees needs new recordings: run the
// test program with KESTRUNE_RECORD_CALLER_STREAMS=1, which writes them into
// the source tree, and review their difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/e2e_node.h"
#include "tests/support/test_support.h"

namespace {

using e2e::Stage;
using testing_support::ReadFile;
using testing_support::SourceDir;
using testing_support::WriteFile;

const std::string kScreenMarker = "<KESTRUNE.SCR>";

const std::vector<e2e::PackedFile> kGoodFiles = {
    {"README.TXT", "A sample upload.\r\n"},
    {"DOCS/GUIDE.TXT", "How to use it.\r\n"},
    {"FILE_ID.DIZ", "\x1b[1;33mCaller stream@X1F demo\r\n|07Second line\r\n"},
};

std::string RecordingPath(const std::string& name) {
  return SourceDir() + "/tests/fixtures/caller_stream/" + name;
}

// What the caller received, with the screen file's text put back as its
// marker (once: an ANSI caller gets it once per file).
std::string WithMarker(std::string received, const std::string& screen) {
  if (screen.empty()) return received;
  const size_t at = received.find(screen);
  if (at != std::string::npos) received.replace(at, screen.size(), kScreenMarker);
  return received;
}

// The offset of the first byte in which two streams differ, for the message.
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

void ExpectRecordedStream(const std::string& recording, const std::string& received,
                          const Stage& s) {
  const std::string got = WithMarker(received, e2e::ScreenText(s.tester + "/KESTRUNE.SCR"));
  if (std::getenv("KESTRUNE_RECORD_CALLER_STREAMS")) {
    WriteFile(RecordingPath(recording), got);
    return;
  }
  const std::string want = ReadFile(RecordingPath(recording));
  ASSERT_FALSE(want.empty()) << "no recording " << RecordingPath(recording);
  const size_t at = FirstDifference(got, want);
  EXPECT_TRUE(got == want) << "the streams differ from byte " << at << " on (received "
                           << got.size() << " bytes, recorded " << want.size() << ")\nreceived: "
                           << testing::PrintToString(got.substr(at, 80))
                           << "\nrecorded: " << testing::PrintToString(want.substr(at, 80));
}

// The ways of reaching the caller's line all carry the same bytes.
struct WayCase {
  const char* name;
  std::string line57 = "-1";          // PCBOARD.DAT: "0" waits for Clear To Send
  std::string line272 = "0";          // "-1": a FOSSIL driver
  std::vector<std::pair<std::string, std::string>> env = {};
  friend void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }
};

class E2eCallerStream : public ::testing::TestWithParam<WayCase> {};

TEST_P(E2eCallerStream, AnAnsiCallerReceivesExactlyTheRecordedScreen) {
  const WayCase& c = GetParam();
  host_node::NodeSettings settings;
  settings.line57 = c.line57;
  settings.line272 = c.line272;
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"}, "2025-06-15", c.env);

  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(s.Pass(), "\r\n\r");
  ExpectRecordedStream("ANSI-PASS.BIN", r.received, s);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, E2eCallerStream,
    ::testing::Values(WayCase{.name = "Uart"},
                      WayCase{.name = "UartWaitingForClearToSend", .line57 = "0"},
                      WayCase{.name = "Fossil", .line272 = "-1"},
                      WayCase{.name = "DosDevice", .env = {{"PCBOS2", "Y"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(E2eCallerStreams, APlainTextCallerReceivesExactlyTheRecordedLines) {
  host_node::NodeSettings settings;
  settings.ansi = false;
  Stage s(settings);
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", kGoodFiles);

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  ASSERT_EQ(r.exitCode, 0) << r.output;
  ExpectRecordedStream("TEXT-PASS.BIN", r.received, s);
}

TEST(E2eCallerStreams, ARejectedUploadReachesAnAnsiCallerExactlyAsRecorded) {
  Stage s;
  s.Description("FOO.ZIP", 1234, "Typed by the caller");
  s.Zip("FOO.ZIP", {{"README.TXT", "Nothing to see.\r\n"}, {"SUB/EICAR.COM", e2e::Eicar()}});

  e2e::Run r = s.Execute({"FOO.ZIP", "UPLOAD", "DESC.TXT"});

  ASSERT_EQ(r.exitCode, 1) << r.output;
  ExpectRecordedStream("ANSI-VIRUS.BIN", r.received, s);
}

}  // namespace

// The run's report: the verdict of a code, the SHA-256 of the upload, the
// JSON object against its schema.
#include "tester/run_report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/json_schema.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing_support::ReadFile;
using testing_support::ReportSchema;
using testing_support::SchemaFaults;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// A row fixes two results at once: the verdict from ClassifyVerdict and the exit code that
// VerdictExitCode makes of it. Error codes share exit code 2 with stopped and untested runs, so a
// caller can tell a rejection (1) from a run that decided nothing.
TEST(RunVerdict, OnlyACompleteTestPasses) {
  struct Case {
    bool tested;
    ResultCode code;
    // Outranks the code: kResultFail with a stop expects kUntested and 2, not kFail and 1.
    bool stopped;
    RunVerdict verdict;
    int exitCode;
  } cases[] = {
      {true, kResultPass, false, RunVerdict::kPass, 0},
      {true, kResultNonArchive, false, RunVerdict::kPass, 0},
      {true, kResultGif, false, RunVerdict::kPass, 0},
      {true, kResultFail, false, RunVerdict::kFail, 1},
      // Internal errors of either class: never a pass.
      {true, kErrorCannotExecute, false, RunVerdict::kUntested, 2},
      {true, kErrorScanFailed, false, RunVerdict::kUntested, 2},
      {true, kErrorTimeLimit, false, RunVerdict::kUntested, 2},
      {true, kErrorKeywordsFile, false, RunVerdict::kUntested, 2},
      // A termination request, even after the tests passed.
      {true, kResultPass, true, RunVerdict::kUntested, 2},
      {true, kResultFail, true, RunVerdict::kUntested, 2},
      // Nothing tested (the configuration could not be loaded).
      {false, kResultPass, false, RunVerdict::kUntested, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << (c.stopped ? " stopped" : ""));
    RunVerdict v = ClassifyVerdict(c.tested, c.code, c.stopped);
    EXPECT_EQ(v, c.verdict);
    EXPECT_EQ(VerdictExitCode(v), c.exitCode);
  }
}

// The empty file has a digest of its own, so an empty string from FileSha256 can only mean that
// the file was not read.
TEST(FileSha256, KnownDigestsAndAMissingFile) {
  ScratchDir scratch;
  WriteFile(scratch / "empty", "");
  WriteFile(scratch / "abc", "abc");
  std::string big(200000, 'a');  // more than one read of the file
  WriteFile(scratch / "big", big);
  EXPECT_EQ(FileSha256(scratch / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(FileSha256(scratch / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Only the form of this digest is checked, and below that it differs from the one of "abc"; no
  // known value is compared.
  EXPECT_EQ(FileSha256(scratch / "big").size(), 64u);
  EXPECT_NE(FileSha256(scratch / "big"), FileSha256(scratch / "abc"));
  EXPECT_EQ(FileSha256(scratch / "missing"), "");
}

// Joins the checks in array order as "name=outcome" with a blank after each pair, so expected
// texts end in a blank and an empty array gives "". The report is const: operator[] adds no key
// here, and the keys read must exist.
std::string Outcomes(const json& report) {
  std::string text;
  for (const json& c : report["checks"])
    text += c["name"].get<std::string>() + "=" + c["outcome"].get<std::string>() + " ";
  return text;
}

TEST(ReportJson, EachCheckWithItsOutcomeAndTheSchemaHolds) {
  ScratchDir scratch;
  WriteFile(scratch / "UP.ZIP", "abc");
  // Only the keyword check and one scanner are switched on. That is why "comment", recorded with
  // code 0, is expected as "skipped" and not as "passed".
  Configuration config{};
  config.KeyWords = true;
  config.VirusCount = 1;
  struct Case {
    const char* name;
    std::vector<CheckRecord> checks;
    RunVerdict verdict;
    // Holds more than the recorded checks: the report also names those the run did not reach. An
    // archive lists ten names, a non-archive or GIF three, an invalid format just "recognition".
    const char* outcomes;
  } cases[] = {
      {"an archive that a scanner could not test",
       {{"recognition", 0}, {"keywords", 0}, {"comment", 0}, {"added file", 0},
        {"removed files", 0}, {"embedded archives", 0}, {"description", 0},
        {"viruses", kErrorScanFailed}},
       RunVerdict::kUntested,
       "recognition=passed keywords=passed comment=skipped added file=skipped "
       "removed files=skipped embedded archives=passed description=passed viruses=error "
       "trashcan=not run duplicates=not run "},
      {"an archive rejected by the keyword list",
       {{"recognition", 0}, {"keywords", 1}},
       RunVerdict::kFail,
       "recognition=passed keywords=failed comment=not run added file=not run "
       "removed files=not run embedded archives=not run description=not run "
       "viruses=not run trashcan=not run duplicates=not run "},
      {"an accepted non-archive",
       {{"recognition", kResultNonArchive}, {"viruses", 0}, {"duplicates", 0}},
       RunVerdict::kPass, "recognition=passed viruses=passed duplicates=skipped "},
      {"a GIF with a virus", {{"recognition", kResultGif}, {"viruses", 1}}, RunVerdict::kFail,
       "recognition=passed viruses=failed duplicates=not run "},
      {"an invalid format", {{"recognition", 1}}, RunVerdict::kFail, "recognition=failed "},
      {"nothing tested", {}, RunVerdict::kUntested, ""},
  };
  const json schema = ReportSchema();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord record;
    record.checks = c.checks;
    // True for the two archive rows only, whose recognition code is 0. The empty() test comes
    // first because the last row has no checks[0] to read.
    record.haveContents = !c.checks.empty() && c.checks[0].code == 0;
    record.fileCount = record.haveContents ? 3 : 0;
    // Packed as years since 1980 from bit 9, the month from bit 5 and the day below: 46 gives 1980
    // + 46 = 2026. Both dates are set even without contents, so the null expected below must
    // follow from haveContents.
    record.newestDate = (46 << 9) | (12 << 5) | 24;  // 2026-12-24
    record.oldestDate = (36 << 9) | (1 << 5) | 2;    // 2016-01-02
    RunReport report;
    report.mode = "synchronet";
    report.upload = scratch / "UP.ZIP";
    report.verdict = c.verdict;
    report.haveDescription = true;
    // The hex escape ends at "s", which is no hexadecimal digit; a letter from a to f there would
    // be taken into it.
    report.description = "Caller\xe9s text\n";  // not UTF-8
    const json j = ReportJson(report, record, config);
    EXPECT_EQ(Outcomes(j), c.outcomes);
    EXPECT_EQ(SchemaFaults(schema, j), std::vector<std::string>());
    // The three bytes of "abc" in UP.ZIP; no size is set in the report or the record.
    EXPECT_EQ(j["upload"]["size"], 3);
    if (record.haveContents) {
      EXPECT_EQ(j["contents"]["newest"], "2026-12-24");
      EXPECT_EQ(j["contents"]["oldest"], "2016-01-02");
    } else {
      EXPECT_TRUE(j["contents"].is_null());
    }
    // Written and read back whole, the byte that is no UTF-8 replaced.
    ASSERT_TRUE(WriteReportFile(scratch / "report.json", j));
    const json back = json::parse(ReadFile(scratch / "report.json"));
    // EF BF BD is U+FFFD in UTF-8, so the single byte E9 comes back as three.
    EXPECT_EQ(back["description"], "Caller\xef\xbf\xbds text\n");
    EXPECT_EQ(back["verdict"], VerdictName(c.verdict));
  }
  // The parent directories are not created: the call has to return false, not throw.
  EXPECT_FALSE(WriteReportFile(scratch / "no/such/dir/report.json", json::object()));
}

// The schema check itself finds what is wrong, so that a report that passes
// it does so for a reason.
TEST(ReportSchema, FindsWhatIsWrong) {
  ScratchDir scratch;
  RunReport report;
  report.mode = "wwiv";
  const json good = ReportJson(report, RunRecord(), Configuration{});
  // The rows below expect exactly one fault each, which proves something only if the unchanged
  // report has none.
  ASSERT_EQ(SchemaFaults(ReportSchema(), good), std::vector<std::string>());
  struct Case {
    // Where the value is put. "/extra" names a key the report lacks, and the assignment through
    // the pointer creates it.
    const char* pointer;
    json value;
    const char* fault;
  } cases[] = {
      {"/verdict", "passed", "/verdict: \"passed\" is not one of"},
      {"/accepted", 1, "/accepted: is number, not \"boolean\""},
      {"/upload/sha256", "ABC", "/upload/sha256: \"ABC\" does not match"},
      {"/checks", json::array({{{"name", "viruses"}, {"outcome", "ok"}, {"code", 0}}}),
       "/checks/0/outcome: \"ok\" is not one of"},
      {"/extra", 1, "/: has extra, which the schema does not allow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    // A fresh copy for each row, so that faults do not add up.
    json bad = good;
    bad[json::json_pointer(c.pointer)] = c.value;
    std::vector<std::string> faults = SchemaFaults(ReportSchema(), bad);
    // Must stop the test here, since faults[0] is read next.
    ASSERT_EQ(faults.size(), 1u);
    // rfind from position 0 matches only at the start, so the rest of the message may vary.
    EXPECT_EQ(faults[0].rfind(c.fault, 0), 0u) << faults[0];
  }
  // Overwriting a value cannot take a key away, so this case stands outside the table.
  json missing = good;
  missing.erase("reason");
  EXPECT_EQ(SchemaFaults(ReportSchema(), missing), std::vector<std::string>{"/: lacks reason"});
}

}  // namespace
}  // namespace kestrune

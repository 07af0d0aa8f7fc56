// A tester set up as the sample installation has it, for the unit tests of
// recognition, the pipeline and embedded archives: the sample KESTRUNE.INI
// loaded, the sample list files in a scratch tester directory, the adapters
// and the test programs on PATH, and an upload run (quiet, so nothing goes to
// a caller) with a description file. The current directory is the scratch
// directory, which also holds the uploads.
#ifndef KESTRUNE_TESTS_SUPPORT_TESTER_FIXTURE_H_
#define KESTRUNE_TESTS_SUPPORT_TESTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shared/profile.h"
#include "tester/run_context.h"
#include "tests/support/archive_maker.h"
#include "tests/support/test_support.h"

namespace testing_support {

class TesterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    tester_ = scratch_ / "kestrune";
    fs::create_directories(tester_);
    for (const auto& e : fs::directory_iterator(SourceDir() + "/data/install"))
      if (e.is_regular_file()) fs::copy_file(e.path(), tester_ + "/" + e.path().filename().string());
    ctx_ = std::make_unique<kestrune::RunContext>();
    ASSERT_EQ(kestrune::LoadConfiguration(SourceDir() + "/data/install/KESTRUNE.INI", ctx_->config), 0);
    kestrune::Configuration& c = ctx_->config;
    // Screening that needs more than the archive itself stays off here.
    c.GIFRes = false;
    c.GIFXRes = c.GIFYRes = c.GIFZRes = 0;
    c.MailError = c.MailUser = c.MailVirus = false;
    c.Caller = c.CallerAll = false;
    c.FailNoDIZ = false;
    c.VirusCount = 0;  // the scanners have tests of their own
    ctx_->state.ProgramDir = tester_ + "/";
    ctx_->state.RunMode = kestrune::ModeUploadQuiet;
    ctx_->state.NodeText = "001";
    ctx_->state.DescriptionFile = scratch_ / "DESC.TXT";
    WriteFile(ctx_->state.DescriptionFile, "FILE.ZIP       100  01-01-25  A test upload\r\n");
    cwd_ = std::make_unique<ScopedCwd>(scratch_.path());
    // The stand-ins' records: outside the work tree, where a confined
    // program may write only because the test allows it.
    records_ = scratch_ / "records";
    fs::create_directories(records_);
    ctx_->childWritableDirectories.push_back(records_);
  }

  // The own log of the tester directory (closed first: it stays open, and
  // buffered, from its first entry on).
  std::string OwnLog() {
    ctx_->ownLog.Close();
    return ReadFile(tester_ + "/KESTRUNE.LOG");
  }
  void ClearOwnLog() {
    ctx_->ownLog.Close();
    std::filesystem::remove(tester_ + "/KESTRUNE.LOG");
  }
  std::string Description() const { return ReadFile(ctx_->state.DescriptionFile); }
  // Row 8 of the status screen from column `from`, trailing blanks removed.
  std::string Row(int row, int from = 1) const {
    std::string text = ctx_->screen.RowBytes(row).substr(static_cast<size_t>(from - 1));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  int Index(const char* extension) const {
    for (int i = 0; i < ctx_->config.ArchiverCount; ++i)
      if (std::string(ctx_->config.Archivers[i].extension) == extension) return i;
    return -1;
  }

  ScratchDir scratch_;
  std::string tester_;
  std::string records_;
  ArchiverPath path_;
  std::unique_ptr<kestrune::RunContext> ctx_;
  std::unique_ptr<ScopedCwd> cwd_;
};

// The files every test archive holds.
inline std::vector<ArchiveEntry> SampleFiles() {
  return {{"README.TXT", "A sample upload.\r\n"}, {"FILE_ID.DIZ", "Sample upload for the tests\r\n"}};
}

}  // namespace testing_support

#endif  // KESTRUNE_TESTS_SUPPORT_TESTER_FIXTURE_H_

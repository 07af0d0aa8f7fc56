// The DOS answers to real failures: each kind of failure gives one DOS error,
// whichever service of the layer meets it.
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace dos {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteFile;

// Puts the same few broken paths through deletion, copying, text writing and redirection, so that
// a service with an errno mapping of its own shows up as a differing answer.
TEST(DosErrorTest, EachFailureGivesOneDosErrorInEveryService) {
  ScratchDir dir;
  WriteFile(dir / "FILE.TXT", "text\r\n");
  const std::string missingFile = dir / "MISSING.TXT";
  // Fails with ENOENT just as missingFile does; the two are told apart by whether the directory
  // part of the path exists.
  const std::string missingDir = dir / "NODIR/MISSING.TXT";
  const std::string underFile = dir / "FILE.TXT/MISSING.TXT";  // ENOTDIR

  // Reduces a failed open to its error. The checks are EXPECT and not ASSERT, since a fatal
  // assertion cannot stand in a function that returns a value.
  auto writerOpen = [](const std::string& path) {
    TextWriter w;
    DosError err = kNoError;
    EXPECT_FALSE(w.Open(path, WriteMode::Create, Share::DenyNone, &err));
    return err;
  };
  auto redirect = [](const std::string& path) {
    DosError err = kNoError;
    EXPECT_FALSE(OpenRedirection(path, RedirectMode::Input, false, &err).valid());
    return err;
  };
  struct Case {
    const char* what;
    std::function<DosError()> call;
    DosError expected;
  };
  // The calls are stored and run in the loop, so a failure is reported under its case's name.
  // /dev/full opens normally and fails each write with ENOSPC, which tests the error path after
  // the open. MakeDirectory gives access denied for an existing name, although EEXIST otherwise
  // maps to kFileExists.
  const Case cases[] = {
      {"delete a missing file", [&] { return DeleteFile(missingFile); }, kFileNotFound},
      {"delete in a missing directory", [&] { return DeleteFile(missingDir); }, kPathNotFound},
      {"delete below a file", [&] { return DeleteFile(underFile); }, kPathNotFound},
      {"copy a missing file", [&] { return CopyFile(missingFile, dir / "COPY.TXT"); },
       kFileNotFound},
      {"copy into a missing directory", [&] { return CopyFile(dir / "FILE.TXT", missingDir); },
       kPathNotFound},
      {"copy onto a full disk", [&] { return CopyFile(dir / "FILE.TXT", "/dev/full"); },
       kDiskFull},
      {"write in a missing directory", [&] { return writerOpen(missingDir); }, kPathNotFound},
      {"write below a file", [&] { return writerOpen(underFile); }, kPathNotFound},
      {"redirect from a missing file", [&] { return redirect(missingFile); }, kFileNotFound},
      {"redirect from a missing directory", [&] { return redirect(missingDir); },
       kPathNotFound},
      {"redirect from below a file", [&] { return redirect(underFile); }, kPathNotFound},
      {"make an existing directory", [&] { return MakeDirectory(dir.path()); }, kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }
}

TEST(DosErrorTest, AProgramThatCannotStartGivesItsLoadError) {
  ScratchDir dir;
  WriteFile(dir / "plain", "data\n");
  WriteFile(dir / "garbage", "no program at all\n");
  // With the execute bit set the start gets past the permission check and fails on the contents,
  // with ENOEXEC; "plain" is left without the bit to fail earlier.
  ASSERT_EQ(chmod((dir / "garbage").c_str(), 0755), 0);
  struct Case {
    std::string path;
    DosError expected;
  };
  const Case cases[] = {
      {dir / "missing", kFileNotFound},
      {dir / "plain", kAccessDenied},
      {dir / "garbage", kBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ChildProgram child;
    child.path = c.path;
    // Starts as success, so a failed start that reports no reason does not pass.
    DosError err = kNoError;
    EXPECT_EQ(RunAndWait(child, &err), -1);
    EXPECT_EQ(err, c.expected);
  }
}

}  // namespace
}  // namespace dos

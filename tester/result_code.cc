// The table of result codes.
//
// Every internal error that comes before the tests of an upload have all run
// rejects it: an upload is passed only when it was tested through. The class
// of a code says more than that: kUntested marks the codes whose cause lies
// in the upload's contents or in what testing them needs (the work
// directory, the file to test, a scanner that could not give a verdict, the
// time limit, archives nested too deep or too many), kTesterFailure the
// tester's own failures (the host files, the configuration, the list files,
// a program that cannot be started); after an upload was tested, only a
// failure of the tester's own (posting, removing the work directory) is
// left, and it takes the error path that lets the upload through for the
// sysop to examine. Each code's reason is what the rejection says.
#include "tester/result_code.h"

#include <iterator>

#include "shared/verdict_text.h"

namespace kestrune {

namespace {

struct ResultCodeEntry {
  ResultCode code;
  int16_t number;
  ResultClass kind;
  const char* text;    // appended to the error message; nullptr: the step logged the cause
  const char* reason;  // kUntested: the reason for failure
};

constexpr const char* kUntestable = kUntestedReason;

using enum ResultClass;

constexpr ResultCodeEntry kTable[] = {
    {kResultPass, 0, kVerdict, "", nullptr},
    {kResultFail, 1, kVerdict, "", nullptr},
    {kResultNonArchive, 2, kVerdict, "", nullptr},
    {kResultGif, 3, kVerdict, "", nullptr},
    {kErrorIncorrectParameters, -1, kTesterFailure, "\n  (Incorrect Parameters)", nullptr},
    {kErrorHostStatusFile, -2, kTesterFailure, "\n  (Cannot access PCBOARD.SYS)", nullptr},
    {kErrorHostDataFile, -3, kTesterFailure, "\n  (Cannot access PCBOARD.DAT)", nullptr},
    {kErrorConfigurationFile, -4, kTesterFailure, "\n  (Cannot access KESTRUNE.INI)", nullptr},
    {kErrorOldConfiguration, -5, kTesterFailure,
     "\n  (Old/Invalid configuration (.INI) in use)", nullptr},
    {kErrorScreenFile, -6, kTesterFailure, "\n  (Cannot access specified .SCR file)", nullptr},
    {kErrorDescriptionFile, -7, kTesterFailure, "\n  (Cannot open description file)", nullptr},
    {kErrorVerdictFile, -8, kTesterFailure, "\n  (Cannot create PCBPASS.TXT/PCBFAIL.TXT)",
     nullptr},
    {kErrorMakeWorkDirectory, -9, kUntested, "\n  (Cannot make work directory)", kUntestable},
    {kErrorRemoveWorkDirectory, -10, kTesterFailure, "\n  (Cannot remove work directory)",
     nullptr},
    {kErrorOpenFileToTest, -11, kUntested, "\n  (Cannot open file to test)", kUntestable},
    {kErrorReadFileToTest, -12, kUntested, "\n  (Cannot read from file to test)", kUntestable},
    {kErrorFileToTestMissing, -13, kTesterFailure, "\n  (File to test does not exist)", nullptr},
    {kErrorOpenFileIdDiz, -14, kUntested, "\n  (Cannot open FILE_ID.DIZ)", kUntestable},
    {kErrorWriteDescriptionFile, -16, kTesterFailure, "\n  (Cannot write to description file)",
     nullptr},
    {kErrorOpenKscFile, -20, kTesterFailure, "\n  (Cannot open/read KSC file)", nullptr},
    {kErrorTrashcanFile, -21, kTesterFailure, "\n  (Cannot access trashcan file)", nullptr},
    {kErrorInvalidKscFile, -23, kTesterFailure, "\n  (Invalid KSC or cannot read KSC)", nullptr},
    {kErrorCannotExecute, -25, kTesterFailure, "\n  (Invalid execute external process attempt)",
     nullptr},
    {kErrorCommandTooLong, -26, kTesterFailure, "\n  (Command is too long)", nullptr},
    {kErrorKeywordsFile, -28, kTesterFailure, "\n  (Cannot access keys file)", nullptr},
    {kErrorExternalProgram, -35, kTesterFailure, nullptr, nullptr},
    {kErrorOldKscFile, -36, kTesterFailure, "\n  (Old KSC in use)", nullptr},
    {kErrorDeletionListFile, -37, kTesterFailure, "\n  (Cannot access deletion list file)",
     nullptr},
    {kErrorPrivilegedUserFile, -38, kTesterFailure, "\n  (Cannot access privileged user file)",
     nullptr},
    {kErrorTimeLimit, -45, kUntested, nullptr, "Kestrune> Test took too long"},
    {kErrorNestedTooDeep, -47, kUntested, "\n  (Embedded archives nested too deep to test)",
     kUntestable},
    {kErrorTooManyArchives, -48, kUntested, "\n  (Too many embedded archives to test)",
     "Kestrune> Test took too long"},
    {kErrorStopped, -46, kStopped, "", nullptr},
    {kErrorScanFailed, -35, kUntested, nullptr, kUntestable},
    {kErrorPostingFailed, -37, kTesterFailure, "\n  (Posting the upload failed)", nullptr},
};

constexpr ResultCodeEntry kUnknown = {kResultPass, 0, kTesterFailure, "", nullptr};

constexpr const ResultCodeEntry& Entry(ResultCode code) {
  for (const ResultCodeEntry& e : kTable)
    if (e.code == code) return e;
  return kUnknown;
}

// Every code but the shared-number meanings shows its own value.
constexpr bool NumbersAreValues() {
  for (const ResultCodeEntry& e : kTable)
    if (e.code > kSharedNumberBase && e.number != e.code) return false;
  return true;
}
static_assert(NumbersAreValues());

}  // namespace

ResultClass ResultCodeClass(ResultCode code) { return Entry(code).kind; }

int ResultCodeNumber(ResultCode code) {
  const ResultCodeEntry& e = Entry(code);
  return &e == &kUnknown ? static_cast<int>(code) : e.number;
}

const char* ResultCodeText(ResultCode code) {
  const char* text = Entry(code).text;
  return text ? text : "";
}

bool CauseLoggedByStep(ResultCode code) { return Entry(code).text == nullptr; }

const char* UntestedReason(ResultCode code) {
  const char* reason = Entry(code).reason;
  return reason ? reason : kUntestable;
}

}  // namespace kestrune

// Result codes: what each step of the tester hands up to the driver, and the
// one table that says for each code its number, its log text and what the
// driver does with it.
#ifndef KESTRUNE_TESTER_RESULT_CODE_H_
#define KESTRUNE_TESTER_RESULT_CODE_H_

#include <cstdint>

namespace kestrune {

// The value of each code is the number that PCBPASS.TXT and the logs show,
// except for a meaning that shares its number with another (posting and
// DELETE.PCB both show -37; a scanner that could not test and a program
// that could not run both show -35): those have a value of their own below
// kSharedNumberBase, so that the table tells them apart, and
// ResultCodeNumber gives the number shown.
//
// A plain enum, so that a code compares and prints as its number; no number
// converts to a code without a cast. The type is [[nodiscard]]: a code that
// a step returns is looked at, or dropped with a cast to void and the reason.
enum [[nodiscard]] ResultCode : int16_t {
  // Verdicts.
  kResultPass = 0,
  kResultFail = 1,                  // recorded by the test that failed
  kResultNonArchive = 2,            // passed: accepted non-archive, or AnyFile
  kResultGif = 3,                   // passed: accepted GIF picture

  // Internal errors.
  kErrorIncorrectParameters = -1,
  kErrorHostStatusFile = -2,        // PCBOARD.SYS
  kErrorHostDataFile = -3,          // PCBOARD.DAT
  kErrorConfigurationFile = -4,     // KESTRUNE.INI
  kErrorOldConfiguration = -5,
  kErrorScreenFile = -6,
  kErrorDescriptionFile = -7,
  kErrorVerdictFile = -8,           // PCBPASS.TXT or PCBFAIL.TXT
  kErrorMakeWorkDirectory = -9,
  kErrorRemoveWorkDirectory = -10,
  kErrorOpenFileToTest = -11,
  kErrorReadFileToTest = -12,
  kErrorFileToTestMissing = -13,
  kErrorOpenFileIdDiz = -14,
  kErrorWriteDescriptionFile = -16,
  kErrorOpenKscFile = -20,          // raised nowhere in this version
  kErrorTrashcanFile = -21,
  kErrorInvalidKscFile = -23,       // raised nowhere in this version
  kErrorCannotExecute = -25,        // a program not found
  kErrorCommandTooLong = -26,
  kErrorKeywordsFile = -28,
  kErrorExternalProgram = -35,      // an external program could not do its work
  kErrorOldKscFile = -36,           // raised nowhere in this version
  kErrorDeletionListFile = -37,
  kErrorPrivilegedUserFile = -38,
  kErrorTimeLimit = -45,            // a child ran past TimeLimit and was stopped
  kErrorStopped = -46,              // a termination request stopped the child
  kErrorNestedTooDeep = -47,        // an embedded archive below the nesting limit
  kErrorTooManyArchives = -48,      // more embedded archives than EmbeddedLimit

  // Meanings that share their number with another.
  kSharedNumberBase = -1000,
  kErrorScanFailed = kSharedNumberBase - 35,     // shows -35
  kErrorPostingFailed = kSharedNumberBase - 37,  // shows -37
};

// What the driver does with a code.
enum class ResultClass : uint8_t {
  kVerdict,         // 0 to 3: pass or fail as the code says
  kTesterFailure,   // the tester's own failure: the error path, the upload is
                    // accepted for the sysop to examine
  kUntested,        // the upload's contents could not be tested: the error is
                    // reported as on the error path, and the upload rejected
  kStopped,         // a termination request: the run ends with PCBFAIL.TXT
};

ResultClass ResultCodeClass(ResultCode code);
// The number PCBPASS.TXT and the logs show for a code.
int ResultCodeNumber(ResultCode code);
// The text appended to "Kestrune failed with error code: %d" ("" when none).
const char* ResultCodeText(ResultCode code);
// Whether the step that raised the code has logged its cause already (the
// failed external programs, the time limit): the driver then logs nothing
// of its own, and the error path's PCBPASS.TXT names an external program.
bool CauseLoggedByStep(ResultCode code);
// For a kUntested code: the reason the upload is rejected with.
const char* UntestedReason(ResultCode code);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RESULT_CODE_H_

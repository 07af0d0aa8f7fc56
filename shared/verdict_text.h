// The verdict text that more than one program writes: the tester, the
// bridge and the PCBTEST.BAT that SETUP writes all leave PCBFAIL.TXT with it
// until an upload's tests have ended.
#ifndef KESTRUNE_SHARED_VERDICT_TEXT_H_
#define KESTRUNE_SHARED_VERDICT_TEXT_H_

namespace kestrune {

// PCBFAIL.TXT of an upload that could not be tested (the host shows the
// caller what follows the line break).
inline constexpr char kUntestedVerdict[] = "\n\rKestrune> Upload could not be tested";
// The reason alone, as the description file and the caller log take it.
inline constexpr const char* kUntestedReason = kUntestedVerdict + 2;

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_VERDICT_TEXT_H_

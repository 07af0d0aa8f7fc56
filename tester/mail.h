// Mail in the host's message base.
#ifndef KESTRUNE_TESTER_MAIL_H_
#define KESTRUNE_TESTER_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// 0, or -3 (PCBOARD.DAT), -4 (conference record file) and WriteMessage's codes.
// A blank recipient (mail before the configuration names the sysop) is
// kDefaultSysopName. A mail that cannot be delivered to a host that has a
// PCBOARD.DAT is written to KESTRUNE.LOG, addressee and text.
int SendMail(RunContext& ctx, std::string_view body, std::string_view recipient);
// SendMail for a mail whose text is in the own log already (the error mail):
// nothing is logged when it cannot be delivered.
int DeliverMail(RunContext& ctx, std::string_view body, std::string_view recipient);
// 0 or -1 (message file), -2 (index file), -10 (lock held), -5 (header block),
// -6 (base header), -7 (index record); also -1 for a base whose header
// contradicts its index (nothing is written into it). A lock that another
// node holds is tried again in short steps for lockWaitMillis before -10.
inline constexpr int kMailLockMillis = 10000;
int WriteMessage(std::string_view messageFile, std::string_view indexFile,
                 std::string_view body, std::string_view recipient,
                 int lockWaitMillis = kMailLockMillis);

double MbfToReal(const uint8_t mbf[4]);
void RealToMbf(double value, uint8_t mbf[4]);
// Copies text into a fixed-width field, cut or filled with blanks.
void PutField(uint8_t* field, size_t width, std::string_view text);
long DayNumber(int year, int month, int day);

// Reads the conference record file path from line 31 of PCBOARD.DAT in the
// current directory and the first 267-byte record; false on failure (*code
// -3 or -4).
bool ReadMainConferenceRecord(std::string* record, int* code);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_MAIL_H_

// Mail in the host's message base.
#ifndef KESTRUNE_TESTER_MAIL_H_
#define KESTRUNE_TESTER_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// 0, or -3 (PCBOARD.DAT), -4 (conference record file) and WriteMessage's codes.
int SendMail(RunContext& ctx, std::string_view body, std::string_view recipient);
// 0 or -1 (message file), -2 (index file), -10 (lock held), -5 (header block),
// -6 (base header), -7 (index record); also -1 for a base whose header
// contradicts its index (nothing is written into it).
int WriteMessage(std::string_view messageFile, std::string_view indexFile,
                 std::string_view body, std::string_view recipient);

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

// STUB: to be replaced.
#include "tester/mail.h"
namespace kestrune {
int SendMail(RunContext&, std::string_view, std::string_view) { return -3; }
int WriteMessage(std::string_view, std::string_view, std::string_view, std::string_view) { return -1; }
double MbfToReal(const uint8_t*) { return 0; }
void RealToMbf(double, uint8_t*) {}
void PutField(uint8_t*, size_t, std::string_view) {}
long DayNumber(int, int, int) { return 0; }
bool ReadMainConferenceRecord(std::string*, int* code) { *code = -3; return false; }
}  // namespace kestrune

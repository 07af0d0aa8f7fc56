// Mail in the host's message base.
#ifndef KESTRUNE_TESTER_MAIL_H_
#define KESTRUNE_TESTER_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// Why the main conference's record cannot be read.
enum class ConferenceError : int8_t {
  kNone = 0,
  kHostDataFile = -3,  // PCBOARD.DAT cannot be read, or has no line 31
  kRecordFile = -4,    // the conference record file cannot be opened or read whole
};

// What became of a mail: delivered, or what stood in the way (the host's
// files as ConferenceError names them, or the message base).
enum class MailResult : int8_t {
  kDelivered = 0,
  kMessageFile = -1,      // the message file cannot be opened or read, or its
                          // header contradicts its index (nothing is written)
  kIndexFile = -2,        // the index file cannot be opened
  kHostDataFile = -3,     // PCBOARD.DAT
  kConferenceFile = -4,   // the conference record file
  kMessageBlocks = -5,    // the message's header block or text not written
  kBaseHeader = -6,       // the base header not written
  kIndexRecord = -7,      // the index record not written
  kLocked = -10,          // another node held the message base's lock
};

// A blank recipient (mail before the configuration names the sysop) is
// kDefaultSysopName. A mail that cannot be delivered to a host that has a
// PCBOARD.DAT is written to KESTRUNE.LOG, addressee and text.
MailResult SendMail(RunContext& ctx, std::string_view body, std::string_view recipient);
// SendMail for a mail whose text is in the own log already (the error mail):
// nothing is logged when it cannot be delivered.
MailResult DeliverMail(RunContext& ctx, std::string_view body, std::string_view recipient);
// Writes a message into the base: kDelivered, or one of the message base's
// results (kMessageFile to kIndexRecord, kLocked). A lock that another node
// holds is tried again in short steps for lockWaitMillis before kLocked.
inline constexpr int kMailLockMillis = 10000;
MailResult WriteMessage(std::string_view messageFile, std::string_view indexFile,
                        std::string_view body, std::string_view recipient,
                        int lockWaitMillis = kMailLockMillis);

double MbfToReal(const uint8_t mbf[4]);
void RealToMbf(double value, uint8_t mbf[4]);
// Copies text into a fixed-width field, cut or filled with blanks.
void PutField(uint8_t* field, size_t width, std::string_view text);
long DayNumber(int year, int month, int day);

// Reads the conference record file path from line 31 of PCBOARD.DAT in the
// current directory and the first 267-byte record; false on failure, with
// *error saying why (kNone on success).
bool ReadMainConferenceRecord(std::string* record, ConferenceError* error);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_MAIL_H_

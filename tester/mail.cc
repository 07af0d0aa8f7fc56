// Private messages in the host's main message base, written in the host's
// own format: a message file of 128-byte blocks with Microsoft Binary Format
// numbers and an index file of 64-byte records.
//
// Message file: bytes 0..15 hold highest, lowest, active count and callers
// (MBF singles); the rest of the first 128-byte block belongs to the host.
// Each message is one 128-byte header block followed by its text blocks.
// Index record n (from 0) belongs to message number lowest + n.
//
// Writers lock bytes 16..21 of the message file (an fcntl byte-range lock).
// A region another node holds is tried again every few hundredths of a
// second for kMailLockMillis; only then is the mail given up, and the text of
// a mail given up goes to KESTRUNE.LOG, so that nothing is lost unseen. Everything is written while the lock is held: the new
// message, its index record and then the base header, so that no reader on
// another node ever finds a highest number whose index record is missing,
// and a write cut short leaves a base the next writer can still extend.
//
// A base the tester cannot read consistently is never written into: when the
// header's numbers are not whole numbers in range, when the highest message's
// index record lies past the index file's end, when its offset lies past the
// message file's end, when the header block found there carries another
// number or a block count of 0, WriteMessage returns MailResult::kMessageFile
// and leaves both files as they were.
//
// An empty base (no message yet: highest 0 or one below lowest, an empty
// index file and nothing behind the 128-byte base header) receives its first
// message directly after the base header, numbered lowest (1 when lowest is
// 0, which then becomes the lowest number), with index record 0.
#include "tester/mail.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/binary_file.h"
#include "platform/clock.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/profile.h"
#include "tester/logs.h"

namespace kestrune {

namespace {

constexpr int kBlock = 128;
constexpr int kIndexRecord = 64;
constexpr int kConferenceRecord = 267;
constexpr long long kLockOffset = 16;
constexpr long long kLockLength = 6;
// The numbers must stay exact in a 24-bit mantissa after adding 1.
constexpr double kMaxNumber = 16777214.0;
// The block count is one unsigned byte: the header block and at most 254
// text blocks.
constexpr size_t kMaxTextBlocks = 254;
constexpr size_t kMaxBody = kMaxTextBlocks * kBlock - 1;
// A base that cannot be read consistently is not written into.
constexpr MailResult kUnreadableBase = MailResult::kMessageFile;

constexpr const char* kFrom = "KESTRUNE";
constexpr const char* kSubject = "Kestrune AutoMail Message";

void PutInt32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = (v >> 24) & 0xFF;
}

int32_t GetInt32(const uint8_t* p) {
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

bool SaneNumber(double v) {
  return std::isfinite(v) && v >= 0 && v <= kMaxNumber && v == std::floor(v);
}

// Where the new message goes, worked out from the base as found.
struct Placement {
  double number = 0;          // the new message's number
  double newLowest = 0;       // lowest number after the write
  double newActive = 0;
  long long position = 0;     // its header block in the message file
  long long indexPos = 0;     // its record in the index file
  uint8_t header[kBlock] = {};        // copied header of the highest message
  uint8_t record[kIndexRecord] = {};  // copied index record of the highest message
};

MailResult PlaceMessage(dos::BinaryFile& msg, dos::BinaryFile& idx, uint8_t base[16],
                        Placement* p) {
  if (!msg.Seek(0) || msg.Read(base, 16) != 16) return kUnreadableBase;
  double highest = MbfToReal(base);
  double lowest = MbfToReal(base + 4);
  double active = MbfToReal(base + 8);
  if (!SaneNumber(highest) || !SaneNumber(lowest) || !SaneNumber(active)) return kUnreadableBase;
  long long msgSize = msg.Size();
  long long idxSize = idx.Size();
  if (msgSize < kBlock || idxSize < 0) return kUnreadableBase;
  p->newActive = active + 1;

  double first = lowest == 0 ? 1 : lowest;
  if (highest < first) {
    // No message yet, or a header that contradicts itself.
    bool emptyNumbers = highest == 0 || highest == first - 1;
    if (!emptyNumbers || idxSize != 0 || msgSize != kBlock) return kUnreadableBase;
    p->number = first;
    p->newLowest = first;
    p->position = kBlock;
    p->indexPos = 0;
    return MailResult::kDelivered;
  }

  long long indexPos = static_cast<long long>((highest - lowest) * kIndexRecord);
  if (indexPos + kIndexRecord > idxSize) return kUnreadableBase;
  if (!idx.Seek(indexPos) || idx.Read(p->record, kIndexRecord) != kIndexRecord)
    return kUnreadableBase;
  long long offset = GetInt32(p->record);
  if (offset < kBlock || offset + kBlock > msgSize) return kUnreadableBase;
  if (!msg.Seek(offset) || msg.Read(p->header, kBlock) != kBlock) return kUnreadableBase;
  int blocks = p->header[9];
  if (blocks == 0 || MbfToReal(p->header + 1) != highest) return kUnreadableBase;
  long long position = offset + static_cast<long long>(blocks) * kBlock;
  if (position > msgSize || position > std::numeric_limits<int32_t>::max() - 255LL * kBlock)
    return kUnreadableBase;
  p->number = highest + 1;
  p->newLowest = lowest;
  p->position = position;
  p->indexPos = indexPos + kIndexRecord;
  return MailResult::kDelivered;
}

MailResult AppendMessage(dos::BinaryFile& msg, dos::BinaryFile& idx, std::string_view body,
                         std::string_view recipient) {
  uint8_t base[16];
  Placement p;
  const MailResult placed = PlaceMessage(msg, idx, base, &p);
  if (placed != MailResult::kDelivered) return placed;

  // The text: LF becomes the host's line end 227, one more 227 ends it, and
  // blanks fill the last block.
  if (body.size() > kMaxBody) body = body.substr(0, kMaxBody);
  size_t textBlocks = (body.size() + 1 + kBlock - 1) / kBlock;
  std::string text(body);
  for (char& c : text) {
    if (c == '\n') c = static_cast<char>(0xE3);
  }
  text.push_back(static_cast<char>(0xE3));
  text.resize(textBlocks * kBlock, ' ');

  dos::LocalTime now = dos::Now();
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month % 100, now.day % 100,
                now.year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour % 100, now.minute % 100);

  uint8_t* h = p.header;
  h[0] = '*';
  RealToMbf(p.number, h + 1);
  RealToMbf(0, h + 5);
  h[9] = static_cast<uint8_t>(1 + textBlocks);
  PutField(h + 10, 8, date);
  PutField(h + 18, 5, time);
  PutField(h + 23, 25, recipient);
  RealToMbf(0, h + 48);
  PutField(h + 52, 5, "00:00");
  h[57] = ' ';
  PutField(h + 58, 25, kFrom);
  PutField(h + 83, 25, kSubject);
  PutField(h + 108, 12, "");
  h[120] = 0xE1;
  h[121] = ' ';
  h[126] = 0;

  if (!msg.Seek(p.position) || !msg.Write(h, kBlock)) return MailResult::kMessageBlocks;
  if (!msg.Write(text.data(), text.size())) return MailResult::kMessageBlocks;

  uint8_t* r = p.record;
  PutInt32(r, static_cast<int32_t>(p.position));
  PutInt32(r + 4, static_cast<int32_t>(p.number));
  PutField(r + 8, 25, recipient);
  PutField(r + 33, 25, kFrom);
  r[58] = '*';
  long day = DayNumber(now.year, now.month, now.day);
  r[59] = static_cast<uint8_t>(day & 0xFF);
  r[60] = static_cast<uint8_t>((day >> 8) & 0xFF);
  if (!idx.Seek(p.indexPos) || !idx.Write(r, kIndexRecord)) return MailResult::kIndexRecord;

  RealToMbf(p.number, base);
  RealToMbf(p.newLowest, base + 4);
  RealToMbf(p.newActive, base + 8);
  if (!msg.Seek(0) || !msg.Write(base, 16)) return MailResult::kBaseHeader;
  return MailResult::kDelivered;
}

}  // namespace

double MbfToReal(const uint8_t mbf[4]) {
  if (mbf[3] == 0) return 0;
  uint32_t mantissa = (static_cast<uint32_t>(mbf[2] & 0x7F) << 16) |
                      (static_cast<uint32_t>(mbf[1]) << 8) | mbf[0];
  double value = std::ldexp(1.0 + mantissa / 8388608.0, mbf[3] - 129);
  return (mbf[2] & 0x80) ? -value : value;
}

void RealToMbf(double value, uint8_t mbf[4]) {
  std::memset(mbf, 0, 4);
  // Zero, NaN and values too small for the format are written as 0.
  if (std::isnan(value) || value == 0) return;
  bool negative = value < 0;
  int e = 0;
  double f = std::isinf(value) ? 0.5 : std::frexp(std::fabs(value), &e);
  int exponent = std::isinf(value) ? 256 : e + 128;  // |value| = f * 2^e: 129 + (e - 1)
  if (exponent < 1) return;
  uint32_t mantissa;
  if (exponent > 255) {
    // Too large: the largest magnitude the format holds.
    exponent = 255;
    mantissa = 0x7FFFFF;
  } else {
    // The 23 bits after the leading 1; surplus bits are cut.
    mantissa = static_cast<uint32_t>((f * 2 - 1) * 8388608.0);
  }
  mbf[0] = mantissa & 0xFF;
  mbf[1] = (mantissa >> 8) & 0xFF;
  mbf[2] = ((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0);
  mbf[3] = static_cast<uint8_t>(exponent);
}

void PutField(uint8_t* field, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i)
    field[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

long DayNumber(int year, int month, int day) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  long n = static_cast<long>((year - 1900) * 365.25);
  n += kBefore[month - 1] + day;
  if (month <= 2 && year % 4 == 0) n -= 1;
  return n;
}

bool ReadMainConferenceRecord(std::string* record, ConferenceError* error) {
  dos::TextReader dat;
  if (!dat.Open("PCBOARD.DAT", dos::Share::DenyNone)) {
    *error = ConferenceError::kHostDataFile;
    return false;
  }
  std::string line;
  int lines = 0;
  while (lines < 31 && dat.ReadLine(&line, 79)) ++lines;
  dat.Close();
  // Without a line 31 there is no conference file to name.
  if (lines < 31) {
    *error = ConferenceError::kHostDataFile;
    return false;
  }
  TrimLineEnd(line);
  line += ".@@@";

  dos::BinaryFile file;
  if (!file.Open(line, dos::BinaryFile::Mode::Read)) {
    *error = ConferenceError::kRecordFile;
    return false;
  }
  uint8_t length[2];
  std::string rec(kConferenceRecord, '\0');
  bool whole = file.Read(length, 2) == 2 &&
               file.Read(rec.data(), kConferenceRecord) == static_cast<size_t>(kConferenceRecord);
  file.Close();
  if (!whole) {
    *error = ConferenceError::kRecordFile;
    return false;
  }
  *record = std::move(rec);
  *error = ConferenceError::kNone;
  return true;
}

namespace {

std::string_view Addressee(std::string_view recipient) {
  recipient = dos::CText(recipient);
  size_t end = recipient.find_last_not_of(' ');
  if (end == std::string_view::npos) return kDefaultSysopName;
  return recipient.substr(0, end + 1);
}

const char* GiveUpReason(MailResult result) {
  switch (result) {
    case MailResult::kConferenceFile: return "no conference record file";
    case MailResult::kMessageFile: return "the message file cannot be opened or read";
    case MailResult::kIndexFile: return "the index file cannot be opened";
    case MailResult::kLocked: return "the message base stayed locked by another node";
    default: return "the message base cannot be written";
  }
}

}  // namespace

MailResult DeliverMail(RunContext&, std::string_view body, std::string_view recipient) {
  std::string record;
  ConferenceError error = ConferenceError::kNone;
  if (!ReadMainConferenceRecord(&record, &error))
    return error == ConferenceError::kHostDataFile ? MailResult::kHostDataFile
                                                   : MailResult::kConferenceFile;
  const char* field = record.data() + 27;
  std::string messageFile(field, strnlen(field, 32));
  return WriteMessage(messageFile, messageFile + ".IDX", body, Addressee(recipient));
}

MailResult SendMail(RunContext& ctx, std::string_view body, std::string_view recipient) {
  const MailResult result = DeliverMail(ctx, body, recipient);
  // Without a PCBOARD.DAT there is no host to mail to (a sysop's local run).
  if (result == MailResult::kDelivered || result == MailResult::kHostDataFile) return result;
  std::string entry = "Mail to ";
  entry += Addressee(recipient);
  entry += " given up (";
  entry += GiveUpReason(result);
  entry += "):";
  std::string_view text = dos::CText(body);
  while (!text.empty()) {
    size_t end = text.find('\n');
    entry += "\n    ";
    entry += text.substr(0, end);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  LogOnly(ctx, entry);
  return result;
}

MailResult WriteMessage(std::string_view messageFile, std::string_view indexFile,
                        std::string_view body, std::string_view recipient, int lockWaitMillis) {
  body = dos::CText(body);
  recipient = dos::CText(recipient);
  if (messageFile.empty()) return MailResult::kMessageFile;
  dos::BinaryFile msg, idx;
  if (!msg.Open(messageFile, dos::BinaryFile::Mode::ReadWrite)) return MailResult::kMessageFile;
  if (!idx.Open(indexFile, dos::BinaryFile::Mode::ReadWrite)) return MailResult::kIndexFile;
  // Another node writes its mail in a moment: tried again in short steps,
  // which vary a little so that waiting nodes do not keep meeting.
  unsigned spread = static_cast<unsigned>(dos::ProcessId());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMillis);
  while (!msg.LockRegion(kLockOffset, kLockLength)) {
    if (std::chrono::steady_clock::now() >= deadline) return MailResult::kLocked;
    spread = spread * 1103515245u + 12345u;
    dos::Sleep(20 + static_cast<int>((spread >> 16) % 30));  // 20 to 49 ms
  }
  const MailResult result = AppendMessage(msg, idx, body, recipient);
  msg.UnlockRegion(kLockOffset, kLockLength);
  idx.Close();
  msg.Close();
  return result;
}

}  // namespace kestrune

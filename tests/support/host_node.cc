// The generated host node and the independent message-base reader.
#include "tests/support/host_node.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace host_node {

namespace {

// Unit of the message file: its header, each message header and each run of text take whole blocks
// of this size, so block counts translate straight into offsets.
constexpr size_t kBlock = 128;
constexpr size_t kIndex = 64;
constexpr size_t kRecord = 267;
constexpr unsigned char kLineEnd = 227;

// Makes missing parent directories, so writing MSGS/MAIN or LISTS/PUBLIC.LST is also what creates
// those directories. The stream is closed before it is tested, so that a failure while flushing
// throws too.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("host_node: cannot write " + path);
}

// False means the file could not be opened. An empty file gives true and an empty string.
bool ReadBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *bytes = ss.str();
  return true;
}

// Cuts or pads to exactly `width`, so that the equal-length replace calls below never shift the
// bytes behind a field.
std::string Field(const std::string& text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Low byte first: 300 is stored as 2C 01 00 00. The string must already hold four bytes from `at`.
void PutInt32(std::string& s, size_t at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Without the cast to unsigned char, a byte of 0x80 or more would be sign-extended where char is
  // signed and spoil the higher bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return static_cast<int32_t>(v);
}

// The host's day number: days since 1 January 1900 by its own reckoning.
unsigned DayOf(const std::string& mmddyy) {
  // Digits are taken by position from MM-DD-YY and the separators are not looked at. 03-07-95
  // gives 95 * 1461 / 4 = 34698, plus 59 and 7: day 34764.
  int m = std::atoi(mmddyy.substr(0, 2).c_str());
  int d = std::atoi(mmddyy.substr(3, 2).c_str());
  int y = std::atoi(mmddyy.substr(6, 2).c_str());
  // Two-digit years pivot at 80: 79 is 2079, 80 is 1980.
  y += y < 80 ? 2000 : 1900;
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // An unusable month counts as January, which keeps the table index in range.
  if (m < 1 || m > 12) m = 1;
  long n = (static_cast<long>(y - 1900) * 1461) / 4 + before[m - 1] + d;
  // In a leap year the quotient already includes the leap day, so January and February take it
  // back. 02-29-96 gives 35064 + 31 + 29 - 1 = 35123, and 03-01-96 follows with 35124.
  if (m <= 2 && y % 4 == 0) --n;
  // The index record has two bytes for the day, so the number wraps at 65536; 06-06-79 comes out
  // as 0.
  return static_cast<unsigned>(n) & 0xFFFF;
}

// Encodes a body as it lies in the file and sets `blocks` to the count including the header block.
// A body of 127 characters fills one text block (count 2), one of 128 needs two (count 3), and an
// empty one still takes one.
std::string Text(const std::string& body, int* blocks) {
  std::string t = body;
  for (char& c : t) {
    if (c == '\n') c = static_cast<char>(kLineEnd);
  }
  // The end byte goes in before the padding. It lets the reader tell blanks that belong to the
  // body from the fill after it.
  t.push_back(static_cast<char>(kLineEnd));
  size_t n = (t.size() + kBlock - 1) / kBlock;
  t.resize(n * kBlock, ' ');
  *blocks = static_cast<int>(n) + 1;
  return t;
}

}  // namespace

// Microsoft Binary Format, single precision: three mantissa bytes, low first, then the exponent.
// 10 has 4 bits, so the mantissa is A00000 without its top bit, 200000, and the bytes are 00 00 20
// 84.
std::string MbfOfWhole(long value) {
  std::string m(4, '\0');
  // Zero has to be exponent byte 0. Run through the steps below it would get exponent 128 and read
  // back as 0.5.
  if (value == 0) return m;
  bool negative = value < 0;
  unsigned long v = negative ? -value : value;
  int bits = 0;
  while ((v >> bits) != 0) ++bits;
  // The mantissa holds 24 bits, so 16777215 is the largest magnitude that is stored; a larger one
  // throws instead of being rounded.
  if (bits > 24) throw std::runtime_error("host_node: number too large for MBF");
  // The top mantissa bit is one for every nonzero number and is therefore not stored; the sign
  // takes its place in the third byte.
  unsigned long mantissa = (v << (24 - bits)) & 0x7FFFFF;
  m[0] = static_cast<char>(mantissa & 0xFF);
  m[1] = static_cast<char>((mantissa >> 8) & 0xFF);
  m[2] = static_cast<char>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0));
  m[3] = static_cast<char>(128 + bits);
  return m;
}

double MbfValue(const void* fourBytes) {
  const unsigned char* m = static_cast<const unsigned char*>(fourBytes);
  if (m[3] == 0) return 0;
  // Puts the implied top bit back and masks the sign out. For 00 00 20 84 this is A00000, and
  // scaling by 2 to the power 132 - 129 - 23 = -20 gives 10.
  double mantissa = 0x800000 | ((m[2] & 0x7F) << 16) | (m[1] << 8) | m[0];
  double value = mantissa * std::pow(2.0, static_cast<int>(m[3]) - 129 - 23);
  return (m[2] & 0x80) ? -value : value;
}

// Builds both files in memory and writes them at the end. `messages` is a copy; it is returned
// with number, offset, block count and raw records filled in, so a test can compare them with what
// it reads later.
std::vector<Message> WriteMessageBase(const std::string& messageFile,
                                      const std::string& indexFile,
                                      std::vector<Message> messages, long lowest,
                                      long callers) {
  std::string msg(kBlock, '\0');
  std::string idx;
  long count = static_cast<long>(messages.size());
  long highest = lowest + count - 1;
  // Keeps the highest number of an empty base from going below 0: lowest 1 and lowest 0 both give
  // 0.
  if (count == 0) highest = lowest > 0 ? lowest - 1 : 0;
  msg.replace(0, 4, MbfOfWhole(highest));
  msg.replace(4, 4, MbfOfWhole(lowest));
  msg.replace(8, 4, MbfOfWhole(count));
  msg.replace(12, 4, MbfOfWhole(callers));
  for (long i = 0; i < count; ++i) {
    Message& m = messages[i];
    m.number = lowest + i;
    // The offset is the file size before this message is appended, so it has to be taken ahead of
    // the two appends below.
    m.offset = static_cast<long long>(msg.size());
    // Sets m.blocks as well, which the header needs, so the text is encoded first.
    std::string text = Text(m.body, &m.blocks);
    std::string h(kBlock, '\0');
    h[0] = m.status;
    h.replace(1, 4, MbfOfWhole(m.number));
    h.replace(5, 4, MbfOfWhole(0));
    // The count has one byte, which limits a message to 254 text blocks: 32511 characters and the
    // end byte.
    h[9] = static_cast<char>(m.blocks);
    h.replace(10, 8, Field(m.date, 8));
    h.replace(18, 5, Field(m.time, 5));
    h.replace(23, 25, Field(m.to, 25));
    h.replace(48, 4, MbfOfWhole(0));
    h.replace(52, 5, "00:00");
    h[57] = ' ';
    h.replace(58, 25, Field(m.from, 25));
    h.replace(83, 25, Field(m.subject, 25));
    h.replace(108, 12, Field("", 12));
    // Marks the message as active; ReadMessageBase counts these marks and compares them with the
    // active count in the file header.
    h[120] = static_cast<char>(0xE1);
    h[121] = ' ';
    m.header = h;
    msg += h;
    msg += text;

    std::string r(kIndex, '\0');
    PutInt32(r, 0, static_cast<int32_t>(m.offset));
    PutInt32(r, 4, static_cast<int32_t>(m.number));
    // Recipient, sender and status repeat the header's bytes exactly, padding included; the reader
    // compares them untrimmed.
    r.replace(8, 25, Field(m.to, 25));
    r.replace(33, 25, Field(m.from, 25));
    r[58] = m.status;
    m.indexDay = DayOf(m.date);
    r[59] = static_cast<char>(m.indexDay & 0xFF);
    r[60] = static_cast<char>((m.indexDay >> 8) & 0xFF);
    m.indexRecord = r;
    idx += r;
    m.whole = true;
  }
  WriteBytes(messageFile, msg);
  WriteBytes(indexFile, idx);
  return messages;
}

// Collects what is wrong in `problems` instead of throwing. It gives up early only when a file
// cannot be read or the four header numbers are incomplete; otherwise every index record yields a
// message, sound or not.
MessageBase ReadMessageBase(const std::string& messageFile, const std::string& indexFile) {
  MessageBase base;
  std::string msg, idx;
  if (!ReadBytes(messageFile, &msg)) {
    base.problems.push_back("message file cannot be read");
    return base;
  }
  if (!ReadBytes(indexFile, &idx)) {
    base.problems.push_back("index file cannot be read");
    return base;
  }
  base.messageFileSize = static_cast<long long>(msg.size());
  if (msg.size() < 16) {
    base.problems.push_back("message file shorter than its 16-byte header");
    return base;
  }
  base.readable = true;
  base.highest = MbfValue(msg.data());
  base.lowest = MbfValue(msg.data() + 4);
  base.active = MbfValue(msg.data() + 8);
  base.callers = MbfValue(msg.data() + 12);
  if (msg.size() < kBlock) base.problems.push_back("message file shorter than its header block");
  // A partial record at the end is reported here and then left out by the division below.
  if (idx.size() % kIndex != 0) base.problems.push_back("index size is not a multiple of 64");
  base.indexRecords = static_cast<long>(idx.size() / kIndex);

  std::ostringstream why;
  if (base.indexRecords > 0 && base.highest != base.lowest + base.indexRecords - 1) {
    why << "highest " << base.highest << " but lowest " << base.lowest << " and "
        << base.indexRecords << " index records";
    base.problems.push_back(why.str());
  }
  if (base.indexRecords == 0 && base.highest >= base.lowest && base.highest != 0)
    base.problems.push_back("header names messages but the index holds none");

  long activeFound = 0;
  // The first message may not begin before the end of the file header block. Later ones may leave
  // gaps but must follow in index order without overlapping.
  long long lastEnd = kBlock;
  for (long n = 0; n < base.indexRecords; ++n) {
    Message m;
    m.indexRecord = idx.substr(n * kIndex, kIndex);
    m.offset = GetInt32(m.indexRecord, 0);
    m.number = GetInt32(m.indexRecord, 4);
    m.indexDay = static_cast<unsigned char>(m.indexRecord[59]) |
                 (static_cast<unsigned char>(m.indexRecord[60]) << 8);
    std::string problem;
    // Numbers must run without gaps in index order: with lowest 5, record 2 has to hold 7.
    if (m.number != static_cast<long>(base.lowest) + n) {
      problem = "index record " + std::to_string(n) + " holds number " + std::to_string(m.number);
    } else if (m.offset < static_cast<long long>(kBlock) ||
               m.offset + static_cast<long long>(kBlock) > base.messageFileSize) {
      problem = "offset " + std::to_string(m.offset) + " outside the message file";
    } else {
      m.header = msg.substr(m.offset, kBlock);
      const std::string& h = m.header;
      m.status = h[0];
      m.blocks = static_cast<unsigned char>(h[9]);
      m.date = h.substr(10, 8);
      m.time = h.substr(18, 5);
      m.to = TrimRight(h.substr(23, 25));
      m.from = TrimRight(h.substr(58, 25));
      m.subject = TrimRight(h.substr(83, 25));
      // Counted before the checks below, so a message with a damaged text still counts as active.
      // One whose number or offset already failed is not counted and can cause an active count
      // problem as well.
      if (static_cast<unsigned char>(h[120]) == 0xE1) ++activeFound;
      long long end = m.offset + static_cast<long long>(m.blocks) * kBlock;
      // The chain keeps the first problem found, and its order matters: the block count and the
      // end are checked before the text is cut out by them.
      if (MbfValue(h.data() + 1) != static_cast<double>(m.number)) {
        problem = "header at the index offset carries number " +
                  std::to_string(MbfValue(h.data() + 1));
      } else if (m.blocks < 2) {
        problem = "block count " + std::to_string(m.blocks);
      } else if (end > base.messageFileSize) {
        problem = "text runs past the end of the message file";
      } else if (m.offset < lastEnd) {
        problem = "overlaps the message before it";
      } else if (h.substr(23, 25) != m.indexRecord.substr(8, 25) ||
                 h.substr(58, 25) != m.indexRecord.substr(33, 25) || h[0] != m.indexRecord[58]) {
        problem = "index record and header disagree on recipient, sender or status";
      } else {
        std::string text = msg.substr(m.offset + kBlock, (m.blocks - 1) * kBlock);
        size_t last = text.find_last_not_of(' ');
        if (last == std::string::npos || static_cast<unsigned char>(text[last]) != kLineEnd) {
          problem = "text does not end in the byte 227";
        } else {
          std::string body = text.substr(0, last);
          // The count must be the smallest that fits. A body of 130 characters plus the end byte
          // needs two text blocks, so the header must say 3.
          size_t needed = (body.size() + 1 + kBlock - 1) / kBlock;
          if (needed != static_cast<size_t>(m.blocks - 1)) {
            problem = "block count " + std::to_string(m.blocks) + " does not fit a text of " +
                      std::to_string(body.size());
          }
          for (char& c : body) {
            if (static_cast<unsigned char>(c) == kLineEnd) c = '\n';
          }
          m.body = body;
        }
      }
      // Moves on even when this message has a problem, and never backwards, so the next one is
      // measured against the furthest end so far.
      if (end > lastEnd) lastEnd = end;
    }
    m.whole = problem.empty();
    m.problem = problem;
    if (!problem.empty()) base.problems.push_back("message " + std::to_string(m.number) + ": " + problem);
    base.messages.push_back(std::move(m));
  }
  if (base.indexRecords > 0 && base.active != activeFound) {
    base.problems.push_back("active count " + std::to_string(base.active) + " but " +
                            std::to_string(activeFound) + " active messages");
  }
  return base;
}

std::string MessageBase::Report() const {
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

std::string HostCallerLogLine(const std::string& text) {
  std::string line = Field(text, 62);
  line += "\r\n";
  return line;
}

// Changes the environment of the calling process and replaces variables that are already set.
void Node::ApplyEnvironment() const {
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
}

Node MakeNode(const std::string& dirArg, const NodeSettings& settings) {
  Node node;
  std::error_code ec;
  fs::create_directories(dirArg, ec);
  // Made absolute so that the paths in the node stay valid when the working directory changes.
  node.dir = fs::absolute(dirArg).lexically_normal().string();
  while (node.dir.size() > 1 && node.dir.back() == '/') node.dir.pop_back();
  auto native = [&](const std::string& rel) { return node.dir + "/" + rel; };
  // The DOS form of a path relative to the node directory ("MSGS\MAIN").
  auto dosForm = [&](std::string rel) {
    for (char& c : rel) {
      if (c == '/') c = '\\';
    }
    // Without a drive the path stays relative; with 'C', MSGS/MAIN becomes C:\MSGS\MAIN.
    if (settings.drive == 0) return rel;
    return std::string(1, settings.drive) + ":\\" + rel;
  };

  node.pcboardSys = native("PCBOARD.SYS");
  node.pcboardDat = native("PCBOARD.DAT");
  node.conferenceFile = native("CNAMES.@@@");
  node.callerLog = native("CALLER.LOG");
  node.messageFile = native("MSGS/MAIN");
  node.indexFile = native("MSGS/MAIN.IDX");
  node.publicListing = native("LISTS/PUBLIC.LST");
  node.privateListing = native("LISTS/PRIVATE.LST");
  node.publicUploadDir = native("UPLOAD/PUBLIC");
  node.privateUploadDir = native("UPLOAD/PRIVATE");
  node.callerLogDos = dosForm("CALLER.LOG");
  node.conferenceBaseDos = dosForm("CNAMES");
  node.messageFileDos = dosForm("MSGS/MAIN");
  node.publicListingDos = dosForm("LISTS/PUBLIC.LST");
  node.privateListingDos = dosForm("LISTS/PRIVATE.LST");
  node.publicUploadDirDos = dosForm("UPLOAD/PUBLIC");
  node.privateUploadDirDos = dosForm("UPLOAD/PRIVATE");

  // PCBOARD.SYS: blanks, with the fields the tester reads.
  std::string sys(settings.sysSize, ' ');
  // Bytes beyond the end are dropped, so a small sysSize gives a short PCBOARD.SYS without the
  // later fields.
  auto put = [&](size_t at, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size() && at + i < sys.size(); ++i) sys[at + i] = bytes[i];
  };
  put(11, settings.graphics ? "Y" : "N");
  put(18, settings.local ? "LOCAL" : "38400");
  // Conference and node number are stored as raw byte values, whereas the port below is a digit
  // character.
  put(65, std::string(1, static_cast<char>(settings.conference)));
  put(84, Field(settings.callerName, 25));
  put(111, std::string(1, static_cast<char>(settings.node)));
  put(125, std::string(1, settings.portDigit));
  put(128, std::string(1, static_cast<char>(settings.ansi ? 1 : 0)));
  WriteBytes(node.pcboardSys, sys);

  // PCBOARD.DAT as DOS text.
  std::string dat;
  // Lines are found by their number, so the unused ones are filled with "0". With datLines below
  // 272 the last setting is missing from the file.
  for (int n = 1; n <= settings.datLines; ++n) {
    std::string line;
    switch (n) {
      case 1: line = "Kestrune test node " + std::to_string(settings.node); break;
      case 30: line = node.callerLogDos; break;
      case 31: line = node.conferenceBaseDos; break;
      case 52: line = settings.line52; break;
      case 57: line = settings.line57; break;
      case 272: line = settings.line272; break;
      default: line = "0"; break;
    }
    dat += line + "\r\n";
  }
  WriteBytes(node.pcboardDat, dat);

  // Conference record file: record length, then the main conference.
  auto putPath = [](std::string& rec, size_t at, size_t width, const std::string& path) {
    // A path must leave at least one zero byte in its field to end it; one that fills the width
    // exactly is refused.
    if (path.size() >= width)
      throw std::runtime_error("host_node: path too long for its conference field: " + path);
    rec.replace(at, path.size(), path);
  };
  std::string rec(kRecord, '\0');
  rec.replace(0, 10, "Main Board");
  putPath(rec, 27, 32, node.messageFileDos);
  putPath(rec, 156, 29, node.publicListingDos);
  putPath(rec, 185, 27, node.publicUploadDirDos);
  putPath(rec, 212, 29, node.privateListingDos);
  putPath(rec, 241, 26, node.privateUploadDirDos);
  std::string conf;
  // Record length, low byte first: 267 is written as 0B 01.
  conf.push_back(static_cast<char>(kRecord & 0xFF));
  conf.push_back(static_cast<char>(kRecord >> 8));
  conf += rec;
  WriteBytes(node.conferenceFile, conf);

  // The message base.
  std::vector<Message> messages;
  for (int i = 0; i < settings.messages; ++i) {
    Message m;
    m.status = ' ';
    m.to = "ALL";
    m.from = settings.sysopName;
    if (i == 0) {
      m.subject = "Welcome";
      m.body = "Welcome to the test node.\nUploads are tested by Kestrune.";
    } else {
      m.subject = "Note " + std::to_string(i + 1);
      m.body = "Message " + std::to_string(settings.lowestMessage + i) + " of the test node.";
    }
    messages.push_back(m);
  }
  // Keeps the completed messages, so that a test can tell the ones made here from those added
  // later.
  node.messages = WriteMessageBase(node.messageFile, node.indexFile, messages, settings.lowestMessage);

  WriteBytes(node.callerLog, HostCallerLogLine("********** Node " + std::to_string(settings.node) +
                                               " of the test host **********") +
                                 HostCallerLogLine("      " + settings.callerName + " on line"));
  WriteBytes(node.publicListing, "");
  WriteBytes(node.privateListing, "");
  fs::create_directories(node.publicUploadDir, ec);
  fs::create_directories(node.privateUploadDir, ec);
  // The error codes above are ignored; this check catches a failure and also accepts directories
  // that already existed.
  if (!fs::is_directory(node.publicUploadDir) || !fs::is_directory(node.privateUploadDir))
    throw std::runtime_error("host_node: cannot make the upload directories");

  node.environment.push_back({"PCBDAT", node.pcboardDat});
  // Ties the drive letter used in the DOS paths to the node directory, so both must come from the
  // same setting.
  if (settings.drive != 0)
    node.environment.push_back({std::string("KESTRUNE_DRIVE_") + settings.drive, node.dir});
  return node;
}

}  // namespace host_node

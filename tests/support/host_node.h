// A generated PCBoard node for tests and the demo: PCBOARD.SYS, PCBOARD.DAT,
// the conference record file, a message base with its index, a caller log and
// upload directories with their listing files. Also a reader of the message
// base written from its layout, for checking what the tester wrote.
//
// Everything here is written and read with plain C++ file streams, not with
// the tester's own routines, so that tests compare the tester against an
// independent picture of the host's formats.
//
// Paths. The host's files name each other in DOS form, and the fields of the
// conference record are short (the message file 31 characters, the listing
// files 28, the upload directories 26 and 25). The node therefore names its
// files through a drive letter mapped to the node directory: with the default
// drive 'H', line 30 of PCBOARD.DAT reads "H:\CALLER.LOG", and
// KESTRUNE_DRIVE_H must name the node directory (Node::environment carries it,
// Node::ApplyEnvironment sets it). With drive 0 the paths are relative
// ("CALLER.LOG", "MSGS\MAIN"), which resolve only while the current directory
// is the node directory, as the host keeps it for its nodes.
//
// Layout of a node directory:
//   PCBOARD.SYS  PCBOARD.DAT       the caller and the host's settings
//   CNAMES.@@@                      conference record file (line 31: CNAMES)
//   CALLER.LOG                      caller log (line 30)
//   MSGS/MAIN  MSGS/MAIN.IDX        main message base and its index
//   LISTS/PUBLIC.LST  LISTS/PRIVATE.LST     listing files (empty)
//   UPLOAD/PUBLIC/  UPLOAD/PRIVATE/ upload directories (empty)
//
// Typical use in a test:
//   testing_support::ScratchDir scratch;
//   host_node::Node node = host_node::MakeNode(scratch.path());
//   node.ApplyEnvironment();                  // PCBDAT, KESTRUNE_DRIVE_H
//   testing_support::ScopedCwd cwd(node.dir); // the host's node directory
//   ... run the tester ...
//   host_node::MessageBase base =
//       host_node::ReadMessageBase(node.messageFile, node.indexFile);
//   EXPECT_TRUE(base.Sound()) << base.Report();
//
// Errors while writing a node throw std::runtime_error.
#ifndef KESTRUNE_TESTS_SUPPORT_HOST_NODE_H_
#define KESTRUNE_TESTS_SUPPORT_HOST_NODE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host_node {

// One message of a message base: what the generator writes and what the
// reader finds.
struct Message {
  long number = 0;           // reader: from the index record; writer: ignored
  char status = '*';         // '*' private, ' ' public
  std::string to;            // trailing blanks removed by the reader
  std::string from;
  std::string subject;
  std::string date = "03/07/95";  // MM/DD/YY
  std::string time = "10:15";     // HH:MM
  std::string body;          // lines end in LF (227 in the file)

  // Filled by the reader (and by WriteMessageBase's result):
  long long offset = 0;      // of the header block in the message file
  int blocks = 0;            // block count in the header (header + text)
  unsigned indexDay = 0;     // the index record's 16-bit day number
  std::string header;        // the raw 128-byte header block
  std::string indexRecord;   // the raw 64-byte index record
  bool whole = false;        // every check of this message passed
  std::string problem;       // why not, when not
};

struct MessageBase {
  bool readable = false;     // both files opened and the base header was read
  double highest = 0, lowest = 0, active = 0, callers = 0;
  long indexRecords = 0;     // index file size / 64
  long long messageFileSize = 0;
  std::vector<Message> messages;      // in index order
  std::vector<std::string> problems;  // every inconsistency found
  bool Sound() const { return readable && problems.empty(); }
  // The problems, one a line (for test failure messages).
  std::string Report() const;
};

// Reads a message base from its layout and checks it: the index size is a
// multiple of 64; record n belongs to message lowest + n; highest is lowest
// plus the record count minus 1 (below lowest when there is none); active is
// the number of messages flagged active; each message's header block lies in
// the file at the offset its index record gives, carries the same number,
// recipient, sender and status, a block count that fits its text (length + 1
// rounded up to 128-byte blocks), the end byte 227 followed only by blanks,
// and does not overlap another message.
MessageBase ReadMessageBase(const std::string& messageFile, const std::string& indexFile);

// Writes a message base holding `messages` numbered lowest, lowest+1, ...
// directly behind the 128-byte base header, and its index. The base header
// reads highest = lowest + count - 1 (lowest - 1 when there is none), the
// given lowest, active = count and `callers`. Returns the messages with
// number, offset and blocks filled in.
std::vector<Message> WriteMessageBase(const std::string& messageFile,
                                      const std::string& indexFile,
                                      std::vector<Message> messages, long lowest = 1,
                                      long callers = 0);

// MBF single of a whole number (independent of the tester's converter).
std::string MbfOfWhole(long value);
// The value of an MBF single.
double MbfValue(const void* fourBytes);

struct NodeSettings {
  std::string callerName = "JOHN CALLER";  // PCBOARD.SYS 84..108, blank-padded
  uint8_t node = 1;            // offset 111
  uint8_t conference = 0;      // offset 65
  bool graphics = true;        // offset 11 'Y' (else 'N')
  bool ansi = true;            // offset 128: 1 (else 0)
  bool local = false;          // offset 18: "LOCAL" (else "38400")
  char portDigit = '1';        // offset 125
  size_t sysSize = 256;        // PCBOARD.SYS length (at least 129 to be readable)
  char drive = 'H';            // drive letter mapped to the node directory; 0: relative paths
  int datLines = 272;          // lines in PCBOARD.DAT
  std::string line52 = "COM1"; // "PORT..." selects the FOSSIL port line
  std::string line57 = "-1";   // "0" makes the tester wait for Clear To Send
  std::string line272 = "0";   // "-..." says a FOSSIL driver is in use
  std::string sysopName = "SYSOP";  // sender of the node's message
  long lowestMessage = 1;      // number of the first message
  int messages = 1;            // how many messages the base holds (0: empty base)
};

struct Node {
  std::string dir;             // the node directory (native, no trailing '/')
  // Native paths of the files written.
  std::string pcboardSys, pcboardDat, conferenceFile, callerLog;
  std::string messageFile, indexFile;
  std::string publicListing, privateListing, publicUploadDir, privateUploadDir;
  // The DOS forms stored in PCBOARD.DAT and the conference record.
  std::string callerLogDos, conferenceBaseDos, messageFileDos;
  std::string publicListingDos, publicUploadDirDos, privateListingDos, privateUploadDirDos;
  // What the tester needs in its environment: PCBDAT and, with a drive,
  // KESTRUNE_DRIVE_<letter>.
  std::vector<std::pair<std::string, std::string>> environment;
  // Sets `environment` in this process (setenv, overwriting).
  void ApplyEnvironment() const;
  // The messages the base was written with.
  std::vector<Message> messages;
};

// Writes a node into `dir` (created when missing).
Node MakeNode(const std::string& dir, const NodeSettings& settings = NodeSettings());

// The 64 bytes of a caller-log line as the host writes its own: text cut or
// blank-padded to 62, then CR LF.
std::string HostCallerLogLine(const std::string& text);

}  // namespace host_node

#endif  // KESTRUNE_TESTS_SUPPORT_HOST_NODE_H_

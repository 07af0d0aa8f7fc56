// The host's conference record file, read for mail and for posting.
//
// The record's paths (message file, listing files, upload directories) are
// where mail and posting write. So that nothing is written outside the
// scratch directory, the target turns every separator, drive colon and dot
// in those fields into "_": each path is then a plain name in the scratch
// directory (the current directory), while lengths, zero bytes and the rest
// of the record stay as fuzzed. The message file the record names is made
// an empty message base, so that the mail reaches the writer: a plain name
// of letters, digits and "_" (no DOS device) then holds the mail afterwards.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "tester/mail.h"
#include "tester/posting.h"
#include "tests/support/host_node.h"

namespace {

// The record file's path fields: file offset (after the 2-byte record
// length) and size.
constexpr std::pair<size_t, size_t> kPathFields[] = {
    {2 + 27, 32}, {2 + 156, 29}, {2 + 185, 27}, {2 + 212, 29}, {2 + 241, 26}};

std::string ConfinePaths(std::string record) {
  for (auto [offset, length] : kPathFields) {
    for (size_t i = offset; i < offset + length && i < record.size(); ++i) {
      char& c = record[i];
      if (c == '/' || c == '\\' || c == ':' || c == '.') c = '_';
    }
  }
  return record;
}

// The message file field of a confined record file ("" when it is too short).
std::string MessageFileOf(const std::string& file) {
  const size_t offset = kPathFields[0].first, length = kPathFields[0].second;
  if (file.size() < offset + length) return "";
  const char* field = file.data() + offset;
  return std::string(field, strnlen(field, length));
}

bool PlainName(const std::string& name) {
  std::string device;
  if (name.empty() || dos::IsDosDevice(name, &device)) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string dir = ScratchDir();
  std::string dat;
  for (int i = 1; i <= 30; ++i) dat += "line " + std::to_string(i) + "\r\n";
  dat += "CNAMES\r\n";
  WriteBytes(dir + "/PCBOARD.DAT", dat);
  const std::string file = ConfinePaths(std::string(reinterpret_cast<const char*>(data), size));
  WriteBytes(dir + "/CNAMES.@@@", file);
  const std::string messageFile = MessageFileOf(file);
  const bool plain = PlainName(messageFile);
  if (plain) host_node::WriteMessageBase(dir + "/" + messageFile, dir + "/" + messageFile + ".IDX", {});
  WriteBytes(dir + "/FOO.ZIP", "PK");
  WriteBytes(dir + "/DESC.TXT", "FOO.ZIP             2  03-07-95  text\r\n");
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;
  std::string record;
  kestrune::ConferenceError error = kestrune::ConferenceError::kNone;
  const bool whole = kestrune::ReadMainConferenceRecord(&record, &error);
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  const kestrune::MailResult mailed = kestrune::SendMail(*ctx, "body", "SYSOP");
  if (plain && whole) {
    // The record is whole and names the message file, the base is sound:
    // the mail is in it, and the base stays sound.
    Require(mailed == kestrune::MailResult::kDelivered);
    const host_node::MessageBase base =
        host_node::ReadMessageBase(dir + "/" + messageFile, dir + "/" + messageFile + ".IDX");
    Require(base.Sound() && base.messages.size() == 1 && base.messages[0].to == "SYSOP");
  }
  kestrune::PostUpload(*ctx, dir + "/FOO.ZIP", dir + "/DESC.TXT",
                       kestrune::PostingKind::kOfflinePassed);
  kestrune::RefreshFileList(*ctx, &error);
  // Posting copies the upload; it is never lost on the way.
  if (ReadBytes(dir + "/FOO.ZIP") != "PK") __builtin_trap();
  if (chdir(old) != 0) return 0;
  return 0;
}

// The host's listing file as a REFRESH run reads it, and the description
// file as posting reads it back.
//
// The input is the public listing file, a zero byte, the description file,
// a zero byte and the names of the files in the public upload directory,
// one a line (any bytes but '/'). The main conference record names
// relative places of the scratch directory (the current directory): the
// public and private listing files and upload directories. The files the
// refresh finds are posted, as is an upload beside them, publicly,
// privately or not at all as the input's length picks. No file is lost.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "tester/posting.h"

namespace {

std::string ConferenceFile() {
  std::string record(267, '\0');
  std::memcpy(&record[156], "PUBLIC.LST", 10);
  std::memcpy(&record[185], "UPLOAD", 6);
  std::memcpy(&record[212], "PRIVATE.LST", 11);
  std::memcpy(&record[241], "PRIVUP", 6);
  return std::string("\x0b\x01", 2) + record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  const std::string dir = ScratchDir();
  std::vector<std::string> parts = SplitInput(data, size, 3);
  std::string dat;
  for (int i = 1; i <= 30; ++i) dat += "0\r\n";
  dat += "CNAMES\r\n";
  WriteBytes(dir + "/PCBOARD.DAT", dat);
  WriteBytes(dir + "/CNAMES.@@@", ConferenceFile());
  WriteBytes(dir + "/PUBLIC.LST", parts[0]);
  WriteBytes(dir + "/DESC.TXT", parts[1]);
  (void)dos::MakeDirectory(dir + "/UPLOAD");
  (void)dos::MakeDirectory(dir + "/PRIVUP");
  WriteBytes(dir + "/FOO.ZIP", "PK");

  // The upload directory's files, each holding its own number.
  std::vector<std::pair<std::string, std::string>> made;
  size_t start = 0;
  while (start <= parts[2].size() && made.size() < 16) {
    size_t end = parts[2].find('\n', start);
    if (end == std::string::npos) end = parts[2].size();
    std::string name = parts[2].substr(start, end - start);
    start = end + 1;
    for (char& c : name)
      if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == ".." || name.size() > 200) continue;
    // A file of the upload's own name is the one posting replaces (the
    // host's COPY does the same); it is not made here.
    if (name.size() == 7 && strncasecmp(name.c_str(), "FOO.ZIP", 7) == 0) continue;
    const std::string path = dir + "/UPLOAD/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) continue;  // the name as it is, untranslated
    const std::string content = std::to_string(made.size());
    WriteBytes(path, content);
    if (ReadBytes(path) == content) made.emplace_back(path, content);
  }

  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  ctx->state.RunMode = kestrune::ModeUploadQuiet;
  const auto kind = static_cast<kestrune::PostingKind>(size % 3);
  kestrune::ConferenceError error = kestrune::ConferenceError::kNone;
  std::vector<std::string> files = kestrune::RefreshFileList(*ctx, &error);
  for (size_t i = 0; i < files.size() && i < 3; ++i) {
    WriteBytes(dir + "/DESC.TXT", parts[1]);
    kestrune::PostUpload(*ctx, files[i], dir + "/DESC.TXT", kind);
  }
  WriteBytes(dir + "/DESC.TXT", parts[1]);
  kestrune::PostUpload(*ctx, dir + "/FOO.ZIP", dir + "/DESC.TXT", kind);
  if (chdir(old) != 0) std::abort();

  for (const auto& [path, content] : made)
    Require(ReadBytes(path) == content);
  Require(ReadBytes(dir + "/FOO.ZIP") == "PK");
  return 0;
}

// The host's PCBOARD.SYS (the caller and node of this upload) and the few
// lines of PCBOARD.DAT that choose the remote channel.
#include "tester/host_files.h"

#include <cstdlib>

#include "platform/binary_file.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "shared/profile.h"

namespace kestrune {

namespace {

// PCBOARD.SYS must reach the ANSI byte at offset 128.
constexpr size_t kSysNeeded = 129;

// Opens PCBOARD.DAT from PCBDAT, or from the current directory when that
// variable is unset or names nothing that opens.
bool OpenPcboardDat(dos::TextReader* reader) {
  const char* env = std::getenv("PCBDAT");
  if (env && *env && reader->Open(env, dos::Share::DenyWrite)) return true;
  return reader->Open("PCBOARD.DAT", dos::Share::DenyWrite);
}

}  // namespace

bool ReadPcboardSys(const std::string& path, PcboardSys* out) {
  dos::BinaryFile file;
  if (!file.Open(path, dos::BinaryFile::Mode::Read)) return false;
  uint8_t b[kSysNeeded] = {};
  size_t got = file.Read(b, sizeof b);
  file.Close();
  // A file that ends before offset 128 is unreadable; so is one whose byte
  // there is 255 (the host leaves it so while the file is incomplete).
  if (got < kSysNeeded || b[128] == 255) return false;

  PcboardSys sys;
  sys.graphics = b[11] == 'Y';
  sys.local = dos::EqualsNoCase(std::string_view(reinterpret_cast<const char*>(b + 18), 5), "LOCAL");
  sys.conference = b[65];
  // The name as stored: 25 bytes, blanks and all; a zero byte ends it early,
  // as it would end the text in a C field.
  for (size_t i = 84; i <= 108 && b[i] != 0; ++i)
    sys.callerName.push_back(static_cast<char>(b[i]));
  sys.node = b[111];
  sys.portDigit = static_cast<int>(b[125]) - '0';
  sys.ansi = b[128];
  *out = sys;
  return true;
}

bool ReadPcboardDat(PcboardDat* out) {
  dos::TextReader reader;
  if (!OpenPcboardDat(&reader)) return false;
  PcboardDat dat;
  bool have52 = false, have57 = false;
  std::string line;
  // Each read of at most 79 characters counts as one line, as the host's own
  // readers count them.
  for (int n = 1; n <= 272 && reader.ReadLine(&line, 79); ++n) {
    if (n == 52) {
      have52 = true;
      TrimLineEnd(line);
      dat.portLine = line.compare(0, 4, "PORT") == 0;
    } else if (n == 57) {
      have57 = true;
      dat.waitForCts = !line.empty() && line[0] == '0';
    } else if (n == 272) {
      dat.fossilLine = !line.empty() && line[0] == '-';
    }
  }
  reader.Close();
  if (!have52 || !have57) return false;
  *out = dat;
  return true;
}

bool ReadHostLine(const std::string& path, int n, std::string* line) {
  if (n < 1) return false;
  dos::TextReader reader;
  if (!reader.Open(path, dos::Share::DenyWrite)) return false;
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (!reader.ReadLine(&text, 79)) return false;
  }
  TrimLineEnd(text);
  *line = text;
  return true;
}

}  // namespace kestrune

// The host's PCBOARD.SYS and PCBOARD.DAT.
#ifndef KESTRUNE_TESTER_HOST_FILES_H_
#define KESTRUNE_TESTER_HOST_FILES_H_

#include <cstdint>
#include <string>

namespace kestrune {

struct PcboardSys {
  bool graphics = false;      // offset 11 is 'Y'
  bool local = false;         // offset 18..22 "LOCAL", either case
  uint8_t conference = 0;     // offset 65
  std::string callerName;     // offsets 84..108, as stored
  uint8_t node = 0;           // offset 111
  int portDigit = 0;          // offset 125 minus '0'
  uint8_t ansi = 0;           // offset 128
};
// False when the file cannot be opened, ends before offset 128 or holds 255
// there.
bool ReadPcboardSys(const std::string& path, PcboardSys* out);

struct PcboardDat {
  bool portLine = false;     // line 52 begins with "PORT"
  bool waitForCts = false;   // line 57 begins with '0'
  bool fossilLine = false;   // line 272 begins with '-'
};
// From PCBDAT, else PCBOARD.DAT in the current directory. False when neither
// opens or line 52 or 57 is missing.
bool ReadPcboardDat(PcboardDat* out);

// Line n (from 1) of a host text file, read at most 79 characters at a time,
// with trailing blanks, CR and LF removed; false when it does not exist.
bool ReadHostLine(const std::string& path, int n, std::string* line);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_HOST_FILES_H_

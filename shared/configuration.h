// The configuration record, filled from KESTRUNE.INI by LoadConfiguration.
// Fields bear the names of their keys; every text field keeps its width (the
// array holds the width plus the terminating zero byte).
#ifndef KESTRUNE_SHARED_CONFIGURATION_H_
#define KESTRUNE_SHARED_CONFIGURATION_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrune {

inline constexpr int kMaxScanners = 5;
inline constexpr int kMaxArchivers = 10;
inline constexpr int kMaxExtensions = 10;
inline constexpr int kMaxPlugins = 10;
// TimeLimit when KESTRUNE.INI has none.
inline constexpr int16_t kDefaultTimeLimit = 600;
// What the virus scanners read, when KESTRUNE.INI says nothing: directory
// levels of a tree (the top one counted) and megabytes of one file; a tree
// or a file beyond them is never handed to a scanner.
inline constexpr int16_t kDefaultScanDepth = 15;
inline constexpr int16_t kDefaultScanSize = 100;
// The most embedded archives one upload may hold.
inline constexpr int16_t kDefaultEmbeddedLimit = 1000;
// The sysop's name SETUP fills in, and the addressee of mail to the sysop
// before the configuration names one.
inline constexpr const char* kDefaultSysopName = "SYSOP";

// The programs and their parameters hold as much as a value of the profile
// routines (59 characters), so that a program's full path such as
// /usr/local/bin/arj-adapter is run as written.
inline constexpr size_t kProgramText = 60;

// A directory or file of the host (DataPath, Report, Quarantine) holds a
// native path of PATH_MAX characters: the profile routines read and write
// the lines of these keys whole.
inline constexpr size_t kPathText = PATH_MAX + 1;

struct ArchiverEntry {
  char name[20];
  char extension[5];
  char dearchiver[kProgramText];
  char archiver[kProgramText];
  char dearchivecommand[10];
  char archivecommand[10];
  char addcommentcommand[10];
  char deletefilecommand[10];
  char dearchiveparms[kProgramText];
  char archiveparms[kProgramText];
  char addcommentparms[kProgramText];
  char deletefileparms[kProgramText];
};

struct Configuration {
  char Version[15];
  char DataPath[kPathText];
  int16_t AgeLimit;
  bool SFX;
  char CommentFile[15];
  bool Comment;
  bool NumFiles;
  bool Date;
  bool GIFRes;
  bool AddFile;
  char AddFileFile[15];
  bool KeyWords;
  bool Trash;
  char RAMDisk;  // letter; 0 or ' ' means none
  int16_t GIFXRes;
  int16_t GIFYRes;
  int16_t GIFZRes;
  bool OldDate;
  bool NONSTD;
  bool AnyFile;
  bool DeleteFiles;
  int16_t DatePercent;
  bool ConvertToZip;
  bool MailVirus;
  bool MailError;
  bool MailUser;
  char SCRFile[15];
  int16_t DIZLength;
  bool RemoveBlanks;
  bool FailNoDIZ;
  bool NoZeroDIZ;
  bool StripANSI;
  bool StripAT;
  bool StripPipe;
  bool StripHigh;
  char SysopName[32];
  bool Caller;
  bool CallerAll;
  bool NoOutput;
  bool NonGraphics;
  bool Privilege;
  bool PrivNoDupe;
  int16_t TimeLimit;  // seconds one external program may run; 0: no limit
  int16_t ScanDepth;  // directory levels a scanner reads; 0: no limit
  int16_t ScanSize;   // megabytes of one file a scanner reads; 0: no limit
  int16_t EmbeddedLimit;  // embedded archives one upload may hold
  char Report[kPathText];      // the run's JSON report; empty: none
  char Quarantine[kPathText];  // where the WWIV board mode moves a rejected upload

  int16_t VirusCount;
  char Virus[kMaxScanners][40];
  char Parms[kMaxScanners][kProgramText];
  int16_t Level[kMaxScanners];

  int16_t ArchiverCount;
  ArchiverEntry Archivers[kMaxArchivers];

  int16_t ExtensionCount;
  char Extension[kMaxExtensions][5];

  int16_t PluginsCount;
  char Plugins[kMaxPlugins][40];
};

// A zeroed record: every field zero, false or empty.
Configuration EmptyConfiguration();

// Copies text into a fixed field, cut to the field's width.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
  field[n] = '\0';
}

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_CONFIGURATION_H_

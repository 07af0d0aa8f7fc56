// The archiver table of the working configuration: the archivers SETUP
// knows, the start-up scan that fills the table from what is on the path,
// the fill-in of a known type when its extension is typed, and adding and
// deleting entries.
//
// SETUP knows the DOS archivers (PKUNZIP.EXE/PKZIP.EXE, ARJ.EXE, LHA.EXE,
// RAR.EXE) and, on a Linux host, the tools a Debian system installs: unzip
// (with zip) for ZIP, arj for ARJ, lha for LZH, unar for RAR, 7-Zip (7z or
// 7zz) for 7Z archives, set up as the installed sample configuration sets
// them up (through the tester's adapters kestrune-zip, kestrune-arj,
// kestrune-lha, kestrune-rar, kestrune-7z and zipconv where a tool's options
// or exit codes do not fit the tester's command line). Where a DOS program is
// found it wins; the Linux tool stands in for it where only the tool is
// found, so that SETUP never fills in a DOS program name that names
// nothing on Linux.
#ifndef KESTRUNE_SETUP_ARCHIVER_TABLE_H_
#define KESTRUNE_SETUP_ARCHIVER_TABLE_H_

#include <string_view>

#include "shared/configuration.h"

namespace setup {

// An archiver entry in text form.
struct ArchiverText {
  const char* name;
  const char* extension;
  const char* dearchiver;
  const char* archiver;
  const char* dearchivecommand;
  const char* archivecommand;
  const char* addcommentcommand;
  const char* deletefilecommand;
  const char* dearchiveparms;
  const char* archiveparms;
  const char* addcommentparms;
  const char* deletefileparms;
};

kestrune::ArchiverEntry MakeArchiverEntry(const ArchiverText& text);
kestrune::ArchiverEntry EmptyArchiverEntry();

// The DOS entries in scan order: ZIP, ARJ, LZH, RAR.
const ArchiverText& DosArchiver(int index);
inline constexpr int kDosArchiverCount = 4;

// The start-up scan: ArchiverCount from 0; for ZIP, ARJ, LZH and RAR in this
// order the DOS program (else the Linux tool) is looked up on the path and a
// found one takes the next slot; then 7Z when 7z or 7zz is found. Nothing
// found: slot 1 gets the Linux ZIP entry (unzip) and the count is 1.
void ScanArchivers(kestrune::Configuration& config);

// The fill-in when the extension field of `entry` was left with a new value
// (`typed`, already stored in the entry). Compares its first three
// characters, case ignored, with the known types:
//   ZIP: the programs and the four parameters; the commands stay;
//   ARJ: the programs, commands and parameters except deletefileparms;
//   LZH or LHA: programs, extract/add/delete commands and their parameters;
//     the comment command and parameters stay, the extension stays as typed;
//   RAR: the whole entry, extension "RAR".
// With the DOS program of the type on the path the DOS values are filled as
// above. Otherwise the Linux tool's whole working entry is filled, whether
// the tool is found or not (programs, commands and parameters; the
// extension as typed, except RAR and 7Z which set theirs); 7Z is known only
// this way. Any other extension changes nothing. Returns whether it filled.
bool FillKnownType(kestrune::ArchiverEntry& entry, std::string_view typed);

// The entry that the scan sets up for the archive type of `extension`
// (its first three characters, case ignored): the DOS entry when its
// program is on the path, else the Linux tool's entry. False, and `entry`
// left as it is, for a type SETUP does not know.
bool DefaultOfType(std::string_view extension, kestrune::ArchiverEntry& entry);

// Adds an empty entry after the last one (Alt-I); false with ten entries.
bool AddArchiver(kestrune::Configuration& config);
// Removes archiver n (from 1): the ones after it move up, the tenth slot is
// emptied, the count goes down; never below one entry. False when nothing
// was removed.
bool DeleteArchiver(kestrune::Configuration& config, int n);

}  // namespace setup

#endif  // KESTRUNE_SETUP_ARCHIVER_TABLE_H_

// The eleven pages of SETUP and the rules particular to some of them.
#ifndef KESTRUNE_SETUP_PAGES_H_
#define KESTRUNE_SETUP_PAGES_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "setup/page_frame.h"

namespace setup {

// Page 1 to 11.
std::unique_ptr<Page> MakePage(int number);
// Pages 1 and 2 (archive_pages.cc) and 3 to 11 (settings_pages.cc).
std::unique_ptr<Page> MakeArchivePage(int number);
std::unique_ptr<Page> MakeSettingsPage(int number);

// The archiver that the Archive Support page edits: MenuSelection, kept
// within the configured archivers (1 to ArchiverCount).
int EditedArchiver(const SetupContext& ctx);

// The Non-Archive Files page's working copy and its tidying when the page is
// left: each slot ends at its first blank or line feed; the filled slots move
// to the front in their order; ExtensionCount and the ten slots go into the
// record.
using ExtensionSlots = std::array<std::string, kestrune::kMaxExtensions>;
ExtensionSlots ExtensionsOf(const kestrune::Configuration& config);
void TidyExtensions(ExtensionSlots& slots, kestrune::Configuration& config);

// The data path as stored when its field is left: empty gives the default
// work directory (as much as the record holds); a trailing separator goes; when a
// separator stands after the first character, the last component is cut to
// 5 characters (the tester appends the node number to it).
std::string TidyDataPath(std::string_view path, std::string_view defaultWorkDir);

// A scanner file field left with `file`: when the name changed (case
// ignored) a known scanner gets its parameters and level, and an empty name
// empties them. Returns true when the SCAN warning is due.
bool ApplyScannerFile(kestrune::Configuration& config, int slot, std::string_view old_file,
                      std::string_view file);
// The warning about old SCAN versions, over the page; waits for a key.
void ShowScanWarning(SetupContext& ctx);

}  // namespace setup

#endif  // KESTRUNE_SETUP_PAGES_H_

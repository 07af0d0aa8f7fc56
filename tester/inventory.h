// The inventory of an archive: what it holds as an independent reader lists
// it (the kestrune-inventory program beside the tester), taken before any
// dearchiver runs and compared with the tree the dearchiver made. A
// dearchiver's word that it extracted everything is not enough: names that
// lead outside the work directory or collide, encrypted entries, and
// entries a tool skipped without a word are found here.
#ifndef KESTRUNE_TESTER_INVENTORY_H_
#define KESTRUNE_TESTER_INVENTORY_H_

#include <string>
#include <string_view>
#include <vector>

#include "tester/run_context.h"

namespace kestrune {

enum class InventoryKind : uint8_t { kFile, kDirectory, kLink, kOther };

struct InventoryEntry {
  InventoryKind kind = InventoryKind::kOther;
  long long size = -1;  // -1: the archive does not say
  bool encrypted = false;
  std::string name;     // the bytes the archive holds
};

// How the listing ended (see inventory/list_archive.h).
enum class InventoryOutcome : uint8_t {
  kComplete,   // every entry listed
  kUnknown,    // no reader knows the format: nothing listed
  kEncrypted,  // the list of names needs a password
  kRepeated,   // an entry came again; the listing stopped there
  kLimit,      // the cap on entries was reached
  kError,      // the format was known, the listing failed
  kMalformed,  // the lister's output is no listing (it did not end it)
};

struct Inventory {
  InventoryOutcome outcome = InventoryOutcome::kMalformed;
  std::string errorText;  // kError: what the reader said
  std::vector<InventoryEntry> entries;
};

// Reads the lister's output. Anything but entry lines and one last END line
// makes it kMalformed.
Inventory ParseInventory(std::string_view text);

// A name as the tree holds it: "\" as "/", empty and "." components
// dropped (so "./A//B/" is "A/B").
std::string InventoryPath(std::string_view name);

// The reason ("Kestrune> ...") the listing alone rejects the archive for,
// or nullptr: a name with a ".." component, an absolute name (leading "/" or
// "\", a drive letter) or a NUL; two names equal without regard to case
// (two directories excepted); an encrypted entry or list of names; a
// listing that failed, stopped at a repeated entry or at the cap. *detail
// says which entry, for the log.
const char* InventoryRejection(const Inventory& inventory, std::string* detail);

// Whether the tree below `workDir` holds exactly what the inventory lists:
// every listed file, at its listed size, and every listed link as a link;
// no entry that the listing lacks (directories that a listed path implies
// are fine, empty listed ones may be missing). Names compare without regard
// to case, "\" as "/"; a run of bytes above 127 in a name matches any such
// run (tools turn DOS code pages into UTF-8 or back). Links are never
// followed. *difference names the first entry that differs.
bool TreeMatchesInventory(const Inventory& inventory, const std::string& workDir,
                          std::string* difference);

// The lister: kestrune-inventory in the tester directory, else beside the
// running program; "" when neither has it.
std::string InventoryProgram(const RunContext& ctx);

// Runs the lister on `file` as a child (its output captured, nothing shown),
// against the upload's deadline. kResultPass with *inventory filled;
// kErrorTimeLimit when the time ran out, kErrorStopped after a termination
// request, kErrorScanFailed (logged) when the lister is missing, could not
// run, failed or wrote no listing: the upload could not be tested.
ResultCode TakeInventory(RunContext& ctx, const std::string& file, Inventory* inventory);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_INVENTORY_H_

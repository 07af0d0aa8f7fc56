// The tester's reading of an archive lister's output, and the name rules
// applied to what it read.
#include <cstdint>
#include <string>

#include "tester/inventory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kestrune::Inventory inv = kestrune::ParseInventory(text);
  if (inv.outcome == kestrune::InventoryOutcome::kMalformed && !inv.entries.empty())
    __builtin_trap();
  std::string detail;
  kestrune::InventoryRejection(inv, &detail);
  for (const kestrune::InventoryEntry& e : inv.entries) kestrune::InventoryPath(e.name);
  return 0;
}

// The background screen file and its text through the console's interpreter.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "tester/status_screen.h"

// Feeds one input to a single console by two routes, as text parsed out of a screen file and as
// raw bytes, then renders each row, so a crash in parsing, interpreting or rendering shows up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string path = ScratchDir() + "/KESTRUNE.SCR";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WriteBytes(path, bytes);
  kestrune::ScreenFile screen;
  kestrune::ReadScreenFile(path, &screen);
  dos::Console console;
  console.WriteRaw(screen.text);
  console.WriteRaw(bytes);
  console.PutText(bytes);
  for (int row = 1; row <= dos::Console::kRows; ++row) console.RowUtf8(row);
  return 0;
}

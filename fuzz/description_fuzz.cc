// FILE_ID.DIZ or DESC.SDI from an upload through the filters and the import.
// The input is the archive's description file, a zero byte and the host's
// description file; its length picks the file's name (one length in three
// gives a lower-case desc.sdi) and whether blank lines are removed.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "tester/contents.h"
#include "tester/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::vector<std::string> parts = SplitInput(data, size, 2);
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  auto& c = ctx->config;
  c.StripANSI = c.StripAT = c.StripPipe = c.StripHigh = true;
  c.RemoveBlanks = (size % 2) == 0;
  c.DIZLength = 12;
  c.NoZeroDIZ = true;
  std::string line = parts[0];
  kestrune::FilterText(c, line);
  std::string work = ScratchDir() + "/WORK000";
  (void)dos::MakeDirectory(work);  // there from an earlier input
  WriteBytes(work + (size % 3 == 0 ? "/desc.sdi" : "/FILE_ID.DIZ"), parts[0]);
  std::string desc = ScratchDir() + "/DESC.TXT";
  WriteBytes(desc, parts[1].empty() ? std::string("FOO.ZIP         12345  03-07-95  typed\r\n")
                                    : parts[1]);
  ctx->state.RunMode = kestrune::ModeUploadQuiet;
  ctx->state.DescriptionFile = desc;
  ctx->state.CurrentFileName = "FOO.ZIP";
  (void)kestrune::ImportDescription(*ctx, work, *kestrune::WalkContents(ctx->config, work));
  return 0;
}

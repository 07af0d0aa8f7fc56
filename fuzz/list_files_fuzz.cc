// The sysop's list files: KEYWORDS.PCB, TRASHCAN.PCB and DELETE.PCB.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "tester/modify.h"
#include "tester/screening.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string dir = ScratchDir() + "/";
  WriteBytes(dir + "KEYWORDS.PCB", bytes);
  WriteBytes(dir + "TRASHCAN.PCB", bytes);
  WriteBytes(dir + "DELETE.PCB", bytes);
  WriteBytes(dir + "DESC.TXT", "FOO.ZIP         12345  03-07-95  a description\r\n");
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  ctx->config.KeyWords = ctx->config.Trash = ctx->config.DeleteFiles = true;
  ctx->state.RunMode = kestrune::ModeTestQuiet;
  ctx->state.DescriptionFile = dir + "DESC.TXT";
  ctx->state.CurrentFileName = "FOO.ZIP";
  kestrune::ParseKeywords(std::string(bytes));
  (void)kestrune::CheckTrashcan(*ctx);
  ctx->state.RunMode = kestrune::ModeUploadQuiet;
  ctx->config.CallerAll = ctx->config.MailUser = false;
  (void)kestrune::CheckKeywords(*ctx);
  // A work directory with files for DELETE.PCB's wildcards; the archiver does
  // not exist, so a match ends in the runner's find test.
  std::string work = dir + "WORK000";
  (void)dos::MakeDirectory(work);  // there from an earlier input
  WriteBytes(work + "/A.BAK", "x");
  WriteBytes(work + "/README.TXT", "x");
  ctx->config.ArchiverCount = 1;
  kestrune::SetField(ctx->config.Archivers[0].archiver, "NOSUCHARC");
  kestrune::SetField(ctx->config.Archivers[0].extension, "ZIP");
  (void)kestrune::RemoveListedFiles(*ctx, 0, work, work + "/X.ZIP");
  return 0;
}

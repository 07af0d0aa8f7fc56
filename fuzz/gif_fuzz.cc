// The GIF check on any file with a GIF extension. The input's length modulo
// 7 picks the run mode, so that the caller's text, the description line of
// an upload run and the failure records are all reached.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "tester/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string path = ScratchDir() + "/PICTURE.GIF";
  std::string desc = ScratchDir() + "/DESC.TXT";
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
  WriteBytes(desc, "PICTURE.GIF     12345  03-07-95  a picture\r\n");
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  ctx->config.GIFRes = true;
  ctx->config.GIFXRes = 320;
  ctx->config.GIFYRes = 200;
  ctx->config.GIFZRes = 16;
  ctx->config.MailUser = ctx->config.CallerAll = false;
  ctx->state.RunMode = static_cast<kestrune::RunModeValue>(size % 7);
  ctx->state.DescriptionFile = desc;
  ctx->state.CurrentFileName = "PICTURE.GIF";
  (void)kestrune::CheckGif(*ctx, path);
  return 0;
}

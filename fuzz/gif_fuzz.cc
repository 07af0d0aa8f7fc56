// The GIF check on any file with a GIF extension.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "tester/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string path = ScratchDir() + "/PICTURE.GIF";
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  ctx->config.GIFXRes = 320;
  ctx->config.GIFYRes = 200;
  ctx->config.GIFZRes = 16;
  kestrune::CheckGif(*ctx, path);
  return 0;
}

// The host's conference record file, read for mail and for posting.
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "tester/mail.h"
#include "tester/posting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_support;
  ClearScratch();
  std::string dir = ScratchDir();
  std::string dat;
  for (int i = 1; i <= 30; ++i) dat += "line " + std::to_string(i) + "\r\n";
  dat += "CNAMES\r\n";
  WriteBytes(dir + "/PCBOARD.DAT", dat);
  WriteBytes(dir + "/CNAMES.@@@", std::string(reinterpret_cast<const char*>(data), size));
  WriteBytes(dir + "/FOO.ZIP", "PK");
  WriteBytes(dir + "/DESC.TXT", "FOO.ZIP             2  03-07-95  text\r\n");
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return 0;
  std::string record;
  int code = 0;
  kestrune::ReadMainConferenceRecord(&record, &code);
  auto ctx = std::make_unique<kestrune::RunContext>();
  PrepareContext(*ctx);
  kestrune::SendMail(*ctx, "body", "SYSOP");
  kestrune::PostUpload(*ctx, dir + "/FOO.ZIP", dir + "/DESC.TXT", 0);
  kestrune::RefreshFileList(*ctx, &code);
  if (chdir(old) != 0) return 0;
  return 0;
}

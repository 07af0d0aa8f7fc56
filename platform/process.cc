// STUB: to be replaced.
#include "platform/process.h"
namespace dos {
int RunAndWait(const ChildProgram&) { return -1; }
bool IsExecutableFile(const std::string&) { return false; }
}  // namespace dos

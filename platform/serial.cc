// STUB: to be replaced.
#include "platform/serial.h"
namespace dos {
int OpenComPort(int) { return -1; }
void CloseComPort(int) {}
bool CarrierDetect(int) { return true; }
bool ClearToSend(int) { return true; }
bool ComWrite(int, const void*, size_t) { return false; }
}  // namespace dos

// The node's serial port. COM n is the character device named by
// KESTRUNE_COM<n>, else /dev/ttyS<n-1>. The device is opened without waiting
// for carrier and without becoming the controlling terminal; its speed is left
// as the host set it. Carrier Detect and Clear To Send are read with TIOCMGET;
// a device without modem status (a pseudo-terminal, a pipe, a file) counts as
// carrier present and clear to send. A KESTRUNE_COM<n> that names a regular
// file keeps the output there: the file is created when missing and written
// at its end.
#ifndef KESTRUNE_PLATFORM_SERIAL_H_
#define KESTRUNE_PLATFORM_SERIAL_H_

#include <cstddef>

#include "platform/unique_fd.h"

namespace dos {

// Opens COM n for reading and writing; the descriptor, or none (invalid).
UniqueFd OpenComPort(int n);
bool CarrierDetect(int fd);
bool ClearToSend(int fd);
// Writes all bytes (blocking) in one write, more only when the device takes
// part of them; false when the device refused them. Carrier is checked after
// a short write, not around each byte: a carrier lost there gives false, and
// so does a device that takes nothing for kComStallMillis (flow control held
// by a caller that went away): the remote output must never stop the run.
bool ComWrite(int fd, const void* data, size_t n);
inline constexpr int kComStallMillis = 30000;
// ComWrite with the stall limit given (tests).
bool ComWriteWithin(int fd, const void* data, size_t n, int stallMillis);

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_SERIAL_H_

// The errors that end SETUP with its execution error report.
#ifndef KESTRUNE_SETUP_SETUP_ERROR_H_
#define KESTRUNE_SETUP_SETUP_ERROR_H_

#include <cstdint>

namespace setup {

// The value of each error is the number the report's "Execution Error:" line
// shows and the program ends with (DOS sees 255 for -1 and 253 for -3).
enum class SetupError : int8_t {
  kNone = 0,
  kWorkDirectoryTooLong = -1,     // the default work directory's path is too long
  kConfigurationNotWritten = -3,  // the configuration file could not be written
};

// The number an error shows and the program ends with.
constexpr int SetupErrorNumber(SetupError error) { return static_cast<int>(error); }

}  // namespace setup

#endif  // KESTRUNE_SETUP_SETUP_ERROR_H_

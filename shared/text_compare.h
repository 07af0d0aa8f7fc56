// Moved to platform/text.h. Kept only while shared/profile.cc and
// setup/save.cc still include it; remove it with those two includes.
#ifndef KESTRUNE_SHARED_TEXT_COMPARE_H_
#define KESTRUNE_SHARED_TEXT_COMPARE_H_

#include "platform/text.h"

namespace kestrune {

using dos::CText;
using dos::EqualsNoCase;
using dos::LowerAscii;
using dos::StartsWithNoCase;

}  // namespace kestrune

#endif  // KESTRUNE_SHARED_TEXT_COMPARE_H_

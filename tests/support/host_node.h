// A generated PCBoard node for tests and the demo: PCBOARD.SYS, PCBOARD.DAT,
// the conference record file, a message base with its index, a caller log and
// upload directories with their listing files. Also a reader of the message
// base written from its layout, for checking what the tester wrote.
// STUB: to be replaced.
#ifndef KESTRUNE_TESTS_SUPPORT_HOST_NODE_H_
#define KESTRUNE_TESTS_SUPPORT_HOST_NODE_H_

#include <string>

namespace host_node {

}  // namespace host_node

#endif  // KESTRUNE_TESTS_SUPPORT_HOST_NODE_H_

#include "norvex/test/SilentListener.h"

namespace norvex::test {

// Winsock cannot tell how full an accept queue is, and Windows answers a
// connection to a full queue with a reset rather than silence; no listener
// is made and ready() stays false.
SilentListener::SilentListener() = default;
SilentListener::~SilentListener() = default;

} // namespace norvex::test

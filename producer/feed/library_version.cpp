/*
 * Returns the version string that a macro fixes at build time.
 */
#include <orvane/producer/library_version.h>

namespace orvane::producer {

const char* LibraryVersion() { return ORVANE_PRODUCER_VERSION_STRING; }

}  // namespace orvane::producer

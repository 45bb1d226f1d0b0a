// The version of the producer library, which is that of OrvaneAB.
#pragma once

#include <orvane/producer/export.h>
#include <orvane/producer/version.h>

namespace orvane::producer {

// The version of the library the program runs with, "MAJOR.MINOR.PATCH";
// ORVANE_PRODUCER_VERSION_STRING is that of the headers it was built with.
ORVANE_PRODUCER_EXPORT const char* LibraryVersion();

}  // namespace orvane::producer

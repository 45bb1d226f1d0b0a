// The calling thread's latest failure of the platform seam. Per thread, as
// errno and GetLastError are, so that threads calling the seam at once (the
// JVM's, a producer's) never read each other's reasons.
#include "image/system_error_record.h"

namespace orvane::platform {

namespace {

thread_local SystemError latestFailure;

}  // namespace

void RecordSystemError(const char* call, int code) noexcept { latestFailure = {call, code}; }

SystemError LastSystemError() noexcept { return latestFailure; }

}  // namespace orvane::platform

// Where the platform files leave the reason of a failed call for
// LastSystemError (image/platform.h). Used only by the platform files.
#pragma once

#include "image/platform.h"

namespace orvane::platform {

// Makes `call` and `code` the calling thread's latest failure. Returns
// nothing useful so that a failure path reads "Record(...); return false;".
void RecordSystemError(const char* call, int code) noexcept;

}  // namespace orvane::platform

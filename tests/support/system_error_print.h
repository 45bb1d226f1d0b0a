// A platform failure in a test's message: "<< image.failure" after an
// assertion that an image attached names the system call that failed and
// its error.
#pragma once

#include <ostream>

#include "image/platform.h"

namespace orvane::platform {

inline std::ostream& operator<<(std::ostream& out, const SystemError& error) {
    return out << "failed: " << DescribeSystemError(error);
}

}  // namespace orvane::platform

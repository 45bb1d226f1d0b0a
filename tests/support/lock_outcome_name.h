// A lock outcome as the word image_holder answers with, so that a test
// compares the outcomes of its own threads and of holder processes alike.
#pragma once

#include "image/platform.h"

namespace orvane::testing {

inline const char* OutcomeName(platform::LockOutcome outcome) {
    switch (outcome) {
        case platform::LockOutcome::acquired: return "acquired";
        case platform::LockOutcome::acquired_owner_died: return "acquired_owner_died";
        case platform::LockOutcome::timed_out: return "timed_out";
        case platform::LockOutcome::failed: return "failed";
    }
    return "failed";
}

}  // namespace orvane::testing

/*
 * Turns the outcome of a call into what a C caller can read: a result code and a message kept per
 * thread. Fail stores the message and hands back the code, and Succeed empties it, so a call can
 * end in a single return statement. A Failure of the C++ library first gets its words from
 * Describe and its code from ResultOf, then takes the same path. The message has to be fetched on
 * the thread that made the call.
 */
#include "c/c_results.h"

#include <orvane/producer/library_version.h>

namespace orvane::producer::c_interface {

namespace {

// Per thread, so that concurrent callers on different handles each read
// their own failure.
thread_local std::string lastMessage;

}  // namespace

// The switch has no default, so compilers can warn when a new Failure is not mapped here. Such a
// value would come out as an internal error.
orvane_producer_result ResultOf(Failure failure) {
    switch (failure) {
        case Failure::image_a_unavailable: return ORVANE_PRODUCER_IMAGE_A_UNAVAILABLE;
        case Failure::image_b_unavailable: return ORVANE_PRODUCER_IMAGE_B_UNAVAILABLE;
        case Failure::dimensions_differ: return ORVANE_PRODUCER_DIMENSIONS_DIFFER;
        case Failure::dimensions_changed: return ORVANE_PRODUCER_DIMENSIONS_CHANGED;
        case Failure::lock_timed_out: return ORVANE_PRODUCER_LOCK_TIMED_OUT;
        case Failure::lock_failed: return ORVANE_PRODUCER_LOCK_FAILED;
        case Failure::consumption_timed_out: return ORVANE_PRODUCER_CONSUMPTION_TIMED_OUT;
        case Failure::cancelled: return ORVANE_PRODUCER_STOPPED;
        case Failure::batch_tile_out_of_range: return ORVANE_PRODUCER_TILE_OUT_OF_RANGE;
        case Failure::batch_tile_repeated: return ORVANE_PRODUCER_TILE_REPEATED;
        case Failure::batch_samples_not_positive: return ORVANE_PRODUCER_SAMPLES_NOT_POSITIVE;
        case Failure::batch_value_not_finite: return ORVANE_PRODUCER_VALUE_NOT_FINITE;
        case Failure::sample_layout_invalid: return ORVANE_PRODUCER_LAYOUT_INVALID;
        case Failure::sample_buffer_size_wrong: return ORVANE_PRODUCER_BUFFER_SIZE_WRONG;
    }
    return ORVANE_PRODUCER_INTERNAL_ERROR;
}

// Copying the message may throw, while clearing it cannot, so the code reaches the caller even
// when memory has run out.
orvane_producer_result Fail(orvane_producer_result result, const std::string& message) {
    try {
        lastMessage = message;
    } catch (...) {
        // No memory for the message: the result still says what happened.
        lastMessage.clear();
    }
    return result;
}

// A lock timeout with the detail 'mutex "m", 50 ms' reads "orvane_producer_deliver: <description>
// (mutex "m", 50 ms)".
orvane_producer_result Fail(const char* function, Failure failure, const std::string& detail) {
    std::string message = std::string(function) + ": " + std::string(Describe(failure));
    if (!detail.empty()) message += " (" + detail + ")";
    return Fail(ResultOf(failure), message);
}

// Without this, the message of an earlier failure would still be there after a call that worked.
orvane_producer_result Succeed() {
    lastMessage.clear();
    return ORVANE_PRODUCER_OK;
}

// Null is handled first because building a std::string from a null pointer is undefined.
std::string Quoted(const char* text) { return text == nullptr ? std::string("(null)") : '"' + std::string(text) + '"'; }

}  // namespace orvane::producer::c_interface

using namespace orvane::producer;

// Returns string literals, which the caller must not free, and leaves the thread's message alone.
extern "C" const char* orvane_producer_result_text(orvane_producer_result result) {
    switch (result) {
        case ORVANE_PRODUCER_OK: return "success";
        case ORVANE_PRODUCER_INVALID_ARGUMENT: return "invalid argument";
        case ORVANE_PRODUCER_IMAGE_A_UNAVAILABLE: return "image A cannot be attached";
        case ORVANE_PRODUCER_IMAGE_B_UNAVAILABLE: return "image B cannot be attached";
        case ORVANE_PRODUCER_DIMENSIONS_DIFFER: return "images A and B have different dimensions";
        case ORVANE_PRODUCER_DIMENSIONS_CHANGED: return "the images were created again with other dimensions";
        case ORVANE_PRODUCER_LOCK_TIMED_OUT: return "lock on image B timed out";
        case ORVANE_PRODUCER_LOCK_FAILED: return "waiting for the lock on image B failed";
        case ORVANE_PRODUCER_CONSUMPTION_TIMED_OUT: return "image B was not consumed in time";
        case ORVANE_PRODUCER_STOPPED: return "stopped on request";
        case ORVANE_PRODUCER_TILE_OUT_OF_RANGE: return "batch names a tile outside the image";
        case ORVANE_PRODUCER_TILE_REPEATED: return "batch names a tile twice";
        case ORVANE_PRODUCER_SAMPLES_NOT_POSITIVE: return "batch has no samples per pixel";
        case ORVANE_PRODUCER_VALUE_NOT_FINITE: return "batch holds a value that is not finite";
        case ORVANE_PRODUCER_LAYOUT_INVALID: return "sample layout or picture size is not usable";
        case ORVANE_PRODUCER_BUFFER_SIZE_WRONG: return "buffer does not hold the floats its description says";
        case ORVANE_PRODUCER_NAME_NOT_UTF8: return "name is not well-formed UTF-8";
        case ORVANE_PRODUCER_OUT_OF_MEMORY: return "out of memory";
        case ORVANE_PRODUCER_INTERNAL_ERROR: return "internal error";
    }
    // A C caller can pass any integer as the enum, so numbers outside the list get an answer too.
    return "unknown result";
}

// The pointer leads into the thread's own string. It holds until that thread's next call that
// records or empties the message, so copy the text to keep it. After a success it is an empty
// string, not null.
extern "C" const char* orvane_producer_last_error_message(void) {
    return c_interface::lastMessage.c_str();
}

// The macro is fixed when the library is compiled, so a caller can compare this with the macro in
// its own header to detect a mismatch.
extern "C" uint32_t orvane_producer_version_number(void) { return ORVANE_PRODUCER_VERSION_NUMBER; }

extern "C" const char* orvane_producer_version_string(void) { return LibraryVersion(); }

// How the C interface reports: a result code for every call, and the
// calling thread's last message, so that no failure crosses the C boundary
// as an exception and every one can be explained to the renderer's user.
#pragma once

#include <orvane/producer/failure.h>
#include <orvane/producer/orvane_producer.h>

#include <new>
#include <string>

namespace orvane::producer::c_interface {

orvane_producer_result ResultOf(Failure failure);

// Records `message` as the thread's last and returns `result`.
orvane_producer_result Fail(orvane_producer_result result, const std::string& message);
// Records "<function>: <why>" for a Failure of the C++ library.
orvane_producer_result Fail(const char* function, Failure failure, const std::string& detail);
// Empties the thread's last message: the call succeeded.
orvane_producer_result Succeed();

// Runs `body`, turning anything it throws into a result and a message:
// nothing may unwind into a C caller, whose frames know nothing of it.
template <class Body>
orvane_producer_result Guarded(const char* function, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(ORVANE_PRODUCER_OUT_OF_MEMORY, std::string(function) + ": out of memory");
    } catch (const std::exception& e) {
        return Fail(ORVANE_PRODUCER_INTERNAL_ERROR, std::string(function) + ": " + e.what());
    } catch (...) {
        return Fail(ORVANE_PRODUCER_INTERNAL_ERROR, std::string(function) + ": unexpected failure");
    }
}

// A C string for a message, quoted, or (null).
std::string Quoted(const char* text);

}  // namespace orvane::producer::c_interface

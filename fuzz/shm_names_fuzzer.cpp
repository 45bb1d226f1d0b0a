// Fuzzes the mapping of caller names (any bytes the Java side or a producer
// hands over) to POSIX shared-memory object names, both ways, and opening an
// object by such a name.
//
// Input: the bytes of one caller name, also read as one object name.
//
// Acceptable: no object name for an empty caller name or for one whose
// escaped form is longer than a file name; no caller name for an object name
// the encoder would never produce; no object behind a name that was never
// created. Everything else is a fault: any sanitizer report, an object name
// with a second '/' or a byte outside [A-Za-z0-9._-%] after its prefix, a
// name that does not decode to the caller name it came from, two caller names
// sharing one object name, mapping and mutex names colliding, a refusal of a
// name that fits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fault.h"
#include "image/platform.h"
#include "image/shm_names_posix.h"

namespace {

using orvane::platform::ShmKind;

[[noreturn]] void Fault(const char* what) { orvane::fuzz::Fault("shm_names_fuzzer", what); }

bool IsSafe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The calling user's namespace, as the platform uses it.
std::string PrefixOf(ShmKind kind) { return orvane::platform::ShmPrefix(kind, orvane::platform::ShmUser()); }

void CheckEncoding(ShmKind kind, std::string_view callerName) {
    const std::string prefix = PrefixOf(kind);
    std::size_t escapedLength = prefix.size();
    for (const char c : callerName) escapedLength += IsSafe(c) ? 1 : 3;
    const bool fits = !callerName.empty() && escapedLength - 1 <= orvane::platform::kMaxShmNameLength;

    const auto objectName = orvane::platform::ShmObjectName(kind, callerName);
    if (objectName.has_value() != fits) Fault(fits ? "a name that fits was refused" : "a name too long was accepted");
    if (!objectName) return;

    if (!objectName->starts_with(prefix)) Fault("object name lacks its prefix");
    if (objectName->size() != escapedLength) Fault("object name has an unexpected length");
    if (objectName->find('/', 1) != std::string::npos) Fault("object name has a second '/'");
    for (std::size_t i = prefix.size(); i < objectName->size(); ++i) {
        const char c = (*objectName)[i];
        if (IsSafe(c)) continue;
        if (c != '%' || i + 2 >= objectName->size() || !IsUpperHex((*objectName)[i + 1]) ||
            !IsUpperHex((*objectName)[i + 2]))
            Fault("object name holds a byte that is neither safe nor escaped");
        i += 2;
    }
    const auto decoded = orvane::platform::CallerNameFromShm(kind, *objectName);
    if (!decoded || *decoded != callerName) Fault("object name does not decode to its caller name");

    const ShmKind other = kind == ShmKind::mapping ? ShmKind::mutex : ShmKind::mapping;
    const auto otherName = orvane::platform::ShmObjectName(other, callerName);
    if (otherName && *otherName == *objectName) Fault("mapping and mutex names collide");
}

void CheckDecoding(ShmKind kind, std::string_view objectName) {
    // Whatever decodes must be what the encoder makes of the result: one
    // object name per caller name, so two callers never share an object.
    const auto callerName = orvane::platform::CallerNameFromShm(kind, objectName);
    if (!callerName) return;
    const auto encoded = orvane::platform::ShmObjectName(kind, *callerName);
    if (!encoded || *encoded != objectName) Fault("two object names decode to one caller name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const ShmKind kind : {ShmKind::mapping, ShmKind::mutex}) {
        CheckEncoding(kind, bytes);
        CheckDecoding(kind, bytes);
    }

    // Through the platform, as ImageZ passes a name: NUL-terminated, so only
    // the bytes before a NUL count. Opening creates nothing; a name nobody
    // made has no object.
    const std::string cName(bytes.c_str());
    if (auto* mapping = orvane::platform::OpenNamedMapping(cName.c_str())) orvane::platform::CloseNamedMapping(mapping);
    if (auto* mutex = orvane::platform::OpenNamedMutex(cName.c_str())) orvane::platform::CloseNamedMutex(mutex);
    return 0;
}

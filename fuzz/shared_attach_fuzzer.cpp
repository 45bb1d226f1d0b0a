// Fuzzes attaching to a shared image whose mapping another process made:
// any size, any header. The attaching side learns the mapping's size and
// must never bind a block that does not fit it.
//
// Input (little-endian; missing bytes read as zero): uint32 mapping size
// (taken modulo 300,000, plus 1), then up to 16 header bytes written at the
// start of the mapping.
//
// Acceptable: an image left unattached (holding no handle) when the header's
// dimensions are unusable or describe a block larger than the mapping.
// Everything else is a fault: any sanitizer report or crash (a block bound
// beyond the mapping faults at Clear, which writes every pixel and record);
// an attached image whose block size exceeds the mapping or disagrees with
// its header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "fault.h"
#include "fuzz_input.h"
#include "image/image_z.h"
#include "image/platform.h"

namespace {

[[noreturn]] void Fault(const char* what) { orvane::fuzz::Fault("shared_attach_fuzzer", what); }

// Names of this fuzzing process alone: fuzzers may run side by side.
const std::string& Stem() {
    static const std::string stem = "orvane-fuzz-attach-" + std::to_string(std::random_device{}());
    return stem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::fuzz::FuzzInput input(data, size);
    const std::uint64_t mappingSize = input.Take<std::uint32_t>() % 300'000 + 1;
    const auto header = input.TakeBytes(sizeof(orvane::image::ImageHeader));

    const std::string mappingName = Stem() + ".map";
    const std::string mutexName = Stem() + ".mtx";
    // The other process: makes the objects and writes the header.
    orvane::platform::NamedMutex* mutex = orvane::platform::CreateNamedMutex(mutexName.c_str());
    orvane::platform::NamedMapping* mapping = orvane::platform::CreateNamedMapping(mappingName.c_str(), mappingSize);
    if (mutex == nullptr || mapping == nullptr) Fault("cannot make the objects to attach to");
    const orvane::platform::MappedView view = orvane::platform::MapWholeMapping(mapping);
    if (view.address == nullptr || view.size < mappingSize) Fault("cannot map the objects to attach to");
    if (!header.empty()) std::memcpy(view.address, header.data(), std::min<std::size_t>(header.size(), view.size));

    {
        orvane::image::ImageZ attached(mappingName.c_str(), mutexName.c_str(), 0, 0, true);
        if (attached.IsAttached()) {
            if (static_cast<std::uint64_t>(attached.blockSize) > attached.capacity) Fault("bound beyond the mapping");
            if (attached.capacity != view.size) Fault("capacity is not the mapping's size");
            const auto geometry = orvane::image::GeometryFor(attached.header->width, attached.header->height);
            if (!geometry || geometry->blockSize != attached.blockSize) Fault("bound block disagrees with its header");
            attached.Clear();
            if (!attached.TryLock(0)) Fault("cannot lock a fresh mutex");
            attached.Unlock();
        } else if (attached.mutex != nullptr || attached.mapping != nullptr) {
            Fault("an unattached image holds a handle");
        }
    }

    orvane::platform::UnmapView(view);
    orvane::platform::CloseNamedMapping(mapping);
    orvane::platform::CloseNamedMutex(mutex);
    return 0;
}

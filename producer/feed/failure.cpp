/*
 * Turns a Failure into a fixed English phrase through one switch. Each phrase is a string literal,
 * so the returned view stays valid for the whole run and nothing is allocated.
 */
#include <orvane/producer/failure.h>

namespace orvane::producer {

std::string_view Describe(Failure failure) {
    switch (failure) {
        case Failure::image_a_unavailable: return "image A cannot be attached";
        case Failure::image_b_unavailable: return "image B cannot be attached";
        case Failure::dimensions_differ: return "images A and B have different dimensions";
        case Failure::dimensions_changed: return "the images were created again with other dimensions";
        case Failure::lock_timed_out: return "lock on image B timed out";
        case Failure::lock_failed: return "waiting for the lock on image B failed";
        case Failure::consumption_timed_out: return "image B was not consumed in time";
        case Failure::cancelled: return "stopped on request";
        case Failure::batch_tile_out_of_range: return "batch names a tile outside the image";
        case Failure::batch_tile_repeated: return "batch names a tile twice";
        case Failure::batch_samples_not_positive: return "batch has no samples per pixel";
        case Failure::batch_value_not_finite: return "batch holds a value that is not finite";
        case Failure::sample_layout_invalid: return "sample layout or picture size is not usable";
        case Failure::sample_buffer_size_wrong: return "buffer does not hold the floats its layout describes";
    }
    // Reached when the value matches no case above, for instance an integer cast to Failure. The
    // switch has no default label, so a compiler can still warn about an enumerator that lacks a
    // case.
    return "unknown failure";
}

}  // namespace orvane::producer

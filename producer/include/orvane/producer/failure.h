// What went wrong when a producer attached to the shared images or delivered
// a batch. Every fallible operation of the producer library returns one of
// these (inside a Result) instead of throwing, so a renderer can decide per
// case whether to retry, give up on the batch, or stop.
#pragma once

#include <string_view>

#include <orvane/producer/export.h>

namespace orvane::producer {

enum class Failure {
    // Attaching: the mutex or mapping of that image does not exist, or its
    // header does not describe a block that fits the mapping.
    image_a_unavailable,
    image_b_unavailable,
    // A and B were made for different pictures; folding one into the other
    // would address the wrong pixels. Also seen for a moment while the Java
    // side is creating both images again.
    dimensions_differ,
    // The Java side created both images again, for a picture of other
    // dimensions, under the same names. Nothing was written: attach again
    // and render for the new dimensions.
    dimensions_changed,
    // B's mutex was not acquired within the lock timeout: the Java side holds
    // it (or a hung process does).
    lock_timed_out,
    // The wait on B's mutex itself failed.
    lock_failed,
    // B still held an unconsumed batch when the consumption timeout ran out:
    // the Java side is not folding batches.
    consumption_timed_out,
    // The caller's stop request ended the wait.
    cancelled,
    // The batch cannot be written as it is. Nothing was written to B.
    batch_tile_out_of_range,
    batch_tile_repeated,
    batch_samples_not_positive,
    batch_value_not_finite,
    // Turning a renderer's buffer into a batch (sample_reduction.h): the
    // layout or picture described is not one there can be, or the buffer
    // does not hold exactly as many floats as it describes.
    sample_layout_invalid,
    sample_buffer_size_wrong,
};

// A short, stable phrase for messages ("lock on image B timed out").
ORVANE_PRODUCER_EXPORT std::string_view Describe(Failure failure);

}  // namespace orvane::producer

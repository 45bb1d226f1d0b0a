// Reading A's verdicts from the image itself, for the delivery, which reads
// them under B's lock.
#pragma once

#include <orvane/producer/accumulation_status.h>

#include "image/image_z.h"

namespace orvane::producer {

AccumulationStatus ReadAccumulationStatusOf(const image::ImageZ& imageA);

}  // namespace orvane::producer

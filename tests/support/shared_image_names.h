// One image's shared objects under fresh names, and the two ways a test makes
// an ImageZ over them: creating the objects, or opening what another made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/image_z.h"
#include "support/unique_object_name.h"

namespace orvane::testing {

struct ImageObjectNames {
    std::string mapping = UniqueObjectName("map");
    std::string mutex = UniqueObjectName("mtx");
};

inline std::unique_ptr<image::ImageZ> CreateImage(const ImageObjectNames& names, std::int32_t width,
                                                  std::int32_t height) {
    return std::make_unique<image::ImageZ>(names.mapping.c_str(), names.mutex.c_str(), width, height, false);
}

inline std::unique_ptr<image::ImageZ> OpenImage(const ImageObjectNames& names) {
    return std::make_unique<image::ImageZ>(names.mapping.c_str(), names.mutex.c_str(), 0, 0, true);
}

}  // namespace orvane::testing

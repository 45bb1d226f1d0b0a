// The procedural scene the reference producer renders: a checkered floor, two
// diffuse spheres and a mirror sphere under a rectangular area light, a
// sky, and a small, very bright lamp near the floor.
//
// It is made to exercise the accumulation: tiles of sky settle after a few
// samples; the soft shadows of the area light converge at moderate rates;
// the light the lamp throws by way of the mirror sphere is found only by
// chance, by bounce rays of the diffuse surfaces near it, so it lights them
// with rare, large samples (fireflies) that keep those tiles open until
// their sample budget is spent.
#pragma once

#include <cstdint>

#include "render/random.h"
#include "render/vec3.h"

namespace orvane::render {

class Scene {
public:
    // The camera's aspect follows the picture's.
    Scene(std::int32_t width, std::int32_t height);

    // One sample of the radiance seen through pixel (x, y), jittered within
    // the pixel; row y = 0 is the bottom of the picture, as the picture's
    // first exported row is.
    Vec3 SamplePixel(std::int32_t x, std::int32_t y, SampleStream& random) const;

private:
    struct Ray {
        Vec3 origin, direction;
    };
    enum class Surface { none, floor, diffuse, mirror, lamp, panel };
    struct Hit {
        Surface surface = Surface::none;
        double distance = 0.0;
        Vec3 point, normal, albedo;
    };

    Hit Intersect(const Ray& ray) const;
    bool Occluded(const Vec3& from, const Vec3& to) const;
    Vec3 Sky(const Vec3& direction) const;
    Vec3 FloorAlbedo(const Vec3& point) const;
    // Light from the area light reaching a diffuse point, by sampling a point
    // on the panel (one shadow ray).
    Vec3 PanelLight(const Hit& hit, SampleStream& random) const;
    // The same for the lamp, by sampling a direction towards it.
    Vec3 LampLight(const Hit& hit, SampleStream& random) const;
    Vec3 Radiance(Ray ray, SampleStream& random) const;

    std::int32_t width_, height_;
    Vec3 eye_, forward_, right_, up_;
    double tanHalfFieldOfView_, aspect_;
};

}  // namespace orvane::render

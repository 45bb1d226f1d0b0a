// Three doubles: points, directions and linear RGB radiance of the scene.
#pragma once

#include <algorithm>
#include <cmath>

namespace orvane::render {

// Components start at zero, so a default-constructed value can serve directly as the start of a
// sum.
struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    // Component-wise: colour times colour.
    constexpr Vec3 operator*(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    constexpr Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator*=(const Vec3& o) { x *= o.x; y *= o.y; z *= o.z; return *this; }
};

constexpr Vec3 operator*(double s, const Vec3& v) { return v * s; }
constexpr double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments sets the sign: x cross y gives +z, y cross x gives -z.
constexpr Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }
// The vector must not have zero length: the reciprocal would be infinite and the components NaN.
inline Vec3 Normalize(const Vec3& v) { return v * (1.0 / Length(v)); }
// The weight is not clamped, so callers keep it in [0, 1]; 0 gives the first argument and 1 the
// second.
constexpr Vec3 Lerp(const Vec3& a, const Vec3& b, double t) { return a * (1.0 - t) + b * t; }
// For (0.2, 0.9, 0.5) this is 0.9; RenderTile uses it as a sample's brightness.
constexpr double MaxComponent(const Vec3& v) { return std::max(v.x, std::max(v.y, v.z)); }

}  // namespace orvane::render

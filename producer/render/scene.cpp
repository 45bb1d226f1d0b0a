#include "render/scene.h"

#include <array>
#include <cmath>
#include <numbers>

namespace orvane::render {

namespace {

struct Sphere {
    Vec3 center;
    double radius;
    Vec3 albedo;  // reflectance of a diffuse sphere, tint of the mirror
    bool mirror;
};

constexpr std::array<Sphere, 3> kSpheres = {{
    {{-1.35, 0.65, 0.25}, 0.65, {0.75, 0.20, 0.13}, false},
    {{0.25, 0.5, -0.75}, 0.5, {0.92, 0.92, 0.95}, true},
    {{1.45, 0.8, 0.95}, 0.8, {0.16, 0.32, 0.72}, false},
}};

// The lamp: small and bright. Its direct light is sampled and smooth, but
// the light it sends by way of the mirror sphere (a caustic) is found only
// when a bounce ray happens to take that path: rare, large samples.
constexpr Vec3 kLampCenter{0.95, 0.42, -1.75};
constexpr double kLampRadius = 0.08;
constexpr Vec3 kLampRadiance{400.0, 250.0, 110.0};

// The area light: a horizontal panel facing down.
constexpr Vec3 kPanelCorner{-1.6, 3.4, -0.6};
constexpr double kPanelSizeX = 2.4, kPanelSizeZ = 1.2;
constexpr Vec3 kPanelRadiance{19.0, 17.5, 15.5};

constexpr double kOffset = 1e-6;  // keeps a secondary ray off the surface it leaves
constexpr int kMaxPathVertices = 6;

double IntersectSphere(const Vec3& origin, const Vec3& direction, const Vec3& center, double radius) {
    const Vec3 oc = origin - center;
    const double b = Dot(oc, direction);
    const double c = Dot(oc, oc) - radius * radius;
    const double discriminant = b * b - c;
    if (discriminant < 0.0) return -1.0;
    const double root = std::sqrt(discriminant);
    const double near = -b - root;
    if (near > kOffset) return near;
    const double far = -b + root;
    return far > kOffset ? far : -1.0;
}

// A direction about `normal`, cosine-distributed, so a diffuse bounce weights
// what it finds by the albedo alone.
Vec3 CosineDirection(const Vec3& normal, SampleStream& random) {
    // Orthonormal basis without branches on the normal's direction
    // (Duff et al., "Building an Orthonormal Basis, Revisited").
    const double sign = std::copysign(1.0, normal.z);
    const double a = -1.0 / (sign + normal.z);
    const double b = normal.x * normal.y * a;
    const Vec3 tangent{1.0 + sign * normal.x * normal.x * a, sign * b, -sign * normal.x};
    const Vec3 bitangent{b, sign + normal.y * normal.y * a, -normal.y};
    const double u = random.Uniform(), v = random.Uniform();
    const double r = std::sqrt(u), phi = 2.0 * std::numbers::pi * v;
    return Normalize(tangent * (r * std::cos(phi)) + bitangent * (r * std::sin(phi)) + normal * std::sqrt(1.0 - u));
}

}  // namespace

Scene::Scene(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
    eye_ = {0.0, 1.45, -5.6};
    const Vec3 target{0.0, 0.55, 0.0};
    forward_ = Normalize(target - eye_);
    right_ = Normalize(Cross({0.0, 1.0, 0.0}, forward_));
    up_ = Cross(forward_, right_);
    tanHalfFieldOfView_ = std::tan(0.5 * 38.0 * std::numbers::pi / 180.0);
    aspect_ = static_cast<double>(width) / static_cast<double>(height);
}

Scene::Hit Scene::Intersect(const Ray& ray) const {
    Hit best;
    best.distance = INFINITY;
    auto consider = [&](double t, Surface surface) {
        if (t > kOffset && t < best.distance) {
            best.distance = t;
            best.surface = surface;
            return true;
        }
        return false;
    };

    if (ray.direction.y < 0.0 && consider(-ray.origin.y / ray.direction.y, Surface::floor)) {
        best.point = ray.origin + ray.direction * best.distance;
        best.point.y = 0.0;
        best.normal = {0.0, 1.0, 0.0};
        best.albedo = FloorAlbedo(best.point);
    }
    for (const Sphere& sphere : kSpheres) {
        if (consider(IntersectSphere(ray.origin, ray.direction, sphere.center, sphere.radius),
                     sphere.mirror ? Surface::mirror : Surface::diffuse)) {
            best.point = ray.origin + ray.direction * best.distance;
            best.normal = Normalize(best.point - sphere.center);
            best.albedo = sphere.albedo;
        }
    }
    if (consider(IntersectSphere(ray.origin, ray.direction, kLampCenter, kLampRadius), Surface::lamp))
        best.point = ray.origin + ray.direction * best.distance;
    if (ray.direction.y > 0.0) {
        const double t = (kPanelCorner.y - ray.origin.y) / ray.direction.y;
        const Vec3 p = ray.origin + ray.direction * t;
        const bool inside = p.x >= kPanelCorner.x && p.x <= kPanelCorner.x + kPanelSizeX && p.z >= kPanelCorner.z &&
                            p.z <= kPanelCorner.z + kPanelSizeZ;
        if (inside && consider(t, Surface::panel)) best.point = p;
    }
    return best;
}

bool Scene::Occluded(const Vec3& from, const Vec3& to) const {
    const Vec3 path = to - from;
    const double distance = Length(path);
    const Vec3 direction = path * (1.0 / distance);
    // Short of the target itself, which may lie on a light's surface.
    const double reach = distance * (1.0 - 1e-7);
    for (const Sphere& sphere : kSpheres) {
        const double t = IntersectSphere(from, direction, sphere.center, sphere.radius);
        if (t > 0.0 && t < reach) return true;
    }
    const double t = IntersectSphere(from, direction, kLampCenter, kLampRadius);
    return t > 0.0 && t < reach;
}

Vec3 Scene::Sky(const Vec3& direction) const {
    const double elevation = std::sqrt(std::max(direction.y, 0.0));
    return Lerp({0.40, 0.46, 0.58}, {0.07, 0.11, 0.24}, elevation);
}

Vec3 Scene::FloorAlbedo(const Vec3& point) const {
    constexpr double kSquare = 0.6, kGrout = 0.025;
    const double u = point.x / kSquare, v = point.z / kSquare;
    const double fu = u - std::floor(u), fv = v - std::floor(v);
    Vec3 albedo;
    if (std::min({fu, 1.0 - fu, fv, 1.0 - fv}) * kSquare < kGrout) {
        albedo = {0.12, 0.11, 0.10};
    } else if ((static_cast<long long>(std::floor(u)) + static_cast<long long>(std::floor(v))) % 2 == 0) {
        albedo = {0.72, 0.67, 0.58};
    } else {
        albedo = {0.23, 0.25, 0.29};
    }
    // Far away the pattern is finer than a pixel; fading it to its average
    // keeps the horizon from being mostly aliasing noise.
    const double fade = std::clamp((Length(point - eye_) - 7.0) / 12.0, 0.0, 1.0);
    return Lerp(albedo, {0.42, 0.41, 0.39}, fade);
}

Vec3 Scene::PanelLight(const Hit& hit, SampleStream& random) const {
    const Vec3 onPanel = kPanelCorner + Vec3{random.Uniform() * kPanelSizeX, 0.0, random.Uniform() * kPanelSizeZ};
    const Vec3 toPanel = onPanel - hit.point;
    const double distanceSquared = Dot(toPanel, toPanel);
    const Vec3 direction = toPanel * (1.0 / std::sqrt(distanceSquared));
    const double cosSurface = Dot(hit.normal, direction);
    const double cosPanel = direction.y;  // the panel faces straight down
    if (cosSurface <= 0.0 || cosPanel <= 0.0) return {};
    if (Occluded(hit.point + hit.normal * kOffset, onPanel)) return {};
    const double area = kPanelSizeX * kPanelSizeZ;
    return hit.albedo * kPanelRadiance * (cosSurface * cosPanel * area / (std::numbers::pi * distanceSquared));
}

Vec3 Scene::LampLight(const Hit& hit, SampleStream& random) const {
    // A direction in the cone the lamp fills as seen from the point, uniform
    // over its solid angle.
    const Vec3 toCenter = kLampCenter - hit.point;
    const double distanceSquared = Dot(toCenter, toCenter);
    const double sinSquaredMax = kLampRadius * kLampRadius / distanceSquared;
    if (sinSquaredMax >= 1.0) return {};
    const double cosMax = std::sqrt(1.0 - sinSquaredMax);
    const double cosTheta = 1.0 - random.Uniform() * (1.0 - cosMax);
    const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
    const double phi = 2.0 * std::numbers::pi * random.Uniform();
    const Vec3 axis = toCenter * (1.0 / std::sqrt(distanceSquared));
    const Vec3 helper = std::fabs(axis.x) > 0.5 ? Vec3{0.0, 1.0, 0.0} : Vec3{1.0, 0.0, 0.0};
    const Vec3 u = Normalize(Cross(helper, axis)), v = Cross(axis, u);
    const Vec3 direction = u * (sinTheta * std::cos(phi)) + v * (sinTheta * std::sin(phi)) + axis * cosTheta;

    const double cosSurface = Dot(hit.normal, direction);
    if (cosSurface <= 0.0) return {};
    const Vec3 from = hit.point + hit.normal * kOffset;
    const double t = IntersectSphere(from, direction, kLampCenter, kLampRadius);
    if (t <= 0.0 || Occluded(from, from + direction * t)) return {};
    const double solidAngle = 2.0 * std::numbers::pi * (1.0 - cosMax);
    return hit.albedo * kLampRadiance * (cosSurface * solidAngle / std::numbers::pi);
}

// A short path: mirror reflections are followed; at each of at most two
// diffuse points both lights are sampled directly, and from the first one
// bounce ray is sent, which may find the sky, a light, the mirror or the
// second diffuse point. A light that a ray hits counts only where direct
// sampling could not have found it: seen from the eye, or with a mirror
// reflection since the last diffuse point (a caustic). Every path is thus
// counted once, and the estimate is unbiased for this light transport.
Vec3 Scene::Radiance(Ray ray, SampleStream& random) const {
    Vec3 radiance, throughput{1.0, 1.0, 1.0};
    int diffusePoints = 0;
    bool lightsSampledForThisRay = false;  // the ray left a diffuse point whose lights were sampled
    for (int vertex = 0; vertex < kMaxPathVertices; ++vertex) {
        const Hit hit = Intersect(ray);
        switch (hit.surface) {
            case Surface::none:
                radiance += throughput * Sky(ray.direction);
                return radiance;
            case Surface::lamp:
                if (!lightsSampledForThisRay) radiance += throughput * kLampRadiance;
                return radiance;
            case Surface::panel:
                if (!lightsSampledForThisRay) radiance += throughput * kPanelRadiance;
                return radiance;
            case Surface::mirror: {
                throughput *= hit.albedo;
                const Vec3 reflected = ray.direction - hit.normal * (2.0 * Dot(ray.direction, hit.normal));
                ray = {hit.point + hit.normal * kOffset, reflected};
                lightsSampledForThisRay = false;
                break;
            }
            case Surface::floor:
            case Surface::diffuse:
                radiance += throughput * (PanelLight(hit, random) + LampLight(hit, random));
                if (++diffusePoints == 2) return radiance;
                throughput *= hit.albedo;
                ray = {hit.point + hit.normal * kOffset, CosineDirection(hit.normal, random)};
                lightsSampledForThisRay = true;
                break;
        }
    }
    return radiance;
}

Vec3 Scene::SamplePixel(std::int32_t x, std::int32_t y, SampleStream& random) const {
    const double px = (static_cast<double>(x) + random.Uniform()) / width_ * 2.0 - 1.0;
    const double py = (static_cast<double>(y) + random.Uniform()) / height_ * 2.0 - 1.0;
    const Vec3 direction = Normalize(forward_ + right_ * (px * tanHalfFieldOfView_ * aspect_) +
                                     up_ * (py * tanHalfFieldOfView_));
    return Radiance({eye_, direction}, random);
}

}  // namespace orvane::render

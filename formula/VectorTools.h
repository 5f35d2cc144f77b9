#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using Vector2 = std::array<double, 2>;
using Vector3 = std::array<double, 3>;
// The growable array of doubles of the integrator and the equation kinds.
using RealVector = std::vector<double>;

// Free helpers live in a namespace: several classes have methods of the same names.
namespace VectorTools {

double Distance(std::span<const double> a, std::span<const double> b);
double SquaredNorm(std::span<const double> a);
double VectorNorm(std::span<const double> a);
// b must be at least as long as a.
double DotProduct(std::span<const double> a, std::span<const double> b);
// Distance of p from the line through a and b over coordinates 0..last; true when the
// foot falls strictly inside the segment (or the segment is a point).
bool DistanceToSegment(double& d, std::int32_t last, std::span<const double> p, std::span<const double> a,
                       std::span<const double> b);
std::string StripExtension(const std::string& path, const std::string& extension);
std::uint32_t SwapRedBlue(std::uint32_t colour);

} // namespace VectorTools

/*
 * Small geometry on spans of doubles (distance, norms, dot product, distance from a segment), plus
 * two helpers: stripping a file extension and swapping the red and blue bytes of a packed colour.
 */
#include "formula/VectorTools.h"

#include <cmath>

namespace VectorTools {

double Distance(std::span<const double> a, std::span<const double> b) {
    // Only the shorter length is compared, so spans of unequal size are never read past either
    // end.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

double SquaredNorm(std::span<const double> a) {
    double s = 0;
    for (double x : a) s += x * x;
    return s;
}

double VectorNorm(std::span<const double> a) { return std::sqrt(SquaredNorm(a)); }

double DotProduct(std::span<const double> a, std::span<const double> b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

bool DistanceToSegment(double& d, std::int32_t last, std::span<const double> p, std::span<const double> a,
                       std::span<const double> b) {
    // l2 = |b-a|², p2 = |p-a|², s their dot product; t = s/l2 places the foot, and Pythagoras
    // gives d. Example a=(0,0), b=(2,0), p=(1,1): t = 0.5, d = 1, true.
    double l2 = 0, p2 = 0, s = 0;
    for (std::int32_t i = 0; i <= last; ++i) {
        const double ab = b[i] - a[i], ap = p[i] - a[i];
        l2 += ab * ab;
        p2 += ap * ap;
        s += ab * ap;
    }
    if (l2 < 1e-25) {
        d = std::sqrt(p2);
        return true;
    }
    const double t = s / l2;
    d = std::sqrt(std::fabs(p2 - s * s / l2));
    return t > 0 && t < 1;
}

std::string StripExtension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last four characters are compared, case-folded, so "curve.TXT" with extension "txt"
    // gives "curve".
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (tail == "." + extension) name.resize(name.size() - 4);
    }
    return name;
}

std::uint32_t SwapRedBlue(std::uint32_t colour) {
    // 0x11223344 becomes 0x11443322: bytes 0 and 2 trade places, bytes 1 and 3 stay.
    return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

} // namespace VectorTools

#pragma once
#include <limits>
#include <memory>
#include <span>

#include "formula/FEvaluatorBytes_64_Linux.h"

// The equation kinds' access to the global evaluators. A missing evaluator gives NaN,
// which ends the curve at once, rather than a crash.
inline constexpr double OdeNaN = std::numeric_limits<double>::quiet_NaN();

inline double OdeValue(const std::unique_ptr<TEvaluatorBytes_64>& e, std::span<const double> values) {
    return e ? e->ValueFunction(values) : OdeNaN;
}

// The derivative along the direction that follows the point in values.
inline double OdeDerivative(const std::unique_ptr<TEvaluatorBytes_64>& e, std::span<const double> values) {
    return e ? e->ValueAndDerivative(values)[1] : OdeNaN;
}

inline Vector3 OdeTwoDerivatives(const std::unique_ptr<TEvaluatorBytes_64>& e,
                                 std::span<const double> values) {
    return e ? e->ValueAndTwoDerivatives(values) : Vector3{OdeNaN, OdeNaN, OdeNaN};
}

// The partial derivatives of e at the first g.size() values of y, one derivative call
// along each axis; Work (twice as long as g) holds the point and the direction.
inline void OdeGradient(const std::unique_ptr<TEvaluatorBytes_64>& e, std::span<const double> y,
                        std::span<double> Work, std::span<double> g) {
    const std::size_t n = g.size();
    for (std::size_t i = 0; i < n; ++i) {
        Work[i] = y[i];
        Work[n + i] = 0;
    }
    for (std::size_t k = 0; k < n; ++k) {
        Work[n + k] = 1;
        g[k] = OdeDerivative(e, Work.first(2 * n));
        Work[n + k] = 0;
    }
}

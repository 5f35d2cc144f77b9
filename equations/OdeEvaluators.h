#pragma once
#include <span>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/VectorTools.h"

// How the equation kinds call the two global evaluators: the value code, the first
// derivative along a direction (values: point, direction) and the first and second
// derivatives along a curve (values: point, first and second derivative).
namespace OdeEvaluators {

inline TEvaluatorBytes_64& Pick(bool OfG) {
    return OfG ? *EvaluatorG : *EvaluatorF;
}

inline double Value(bool OfG, std::span<const double> x) {
    return Pick(OfG).ValueFunction(x);
}

inline Vector2 WithDerivative(bool OfG, std::span<const double> xd) {
    return Pick(OfG).ValueAndDerivative(xd);
}

inline Vector3 WithTwoDerivatives(bool OfG, std::span<const double> xdd) {
    return Pick(OfG).ValueAndTwoDerivatives(xdd);
}

} // namespace OdeEvaluators

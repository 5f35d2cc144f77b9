/*
 * Times one DistanceToSegment call from the point (1, 1) to the segment from (0, 0) to (2, 0),
 * with the distance read through d.
 */
#include <benchmark/benchmark.h>

#include "formula/VectorTools.h"

static void BM_DistanceToSegment(benchmark::State& state) {
    const Vector2 p{1, 1}, a{0, 0}, b{2, 0};
    double d = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VectorTools::DistanceToSegment(d, 1, p, a, b));
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DistanceToSegment);

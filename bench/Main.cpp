// Entry point of the benchmarks. The window benchmarks need an application
// object; it lives in main so that it is gone before Qt's own statics are torn
// down at exit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "formula/VectorState.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Its setup leaves the upper vector state dirty; the benchmarks that never
    // touch Qt should not pay for it.
    ClearUpperVectorState();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

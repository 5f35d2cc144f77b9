// Generated derivative codes beside the value code of the same formula and a
// hand-written C++ derivative, and the cost of LoadFunction (three codes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/VectorState.h"

namespace {

constexpr int InputCount = 64;

// u, v, u', v', u'', v'' per point.
struct Inputs {
    double x[InputCount][6];
    Inputs() {
        for (int i = 0; i < InputCount; ++i) {
            x[i][0] = -1.3 + 0.041 * i;
            x[i][1] = 0.7 - 0.023 * i;
            x[i][2] = 0.6 + 0.01 * i;
            x[i][3] = -0.8 + 0.02 * i;
            x[i][4] = 0.3 - 0.005 * i;
            x[i][5] = 0.1 + 0.004 * i;
        }
    }
};
const Inputs inputs;

std::string PolynomialText() {
    std::string p = "0.5";
    for (int k = 1; k <= 15; ++k)
        p = "(" + p + ")*" + (k % 2 ? "u" : "v") + "+" + std::to_string(k) + ".25";
    return p;
}

// Hand-written derivatives: value, first and second derivative along the
// curve given by the values array (first derivative only: d2 is not written).
struct Cpp {
    double (*first)(const double* x, double& d1);
    double (*second)(const double* x, double& d1, double& d2);
};

__attribute__((noinline)) double CircleFirst(const double* x, double& d1) {
    d1 = 2 * x[0] * x[2] + 2 * x[1] * x[3];
    return x[0] * x[0] + x[1] * x[1] - 1;
}
__attribute__((noinline)) double CircleSecond(const double* x, double& d1, double& d2) {
    d1 = 2 * x[0] * x[2] + 2 * x[1] * x[3];
    d2 = 2 * (x[2] * x[2] + x[3] * x[3]) + 2 * x[0] * x[4] + 2 * x[1] * x[5];
    return x[0] * x[0] + x[1] * x[1] - 1;
}

__attribute__((noinline)) double SinExpFirst(const double* x, double& d1) {
    const double s = std::sin(x[0]), c = std::cos(x[0]), e = std::exp(x[1]);
    d1 = (c * e + 1) * x[2] + s * e * x[3];
    return s * e + x[0];
}
__attribute__((noinline)) double SinExpSecond(const double* x, double& d1, double& d2) {
    const double s = std::sin(x[0]), c = std::cos(x[0]), e = std::exp(x[1]);
    const double fu = c * e + 1, fv = s * e;
    d1 = fu * x[2] + fv * x[3];
    d2 = -s * e * x[2] * x[2] + 2 * c * e * x[2] * x[3] + s * e * x[3] * x[3] + fu * x[4] + fv * x[5];
    return s * e + x[0];
}

// Horner in u and v carried with its first (and second) derivative.
__attribute__((noinline)) double PolynomialFirst(const double* x, double& d1) {
    double p = 0.5, p1 = 0;
    for (int k = 1; k <= 15; ++k) {
        const int i = k % 2 ? 0 : 1;
        p1 = p1 * x[i] + p * x[2 + i];
        p = p * x[i] + (k + 0.25);
    }
    d1 = p1;
    return p;
}
__attribute__((noinline)) double PolynomialSecond(const double* x, double& d1, double& d2) {
    double p = 0.5, p1 = 0, p2 = 0;
    for (int k = 1; k <= 15; ++k) {
        const int i = k % 2 ? 0 : 1;
        p2 = p2 * x[i] + 2 * p1 * x[2 + i] + p * x[4 + i];
        p1 = p1 * x[i] + p * x[2 + i];
        p = p * x[i] + (k + 0.25);
    }
    d1 = p1;
    d2 = p2;
    return p;
}

// Times value code, both derivative codes and both C++ derivatives over the
// same points in alternating batches; ns per call and the ratios to the value code
// and to the C++ derivatives.
void CompareDerivatives(benchmark::State& state, const std::string& formula, Cpp cpp) {
    TFunctionParserBytes_64 parser;
    parser.Parse(formula, "UV", "", 0, false);
    TEvaluatorBytes_64 evaluator;
    evaluator.LoadFunction(parser);
    const TCompiledFunction value = evaluator.ValueFunction.Code;
    const TCompiledFunction first = evaluator.DerivativeFunction.Code;
    const TCompiledFunction second = evaluator.SecondDerivativeFunction.Code;
    for (const auto& x : inputs.x) {
        double c1 = 0, c2 = 0;
        const double f = cpp.second(x, c1, c2);
        const Vector3 g = evaluator.ValueAndTwoDerivatives(x);
        auto off = [](double a, double b) { return std::abs(a - b) > 1e-9 * (1 + std::abs(b)); };
        if (off(g[0], f) || off(g[1], c1) || off(g[2], c2))
            state.SkipWithError("generated derivatives and C++ disagree");
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration tValue{}, tFirst{}, tSecond{}, tCppFirst{}, tCppSecond{};
    Clock::duration tValueChained{}, tFirstChained{}, tSecondChained{};
    double sink = 0;
    // An earlier benchmark may have drawn with Qt: the C++ side would pay for the
    // dirty upper vector state that the x87 code does not feel.
    ClearUpperVectorState();
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const auto& x : inputs.x)
            sink += value(nullptr, x, 1);
        auto t1 = Clock::now();
        for (const auto& x : inputs.x)
            sink += first(nullptr, x, 3);
        auto t2 = Clock::now();
        for (const auto& x : inputs.x)
            sink += second(nullptr, x, 5);
        auto t3 = Clock::now();
        for (const auto& x : inputs.x) {
            double d1;
            sink += cpp.first(x, d1) + d1;
        }
        auto t4 = Clock::now();
        for (const auto& x : inputs.x) {
            double d1, d2;
            sink += cpp.second(x, d1, d2) + d1 + d2;
        }
        auto t5 = Clock::now();
        // Each argument waits for the previous result, as in the stages of
        // an integration step: latency rather than throughput.
        double y = 0;
        for (const auto& x : inputs.x) {
            const double c[6] = {x[0] + 0.0 * y, x[1], x[2], x[3], x[4], x[5]};
            y = value(nullptr, c, 1);
        }
        auto t6 = Clock::now();
        for (const auto& x : inputs.x) {
            const double c[6] = {x[0] + 0.0 * y, x[1], x[2], x[3], x[4], x[5]};
            y = first(nullptr, c, 3);
        }
        auto t7 = Clock::now();
        for (const auto& x : inputs.x) {
            const double c[6] = {x[0] + 0.0 * y, x[1], x[2], x[3], x[4], x[5]};
            y = second(nullptr, c, 5);
        }
        auto t8 = Clock::now();
        sink += y;
        tValueChained += t6 - t5;
        tFirstChained += t7 - t6;
        tSecondChained += t8 - t7;
        tValue += t1 - t0;
        tFirst += t2 - t1;
        tSecond += t3 - t2;
        tCppFirst += t4 - t3;
        tCppSecond += t5 - t4;
    }
    benchmark::DoNotOptimize(sink);
    const double calls = static_cast<double>(state.iterations()) * InputCount;
    auto ns = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / calls; };
    state.counters["value_ns"] = ns(tValue);
    state.counters["first_ns"] = ns(tFirst);
    state.counters["second_ns"] = ns(tSecond);
    state.counters["cpp_first_ns"] = ns(tCppFirst);
    state.counters["cpp_second_ns"] = ns(tCppSecond);
    state.counters["first/value"] = ns(tFirst) / ns(tValue);
    state.counters["second/value"] = ns(tSecond) / ns(tValue);
    state.counters["first/cpp"] = ns(tFirst) / ns(tCppFirst);
    state.counters["second/cpp"] = ns(tSecond) / ns(tCppSecond);
    state.counters["first/value_chained"] = ns(tFirstChained) / ns(tValueChained);
    state.counters["second/value_chained"] = ns(tSecondChained) / ns(tValueChained);
}

void BM_Derivatives_Circle(benchmark::State& state) {
    CompareDerivatives(state, "u^2+v^2-1", {CircleFirst, CircleSecond});
}
void BM_Derivatives_SinExp(benchmark::State& state) {
    CompareDerivatives(state, "sin(u)*exp(v)+u", {SinExpFirst, SinExpSecond});
}
void BM_Derivatives_Polynomial30(benchmark::State& state) {
    CompareDerivatives(state, PolynomialText(), {PolynomialFirst, PolynomialSecond});
}

// LoadFunction alone: copies and three generated codes (the parse is outside).
void BM_LoadFunction(benchmark::State& state, const char* formula) {
    TFunctionParserBytes_64 parser;
    parser.Parse(formula, "UV", "PQ", 0, false);
    TEvaluatorBytes_64 evaluator;
    for (auto _ : state) {
        evaluator.LoadFunction(parser);
        benchmark::DoNotOptimize(evaluator.DerivativeCodeBlock);
    }
}

} // namespace

BENCHMARK(BM_Derivatives_Circle);
BENCHMARK(BM_Derivatives_SinExp);
BENCHMARK(BM_Derivatives_Polynomial30);
BENCHMARK_CAPTURE(BM_LoadFunction, typical, "sin(u)*v - p*u^2 + q*exp(-v^2)");
BENCHMARK_CAPTURE(BM_LoadFunction, polynomial30,
                  "(((((((0.5*u+1.25)*v+2.25)*u+3.25)*v+4.25)*u+5.25)*v+6.25)*u+7.25)");

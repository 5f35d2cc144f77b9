// Generated value code against the same formulas compiled as C++, and the
// cost of a full parse with code generation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "formula/FunctionParserBytes_64_Linux.h"
#include "formula/VectorState.h"

namespace {

constexpr int InputCount = 64;

struct Inputs {
    double uv[InputCount][2];
    Inputs() {
        for (int i = 0; i < InputCount; ++i) {
            uv[i][0] = -1.3 + 0.041 * i;
            uv[i][1] = 0.7 - 0.023 * i;
        }
    }
};
const Inputs inputs;

// 15 Horner steps in u and v: 30 operations.
std::string PolynomialText() {
    std::string p = "0.5";
    for (int k = 1; k <= 15; ++k)
        p = "(" + p + ")*" + (k % 2 ? "u" : "v") + "+" + std::to_string(k) + ".25";
    return p;
}

__attribute__((noinline)) double CircleCpp(const double* x) {
    return x[0] * x[0] + x[1] * x[1] - 1;
}
__attribute__((noinline)) double SinExpCpp(const double* x) {
    return std::sin(x[0]) * std::exp(x[1]) + x[0];
}
__attribute__((noinline)) double PolynomialCpp(const double* x) {
    const double u = x[0], v = x[1];
    double p = 0.5;
    p = p * u + 1.25;
    p = p * v + 2.25;
    p = p * u + 3.25;
    p = p * v + 4.25;
    p = p * u + 5.25;
    p = p * v + 6.25;
    p = p * u + 7.25;
    p = p * v + 8.25;
    p = p * u + 9.25;
    p = p * v + 10.25;
    p = p * u + 11.25;
    p = p * v + 12.25;
    p = p * u + 13.25;
    p = p * v + 14.25;
    p = p * u + 15.25;
    return p;
}

using Reference = double (*)(const double*);

// Times both versions over the same inputs in alternating batches and reports
// nanoseconds per call of each and their ratio (generated / C++).
void CompareWithCpp(benchmark::State& state, const std::string& formula, Reference reference) {
    TFunctionParserBytes_64 parser;
    parser.Parse(formula, "UV", "", 0, true);
    const TValueCode code = parser.ValueFunction.Code;
    // Same values from both, so both compute the formula that is timed.
    for (const auto& x : inputs.uv)
        if (std::abs(code(nullptr, x, 1) - reference(x)) > 1e-9 * (1 + std::abs(reference(x))))
            state.SkipWithError("generated code and C++ disagree");
    using Clock = std::chrono::steady_clock;
    // Independent calls (throughput) and calls whose argument waits for the
    // previous result (latency, as in the stages of an integration step).
    Clock::duration generated{}, compiled{}, generatedChained{}, compiledChained{};
    double sink = 0;
    // An earlier benchmark may have drawn with Qt: the C++ side would pay for the
    // dirty upper vector state that the x87 code does not feel.
    ClearUpperVectorState();
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const auto& x : inputs.uv)
            sink += code(nullptr, x, 1);
        auto t1 = Clock::now();
        for (const auto& x : inputs.uv)
            sink += reference(x);
        auto t2 = Clock::now();
        double y = 0;
        for (const auto& x : inputs.uv) {
            const double chained[2] = {x[0] + 0.0 * y, x[1]};
            y = code(nullptr, chained, 1);
        }
        auto t3 = Clock::now();
        double z = 0;
        for (const auto& x : inputs.uv) {
            const double chained[2] = {x[0] + 0.0 * z, x[1]};
            z = reference(chained);
        }
        auto t4 = Clock::now();
        sink += y + z;
        generated += t1 - t0;
        compiled += t2 - t1;
        generatedChained += t3 - t2;
        compiledChained += t4 - t3;
    }
    benchmark::DoNotOptimize(sink);
    const double calls = static_cast<double>(state.iterations()) * InputCount;
    auto perCall = [&](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / calls;
    };
    state.counters["generated_ns"] = perCall(generated);
    state.counters["cpp_ns"] = perCall(compiled);
    state.counters["ratio"] = perCall(generated) / perCall(compiled);
    state.counters["ratio_chained"] = perCall(generatedChained) / perCall(compiledChained);
}

void BM_ValueCode_Circle(benchmark::State& state) {
    CompareWithCpp(state, "u^2+v^2-1", CircleCpp);
}
void BM_ValueCode_SinExp(benchmark::State& state) {
    CompareWithCpp(state, "sin(u)*exp(v)+u", SinExpCpp);
}
void BM_ValueCode_Polynomial30(benchmark::State& state) {
    CompareWithCpp(state, PolynomialText(), PolynomialCpp);
}

// Each benchmark above also runs the two sides alone, for the plain figures.
void BM_Generated_Polynomial30(benchmark::State& state) {
    TFunctionParserBytes_64 parser;
    parser.Parse(PolynomialText(), "UV", "", 0, true);
    const TValueCode code = parser.ValueFunction.Code;
    ClearUpperVectorState();
    for (auto _ : state)
        for (const auto& x : inputs.uv)
            benchmark::DoNotOptimize(code(nullptr, x, 1));
    state.SetItemsProcessed(state.iterations() * InputCount);
}
void BM_Cpp_Polynomial30(benchmark::State& state) {
    ClearUpperVectorState();
    for (auto _ : state)
        for (const auto& x : inputs.uv)
            benchmark::DoNotOptimize(PolynomialCpp(x));
    state.SetItemsProcessed(state.iterations() * InputCount);
}

void BM_ParseAndGenerate(benchmark::State& state, const char* formula) {
    TFunctionParserBytes_64 parser;
    for (auto _ : state) {
        parser.Parse(formula, "UV", "PQ", 0, true);
        benchmark::DoNotOptimize(parser.CodeBlock);
    }
}
void BM_ParseOnly(benchmark::State& state, const char* formula) {
    TFunctionParserBytes_64 parser;
    for (auto _ : state) {
        parser.Parse(formula, "UV", "PQ", 0, false);
        benchmark::DoNotOptimize(parser.Postfix.data());
    }
}

void BM_EvaluateConstantExpression(benchmark::State& state) {
    double value = 0;
    for (auto _ : state) {
        EvaluateConstantExpression("2*pi", value);
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

BENCHMARK(BM_ValueCode_Circle);
BENCHMARK(BM_ValueCode_SinExp);
BENCHMARK(BM_ValueCode_Polynomial30);
BENCHMARK(BM_Generated_Polynomial30);
BENCHMARK(BM_Cpp_Polynomial30);
BENCHMARK_CAPTURE(BM_ParseAndGenerate, typical, "sin(u)*v - p*u^2 + q*exp(-v^2)");
BENCHMARK_CAPTURE(BM_ParseOnly, typical, "sin(u)*v - p*u^2 + q*exp(-v^2)");
BENCHMARK(BM_EvaluateConstantExpression);

#include <benchmark/benchmark.h>

#include "formula/FunctionParserBytes_64_Linux.h"

// Front end only (no code generation): what every press of Enter costs per formula.
static void BM_ParseTypicalFormula(benchmark::State& state) {
    TFunctionParserBytes_64 parser;
    const std::string formula = "sin(u)*cos(v) + u^2*v - 3.5*exp(-u*v) + p*sqrt(1 + u^2 + v^2) - q/(1+u^4)";
    for (auto _ : state) {
        parser.Parse(formula, "UV", "PQ", 0, false);
        benchmark::DoNotOptimize(parser.Postfix.data());
    }
}
BENCHMARK(BM_ParseTypicalFormula);

// Derivative notation, as the second-order kinds parse it.
static void BM_ParseDerivativeFormula(benchmark::State& state) {
    TFunctionParserBytes_64 parser;
    const std::string formula = "u'' + p*u' + q*sin(u) - v'^2/(1 + v^2)";
    for (auto _ : state) {
        parser.Parse(formula, "UVWXYZ", "PQ", 3, false);
        benchmark::DoNotOptimize(parser.Postfix.data());
    }
}
BENCHMARK(BM_ParseDerivativeFormula);

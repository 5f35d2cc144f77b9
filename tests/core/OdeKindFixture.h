#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "FakeMainForm.h"
#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FOde.h"
#include "equations/FRunKut.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"

// The singletons the equation kinds use, the fake main window, and formulas compiled
// the way the input panel compiles them.
class OdeKindTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitEvaluatorUnit();
        CreateRunKut();
        InitGetPointsInR2();
        InitImplicitCurveDescent();
        ImplicitCurveDescent->SetFixedSeed(20261212);
    }
    void TearDown() override {
        DoneImplicitCurveDescent();
        DoneGetPointsInR2();
        FreeRunKut();
        FreeGlobalEvaluators();
    }

    // Parses Formula over Variables with the parameters "PQ" as the equation kind does and
    // loads it into EvaluatorF (or EvaluatorG).
    static void Load(bool IntoG, const std::string& Formula, const std::string& Variables, int Kind) {
        TFunctionParserBytes_64 parser;
        parser.Parse(Formula, Variables, "PQ", Kind, false);
        (IntoG ? EvaluatorG : EvaluatorF)->LoadFunction(parser);
    }

    // Every stored point of the solution curves 0 .. Last.
    static std::vector<Vector2> PointsOf(const cv2DArray& list) {
        std::vector<Vector2> all;
        for (std::int32_t i = 0; i <= list.Last; ++i)
            for (std::int32_t j = 0; j <= list.Items[i].Last; ++j)
                all.push_back(list.Items[i].Points[j]);
        return all;
    }

    // The angle a curve sweeps about Center, summed over its segments.
    static double SweptAngle(const cv2D& curve, const Vector2& Center) {
        double total = 0;
        for (std::int32_t j = 1; j <= curve.Last; ++j) {
            const double a0 =
                std::atan2(curve.Points[j - 1][1] - Center[1], curve.Points[j - 1][0] - Center[0]);
            const double a1 = std::atan2(curve.Points[j][1] - Center[1], curve.Points[j][0] - Center[0]);
            double d = a1 - a0;
            if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
            if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
            total += d;
        }
        return total;
    }

    FakeMainForm Form;
};

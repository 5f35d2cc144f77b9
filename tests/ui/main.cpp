#include <cstdlib>
#include <gtest/gtest.h>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FRunKut.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FManVelmora.h"
#include "windows/TApplication.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The singletons as the program makes them, before the application.
    InitFunctionParserUnit();
    InitEvaluatorUnit();
    InitGetPointsInR2();
    InitImplicitCurveDescent();
    InitSurfaceUnit();
    CreateRunKut();
    int result = 0;
    {
        TApplication app(argc, argv);
        // The manual window, hidden, as the program makes it at start-up.
        TManual manual;
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    FreeRunKut();
    FreeSurfaceUnit();
    DoneImplicitCurveDescent();
    DoneGetPointsInR2();
    FreeGlobalEvaluators();
    FreeGlobalParser();
    return result;
}

#include <cstdlib>
#include <gtest/gtest.h>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FRunKut.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FImagesToSave.h"
#include "windows/FMainFormFiles.h"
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
        // The export and manual windows, hidden, as the program makes them at start-up.
        TImagesToSave images;
        TManual manual;
        ::testing::InitGoogleTest(&argc, argv);
        // No test may wait for a user: a window that would ask one fails the
        // test and goes on as if cancelled.
        TFileUi& ui = FileUiDefaults();
        ui.AskSave = [] {
            ADD_FAILURE() << "unexpected save question";
            return 2;
        };
        ui.AskFileName = [](const TFileDialogRequest&) -> std::optional<std::string> {
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        };
        ui.ShowError = [](const std::string& Message) {
            ADD_FAILURE() << "unexpected message box: " << Message;
        };
        ui.Terminate = [] { ADD_FAILURE() << "unexpected end of the program"; };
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

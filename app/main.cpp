#include <memory>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FRunKut.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FImagesToSave.h"
#include "windows/FMainForm.h"
#include "windows/FManVelmora.h"
#include "windows/TApplication.h"

int main(int argc, char** argv) {
    // The computing singletons exist before the application and the windows.
    InitFunctionParserUnit();
    InitEvaluatorUnit();
    InitGetPointsInR2();
    InitImplicitCurveDescent();
    InitSurfaceUnit();
    CreateRunKut();

    auto app = std::make_unique<TApplication>(argc, argv);
    // Closing the main window ends the program, whatever else is open.
    app->setQuitOnLastWindowClosed(false);
    auto form = std::make_unique<TMainForm>();
    // The image export window and the manual, both hidden until their commands.
    auto images = std::make_unique<TImagesToSave>();
    auto manual = std::make_unique<TManual>();
    form->show();
    const int result = app->exec();

    // The singletons go first, in the reverse order; the windows and the
    // application after them.
    FreeRunKut();
    FreeSurfaceUnit();
    DoneImplicitCurveDescent();
    DoneGetPointsInR2();
    FreeGlobalEvaluators();
    FreeGlobalParser();
    form.reset();
    images.reset();
    manual.reset();
    app.reset();
    return result;
}

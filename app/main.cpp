#include <QApplication>

#include "equations/FGetPointsInR2.h"
#include "equations/FImplicitCurveDescent.h"
#include "equations/FRunKut.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FMainForm.h"

int main(int argc, char** argv) {
    // The computing singletons exist before the application and the windows,
    // and go after them, in the reverse order.
    InitFunctionParserUnit();
    InitEvaluatorUnit();
    InitGetPointsInR2();
    InitImplicitCurveDescent();
    CreateRunKut();
    int result = 0;
    {
        QApplication app(argc, argv);
        TMainForm form;
        form.show();
        result = app.exec();
    }
    FreeRunKut();
    DoneImplicitCurveDescent();
    DoneGetPointsInR2();
    FreeGlobalEvaluators();
    FreeGlobalParser();
    return result;
}

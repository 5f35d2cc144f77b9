#include <QApplication>

#include "equations/FRunKut.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FMainForm.h"

int main(int argc, char** argv) {
    // The computing singletons exist before the application and the windows.
    InitFunctionParserUnit();
    InitEvaluatorUnit();
    CreateRunKut();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TMainForm form;
        form.show();
        rc = app.exec();
    }
    FreeRunKut();
    FreeGlobalEvaluators();
    FreeGlobalParser();
    return rc;
}

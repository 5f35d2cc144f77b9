#include <QApplication>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FMainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InitFunctionParserUnit();
    InitEvaluatorUnit();
    int result = 0;
    {
        TMainForm form;
        form.show();
        result = app.exec();
    }
    FreeGlobalEvaluators();
    FreeGlobalParser();
    return result;
}

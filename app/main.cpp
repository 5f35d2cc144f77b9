#include <QApplication>

#include "formula/FunctionParserBytes_64_Linux.h"
#include "windows/FMainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InitFunctionParserUnit();
    int result = 0;
    {
        TMainForm form;
        form.show();
        result = app.exec();
    }
    FreeGlobalParser();
    return result;
}

#include <QApplication>

#include "equations/FRunKut.h"
#include "windows/FMainForm.h"

int main(int argc, char** argv) {
    // The computing singletons exist before the application and the windows.
    CreateRunKut();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TMainForm form;
        form.show();
        rc = app.exec();
    }
    FreeRunKut();
    return rc;
}

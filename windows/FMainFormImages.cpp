#include "windows/FImagesToSave.h"
#include "windows/FMainForm.h"

void TMainForm::OnSaveImages() {
    // The window is not modal: the export happens later, from its own button.
    WatchScope watch(*this);
    if (!ImagesToSave) return;
    ImagesToSave->show();
    ImagesToSave->raise();
    ImagesToSave->activateWindow();
}

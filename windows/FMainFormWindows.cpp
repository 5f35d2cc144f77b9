#include "windows/FMainForm.h"
#include "windows/FManVelmora.h"
#include "windows/FParametricCurve.h"

void TMainForm::AddParametricCurve() {
    // Made once, owned by this window; later calls only show it again.
    if (!ParametricCurve) new TParametricCurve(this);
    ParametricCurve->show();
}

void TMainForm::OnManual() {
    if (!Manual) return;
    Manual->show();
    Manual->raise();
    Manual->activateWindow();
}

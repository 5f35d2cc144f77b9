// The surface view of the arc-length first-order kind: a left click starts curves on
// the surface, a right drag turns, moves or zooms it with a coarse preview and a full
// rendering at the release; and the rendering bracket that every caller uses.
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>
#include <exception>

#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "platform/TBitmap32.h"
#include "windows/FMainForm.h"
#include "windows/PointerPixel.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"

namespace {

TOdeNf* SurfaceOde() {
    return dynamic_cast<TOdeNf*>(CurrentOde.get());
}

// Routes the surface view's mouse events to the handlers.
class TSurfaceEvents : public QObject {
public:
    explicit TSurfaceEvents(TMainForm& form) : QObject(&form), Form(form) {}

protected:
    bool eventFilter(QObject* Receiver, QEvent* Event) override {
        (void)Receiver;
        const QEvent::Type t = Event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseMove &&
            t != QEvent::MouseButtonRelease)
            return false;
        auto* m = static_cast<QMouseEvent*>(Event);
        const int X = PointerPixel(m->position().x()), Y = PointerPixel(m->position().y());
        try {
            if (t == QEvent::MouseMove)
                Form.MouseMoveSurface(m->buttons(), m->modifiers(), X, Y);
            else if (t == QEvent::MouseButtonRelease)
                Form.MouseUpSurface(m->button(), m->modifiers(), X, Y);
            else
                Form.MouseDownSurface(m->button(), m->buttons(), m->modifiers(), X, Y);
        } catch (const std::exception& e) {
            TApplication::ReportException(QString::fromUtf8(e.what()));
        }
        return false;
    }

private:
    TMainForm& Form;
};

Qt::KeyboardModifiers HeldKeys(Qt::KeyboardModifiers Shift) {
    return Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

void TMainForm::ConnectSurfaceEvents() {
    SurfaceBox->installEventFilter(new TSurfaceEvents(*this));
}

bool TMainForm::SurfaceLoaded() const {
    // Before the first accepted Enter of this kind the surface and the evaluators may
    // hold another input.
    return OdeKind == 6 && OdeLoaded && Surface && SurfaceOde();
}

bool TMainForm::SurfaceMayAct() const {
    // While a computation runs nothing new may start.
    return SurfaceLoaded() && SurfaceReady && !Computing();
}

void TMainForm::MouseDownSurface(Qt::MouseButton Button, Qt::MouseButtons Buttons,
                                 Qt::KeyboardModifiers Shift, int X, int Y) {
    (void)Button;
    if (!SurfaceMayAct()) return;
    if (Buttons == Qt::LeftButton && HeldKeys(Shift) == Qt::NoModifier) {
        RotatingSurface = false;
        Vector3 p;
        if (!Surface->PixelToPoint(p, X, Y)) return;
        TOdeNf* ode = SurfaceOde();
        ode->DrawSolution3D(p);
        MarkUnsaved();
        ode->Draw3DCurves();
        PaintCurves();
        Curves->update();
        SurfaceBox->update();
        return;
    }
    if (Buttons & Qt::RightButton) {
        RotatingSurface = true;
        CurSurfPoint = TPixel{X, Y};
    }
}

void TMainForm::MouseMoveSurface(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) {
    if (!RotatingSurface || !(Buttons & Qt::RightButton)) return;
    if (Computing() || !Surface || !SurfaceBack) return;
    PrevSurfPoint = CurSurfPoint;
    CurSurfPoint = TPixel{X, Y};
    // The preview reads input while it runs, as every computation does.
    WatchScope watch(*this);
    // A stopped preview leaves an empty image, which the next step or the release renders.
    SurfaceReady = Surface->MouseDrag(PrevSurfPoint, CurSurfPoint, Shift);
    // The camera is part of what the file stores.
    MarkUnsaved();
    SurfaceBm->BeginUpdate();
    SurfaceBack->DrawTo(*SurfaceBm, 0, 0);
    SurfaceBm->EndUpdate();
    // The curves wait for the full rendering at the release.
    SurfaceBox->Repaint();
}

void TMainForm::MouseUpSurface(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    (void)Button;
    (void)Shift;
    (void)X;
    (void)Y;
    const bool wasRotating = RotatingSurface;
    RotatingSurface = false;
    // A release during a computation does nothing, except that the release of a drag,
    // read while its preview renders, still ends the drag in a full rendering.
    if (wasRotating || !Computing()) RenderSurfaceWhenIdle();
}

void TMainForm::RenderSurfaceWhenIdle() {
    if (Computing()) {
        WhenIdle([this] { QTimer::singleShot(0, this, [this] { RenderSurfaceWhenIdle(); }); });
        return;
    }
    // Also where a stopped rendering left the surface empty.
    if (!SurfaceLoaded()) return;
    Surface->RenderStep = 1;
    ComputeSurface();
    if (TOdeNf* ode = SurfaceOde()) ode->Draw3DCurves();
}

bool TMainForm::ComputeSurface() {
    bool R = true;
    WatchScope watch(*this);
    try {
        if (!Surface || !SurfaceBack || !SurfaceBm) throw std::runtime_error(resstrings::esurfacefailed);
        // Stopped, the image is empty: the view shows nothing half-made, and the surface is
        // rendered again at the next release in the view or the next Enter.
        R = Surface->Render(RotatingSurface);
        SurfaceBack->DrawTo(*SurfaceBm, 0, 0);
        // A finished image is valid from here on, so the curves of the new rendering (the
        // discriminant right after Enter among them) are drawn at once.
        SurfaceReady = R;
        if (TOdeNf* ode = SurfaceOde()) ode->Draw3DCurves();
        SurfaceBox->Repaint();
    } catch (const std::exception&) {
        R = false;
        Inform(resstrings::esurfacefailed, true);
    }
    return R;
}

void TMainForm::RenewSurfaceKind(bool ClearReady) {
    TOdeNf* ode = SurfaceOde();
    if (!ode) return;
    ode->ComputeDiscriminant();
    // The curves panel shows the new discriminant before the surface is rendered.
    PaintCurves();
    Curves->repaint();
    if (!Surface) return;
    if (ClearReady) SurfaceReady = false;
    Surface->Init(SurfaceBack.get(), MinCorner, MaxCorner, 1);
    const bool rendered = ComputeSurface();
    if (ClearReady) SurfaceReady = rendered;
}

void TMainForm::DropLastCurve3D() {
    if (Busy || Computing() || OdeKind != 6) return;
    TOdeNf* ode = SurfaceOde();
    if (!ode) return;
    if (SurfaceBack && SurfaceBm) SurfaceBack->DrawTo(*SurfaceBm, 0, 0);
    if (ode->DropLast3DCurve()) MarkUnsaved();
    ode->Draw3DCurves();
    SurfaceBox->update();
    PaintCurves();
    update();
}

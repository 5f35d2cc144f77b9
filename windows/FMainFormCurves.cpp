// The curves panel: presses, drags and moves that start curves, the status-bar
// read-outs, the direction crosses and the change of domain with Ctrl and Shift.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "equations/FOde.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "platform/TPanelCanvas.h"
#include "windows/FMainForm.h"
#include "windows/PointerPixel.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"

namespace {

constexpr TColor32 clRed = 0xFFFF0000u;
constexpr TColor32 clPurple = 0xFF800080u;
constexpr TColor32 clWhite = 0xFFFFFFFFu;

// A cross never reaches further than this from the pointer: beyond it the
// segment is off the panel anyway, and the line walk stays short.
constexpr double MaxCrossPixels = 1000;

bool SecondOrder(std::int32_t Kind) {
    return Kind == 1 || Kind == 3 || Kind == 4 || Kind == 5 || Kind == 7;
}

bool HasDiscriminant(std::int32_t Kind) {
    return Kind == 2 || Kind == 6;
}

// The text of a domain limit written back into its edit: the short text where
// it reads back within 1/10,000 of the axis's range, else the shortest longer
// fixed-point text that does. A small or narrow domain far from zero would
// otherwise come back shrunk or empty.
std::string LimitText(double x, double Range) {
    std::string text = FormatFloatWidth(x, x < 0 ? 5 : 4);
    const double tolerance = Range / 10000;
    const auto readsBack = [&](const std::string& s) {
        double y = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), y);
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::fabs(y - x) <= tolerance;
    };
    if (!std::isfinite(x) || readsBack(text)) return text;
    // Room for every digit a double has in fixed notation.
    char buf[1500];
    for (int decimals = 0; decimals <= 1100; ++decimals) {
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
        if (r.ec != std::errc()) break;
        std::string s(buf, r.ptr);
        if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1); // no "-0"
        if (s.size() > text.size() && readsBack(s)) return s;
    }
    return text;
}

Qt::KeyboardModifiers HeldKeys(Qt::KeyboardModifiers Shift) {
    return Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

void AppendNum(std::string& Text, double x) {
    Text += FormatFloatWidth(x, 7);
}

// Routes the panel's mouse events to the handlers.
class TCurvesEvents : public QObject {
public:
    explicit TCurvesEvents(TMainForm& form) : QObject(&form), Form(form) {}

protected:
    bool eventFilter(QObject* Receiver, QEvent* Event) override {
        (void)Receiver;
        try {
            Mouse(Event);
        } catch (const std::exception& e) {
            TApplication::ReportException(QString::fromUtf8(e.what()));
        }
        return false;
    }

private:
    void Mouse(QEvent* Event) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(Event);
            Form.MouseDownInCurves(m->button(), m->modifiers(), PointerPixel(m->position().x()),
                                   PointerPixel(m->position().y()));
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(Event);
            Form.MouseMoveInCurves(m->buttons(), m->modifiers(), PointerPixel(m->position().x()),
                                   PointerPixel(m->position().y()));
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(Event);
            Form.MouseUpInCurves(m->button(), m->modifiers(), PointerPixel(m->position().x()),
                                 PointerPixel(m->position().y()));
            break;
        }
        case QEvent::Leave:
            Form.MouseLeaveCurves();
            break;
        default:
            break;
        }
    }

    TMainForm& Form;
};

// Hands every key release inside the window to the handler, whatever widget
// has the focus. A release seen again on its way to the parents finds the
// change of domain already ended.
class TKeyReleases : public QObject {
public:
    explicit TKeyReleases(TMainForm& form) : QObject(&form), Form(form) {}

protected:
    bool eventFilter(QObject* Receiver, QEvent* Event) override {
        if (Event->type() != QEvent::KeyRelease || !Receiver->isWidgetType() ||
            static_cast<QWidget*>(Receiver)->window() != &Form)
            return false;
        // X11 repeats held keys as press and release pairs; only the real
        // release ends a change of domain.
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->isAutoRepeat()) return false;
        try {
            Form.KeyUpInCurves(key->key(), key->modifiers());
        } catch (const std::exception& e) {
            TApplication::ReportException(QString::fromUtf8(e.what()));
        }
        return false;
    }

private:
    TMainForm& Form;
};

// The canvas pen back in copy mode on every way out.
struct CopyPenOnExit {
    TPanelCanvas& Canvas;
    ~CopyPenOnExit() { Canvas.PenMode = TPenMode::Copy; }
};

// A modal window other than the main one is on screen or being shown; Qt
// marks it visible before it sends the leave for the windows it blocks.
bool ModalBoxShown() {
    if (QApplication::activeModalWidget()) return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows)
        if (w->isVisible() && w->isModal()) return true;
    return false;
}

} // namespace

void TMainForm::ConnectCurvesEvents() {
    // The panel works on whichever equation object is current.
    Equation.DrawSolution = [](const Vector2& Start, const Vector2& Velocity) {
        if (CurrentOde) CurrentOde->DrawSolution(Start, Velocity);
    };
    Equation.GetDirections = [](Directions& Dirs, Vector2& Velocity, const Vector2& Point) {
        if (CurrentOde) CurrentOde->GetDirections(Dirs, Velocity, Point);
    };
    Equation.RHS = [](std::span<double> f, std::span<const double> y) {
        return CurrentOde && CurrentOde->RHS(f, y);
    };
    Equation.Paint = [](std::int32_t LineWidth) {
        if (CurrentOde) CurrentOde->Paint(LineWidth);
    };
    Equation.SetBounds = [](const Vector3& Min, const Vector3& Max) {
        if (CurrentOde) CurrentOde->SetBounds(Min, Max);
    };
    Equation.ComputeDiscriminant = [] {
        if (auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get())) implicit->ComputeDiscriminant();
        if (auto* nf = dynamic_cast<TOdeNf*>(CurrentOde.get())) nf->ComputeDiscriminant();
    };

    Curves->installEventFilter(new TCurvesEvents(*this));
    qApp->installEventFilter(new TKeyReleases(*this));
    CrossDirections.Items.resize(5);
    DragDirections.Items.resize(2);
    Readout.reserve(160);
}

void TMainForm::SetReadout() {
    // Read-outs go straight to the status bar: no beep.
    if (Readout == StatusText) return;
    StatusText = Readout;
    StatusTextChanged();
}

void TMainForm::PaintCurves() {
    CurvesCanvas->PenMode = TPenMode::Copy;
    if (OdeLoaded) {
        CurvesBm->Fill(clWhite);
        if (Equation.Paint) Equation.Paint(1);
        CurvesCanvas->CopyFrom(*CurvesBm, CurvesRect);
    } else {
        // Nothing loaded: the panel's plain white.
        CurvesCanvas->BrushColor = clWhite;
        CurvesCanvas->FillRect(CurvesRect);
    }
    // Either way the crosses are gone from the panel.
    CrossesShown = false;
    Crosses.Last = -1;
}

void TMainForm::DrawRubberBand(TPixel To) {
    TPanelCanvas& c = *CurvesCanvas;
    CopyPenOnExit copy{c};
    c.PenColor = clPurple;
    c.PenMode = TPenMode::Xor;
    c.Line(DownPoint.X, DownPoint.Y, To.X, To.Y);
}

void TMainForm::MouseDownInCurves(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    (void)Shift;
    if (Busy || Computing()) {
        StopRequested = true;
        return;
    }
    if (!OdeLoaded) return;
    const bool secondOrder = SecondOrder(OdeKind);
    // Only a left drag gives a second-order kind its initial velocity.
    if (secondOrder && Button != Qt::LeftButton) return;
    DraggingVelocity = secondOrder;
    DownPoint = PrevPoint = CurPoint = TPixel{X, Y};
    if (DraggingVelocity) {
        CurvesCanvas->BrushColor = clWhite;
        DrawRubberBand(DownPoint);
        return;
    }
    std::int32_t count = 0;
    DrawCrossesFO(count, true, X, Y);
    InitialPoint = FromDrawingToParams(X, Y);
    if (Equation.DrawSolution) Equation.DrawSolution(InitialPoint, Vector2{0, 0});
    PaintCurves();
    MarkUnsaved();
}

void TMainForm::MouseMoveInCurves(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) {
    if (Busy || Computing() || !OdeLoaded) return;
    PrevPoint = CurPoint;
    CurPoint = TPixel{X, Y};
    const Qt::KeyboardModifiers keys = HeldKeys(Shift);
    if (keys == Qt::NoModifier && Buttons == Qt::NoButton && ChangingFrame) {
        ChangingFrame = false;
        if (HasDiscriminant(OdeKind)) OnEnterButton();
        return;
    }
    if (Buttons == Qt::NoButton && (keys == Qt::ControlModifier || keys == Qt::ShiftModifier)) {
        if (!ChangingFrame) {
            // The first such move only arms the change.
            ChangingFrame = true;
            return;
        }
        ChangeFrame(keys == Qt::ControlModifier);
    }
    const std::int32_t k = OdeKind;
    const bool inside = X >= 0 && X < CurvesRect.Right && Y >= 0 && Y < CurvesRect.Bottom;

    if (!SecondOrder(k)) {
        if (!inside) return;
        try {
            std::int32_t count = 0;
            DrawCrossesFO(count, false, X, Y);
            const Vector2 p = FromDrawingToParams(X, Y);
            Readout = "u= ";
            AppendNum(Readout, p[0]);
            Readout += " ,  v= ";
            AppendNum(Readout, p[1]);
            if (HasDiscriminant(k)) {
                Readout += "  ; ";
                Readout += std::to_string(count);
                Readout += resstrings::evelocities;
                FillDirectionsBox(p[0], p[1], 0, 0);
            } else {
                Readout += " ; u'= ";
                AppendNum(Readout, EvaluatorF->ValueFunction(p));
                Readout += " , v'= ";
                AppendNum(Readout, EvaluatorG->ValueFunction(p));
            }
            SetReadout();
        } catch (const std::exception&) {
            Inform(resstrings::ebadpointencountered, false);
        }
        return;
    }

    if (DraggingVelocity && Buttons == Qt::LeftButton && keys == Qt::NoModifier) {
        DrawRubberBand(PrevPoint);
        DrawRubberBand(CurPoint);
        try {
            const Vector2 s = FromDrawingToParams(DownPoint.X, DownPoint.Y);
            const Vector2 e = FromDrawingToParams(CurPoint.X, CurPoint.Y);
            const double du = e[0] - s[0], dv = e[1] - s[1];
            Vector2 velocity{du, dv};
            DragDirections.Last = -1;
            double f[4] = {0, 0, 0, 0};
            bool haveRhs = false;
            if (k == 4 || k == 5) {
                const double y[4] = {s[0], s[1], du, dv};
                haveRhs = Equation.RHS && Equation.RHS(f, y);
            } else if (Equation.GetDirections) {
                // Kind 7 leaves the direction angle of the velocity in its first component.
                Equation.GetDirections(DragDirections, velocity, s);
            }
            if (k == 3 || k == 7) FillDirectionsBox(s[0], s[1], velocity[0], velocity[1]);

            Readout = "u= ";
            AppendNum(Readout, s[0]);
            Readout += " ,  v= ";
            AppendNum(Readout, s[1]);
            Readout += " ; ";
            const auto velocityPart = [&](const char* Du, const char* Dv) {
                Readout += Du;
                AppendNum(Readout, du);
                Readout += " , ";
                Readout += Dv;
                AppendNum(Readout, dv);
                Readout += " ; ";
            };
            const auto rhsPart = [&] {
                Readout += "u'= ";
                AppendNum(Readout, f[0]);
                Readout += " , v'= ";
                AppendNum(Readout, f[1]);
                Readout += " ; u\"= ";
                AppendNum(Readout, f[2]);
                Readout += " , v\"= ";
                AppendNum(Readout, f[3]);
            };
            const auto countPart = [&] {
                Readout += std::to_string(DragDirections.Last + 1);
                Readout += resstrings::eaccelerations;
            };
            switch (k) {
            case 1:
                velocityPart("u'= ", "v'= ");
                // F and G at the pointer's point with the dragged velocity.
                {
                    const double y[4] = {e[0], e[1], du, dv};
                    Readout += "u\"= ";
                    AppendNum(Readout, EvaluatorF->ValueFunction(y));
                    Readout += " , v\"= ";
                    AppendNum(Readout, EvaluatorG->ValueFunction(y));
                }
                break;
            case 3:
                velocityPart("u'= ", "v'= ");
                countPart();
                break;
            case 4:
                velocityPart("x= ", "y= ");
                if (haveRhs) rhsPart();
                break;
            case 5:
                if (haveRhs) rhsPart();
                break;
            case 7:
                Readout += "w= ";
                AppendNum(Readout, velocity[0]);
                Readout += " ; ";
                countPart();
                break;
            }
            SetReadout();
        } catch (const std::exception&) {
            Inform(resstrings::ebadpointencountered, false);
        }
        return;
    }

    if (inside) {
        const Vector2 p = FromDrawingToParams(X, Y);
        Readout = "u= ";
        AppendNum(Readout, p[0]);
        Readout += " ,  v= ";
        AppendNum(Readout, p[1]);
        Inform(Readout, false);
    }
}

void TMainForm::MouseUpInCurves(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    (void)Button;
    (void)Shift;
    if (Busy || Computing() || !OdeLoaded) return;
    if (SecondOrder(OdeKind) && DraggingVelocity) {
        DrawRubberBand(CurPoint);
        CurPoint = TPixel{X, Y};
        DraggingVelocity = false;
        ChangingFrame = false;
        const Vector2 s = FromDrawingToParams(DownPoint.X, DownPoint.Y);
        const Vector2 e = FromDrawingToParams(X, Y);
        if (Equation.DrawSolution) Equation.DrawSolution(s, Vector2{e[0] - s[0], e[1] - s[1]});
        MarkUnsaved();
        PaintCurves();
        Curves->repaint();
        return;
    }
    DraggingVelocity = false;
    ChangingFrame = false;
}

void TMainForm::MouseLeaveCurves() {
    // A change of domain can only have been armed before a running computation
    // began; its end waits for the computation to finish.
    if (!ChangingFrame || Computing()) return;
    // A modal box that opens takes the pointer from the panel it still stands
    // over (the collapse message among them): the change of domain goes on.
    if (ModalBoxShown()) return;
    ChangingFrame = false;
    if (!HasDiscriminant(OdeKind)) return;
    try {
        if (Equation.ComputeDiscriminant) Equation.ComputeDiscriminant();
        // Kind 6 renders its surface for the new domain.
        if (OdeKind == 6 && Surface && dynamic_cast<TOdeNf*>(CurrentOde.get())) {
            Surface->Init(SurfaceBack.get(), MinCorner, MaxCorner, 1);
            ComputeSurface();
        }
        PaintCurves();
    } catch (const std::exception& e) {
        Inform(e.what(), true);
    }
}

void TMainForm::KeyUpInCurves(int Key, Qt::KeyboardModifiers Shift) {
    (void)Shift;
    if (Key != Qt::Key_Shift && Key != Qt::Key_Control) return;
    if (!ChangingFrame) return;
    ChangingFrame = false;
    // While a computation runs this only asks it to stop.
    if (HasDiscriminant(OdeKind)) OnEnterButton();
}

void TMainForm::ChangeFrame(bool Pan) {
    if (Busy || Computing() || !OdeLoaded) return;
    if (CurPoint.X == PrevPoint.X && CurPoint.Y == PrevPoint.Y) return;
    const double dx = CurPoint.X - PrevPoint.X, dy = CurPoint.Y - PrevPoint.Y;

    // The new corners are worked out on copies: a step that would leave no
    // domain keeps the one there is.
    Vector3 lo = MinCorner, hi = MaxCorner;
    if (Pan) {
        lo[0] -= dx * uPerPixel;
        hi[0] -= dx * uPerPixel;
        lo[1] -= dy * vPerPixel;
        hi[1] -= dy * vPerPixel;
    } else {
        const double W = CurvesRect.Right, H = CurvesRect.Bottom;
        const double a = (W - 3 * dx) / W, b = (H + 3 * dy) / H;
        hi[0] = Centers[0] + a * HalfRanges[0];
        lo[0] = Centers[0] - a * HalfRanges[0];
        hi[1] = Centers[1] + b * HalfRanges[1];
        lo[1] = Centers[1] - b * HalfRanges[1];
    }
    const auto usable = [](double Min, double Max) {
        return std::isfinite(Min) && std::isfinite(Max) && Max > Min && std::isfinite(Max - Min);
    };
    if (!usable(lo[0], hi[0]) || !usable(lo[1], hi[1])) throw std::runtime_error(resstrings::edomorbm);

    MarkUnsaved();
    for (std::size_t i = 0; i < 2; ++i) {
        MinCorner[i] = lo[i];
        MaxCorner[i] = hi[i];
        Ranges[i] = hi[i] - lo[i];
        HalfRanges[i] = Ranges[i] * 0.5;
        Centers[i] = (hi[i] + lo[i]) * 0.5;
    }
    // A save writes the domain the edits show.
    const auto limit = [this](QLineEdit* Edit, std::size_t Index, double x, double Range) {
        Edit->setText(QString::fromStdString(LimitText(x, Range)));
        InputTexts[Index] = Edit->text().toStdString();
    };
    limit(uMinEdit, 2, MinCorner[0], Ranges[0]);
    limit(vMinEdit, 4, MinCorner[1], Ranges[1]);
    limit(uMaxEdit, 3, MaxCorner[0], Ranges[0]);
    limit(vMaxEdit, 5, MaxCorner[1], Ranges[1]);

    try {
        SetPixelTransform(MinCorner[0], MaxCorner[0], MinCorner[1], MaxCorner[1]);
        if (Equation.SetBounds) Equation.SetBounds(MinCorner, MaxCorner);
        PaintCurves();
        Curves->update();
        if (OdeKind == 6) SurfaceReady = false;
    } catch (const std::exception& e) {
        Inform(e.what(), true);
    }
}

void TMainForm::DrawCrossesFO(std::int32_t& Count, bool EraseOnly, int X, int Y) {
    Count = 0;
    if (!OdeLoaded || NotPrepared) return;
    TPanelCanvas& c = *CurvesCanvas;
    CopyPenOnExit copy{c};
    c.PenMode = TPenMode::Xor;
    c.PenColor = clRed;
    const TPixel o = Crosses.Center;
    if (CrossesShown && Crosses.Last >= 0) {
        for (std::int32_t i = 0; i <= Crosses.Last; ++i)
            c.Line(o.X, o.Y, Crosses.Ends[i].X, Crosses.Ends[i].Y);
        c.Ellipse(o.X - 3, o.Y - 3, o.X + 3, o.Y + 3);
    }
    CrossesShown = false;
    Crosses.Last = -1;
    if (EraseOnly || X < 0 || Y < 0 || X >= CurvesRect.Right || Y >= CurvesRect.Bottom) return;
    if (!Equation.GetDirections) return;

    const Vector2 p = FromDrawingToParams(X, Y);
    Directions& dirs = CrossDirections;
    dirs.Last = -1;
    Vector2 velocity{0, 0};
    Equation.GetDirections(dirs, velocity, p);
    if (dirs.Last < 0) return;
    if (static_cast<std::int32_t>(Crosses.Ends.size()) < dirs.Last + 1) Crosses.Ends.resize(dirs.Last + 3);

    const double s = CurvesRect.Right / 12.0;
    const double sv = s * (Ranges[0] / Ranges[1]);
    const double halfDiagonal = DomainDiagonal / 2;
    std::int32_t last = -1;
    for (std::int32_t i = 0; i <= dirs.Last; ++i) {
        double du = dirs.Items[i][0], dv = dirs.Items[i][1];
        if (OdeKind == 6) {
            // The entry is a direction angle.
            const double w = du;
            du = std::cos(w);
            dv = std::sin(w);
        } else {
            const double L = std::hypot(du, dv);
            if (L > halfDiagonal) {
                du *= halfDiagonal / L;
                dv *= halfDiagonal / L;
            }
        }
        double ox = s * du, oy = -sv * dv;
        const double reach = std::hypot(ox, oy);
        // Directions that are no numbers draw nothing.
        if (!std::isfinite(reach)) continue;
        if (reach > MaxCrossPixels) {
            ox *= MaxCrossPixels / reach;
            oy *= MaxCrossPixels / reach;
        }
        const TPixel end{X + static_cast<int>(std::nearbyint(ox)), Y + static_cast<int>(std::nearbyint(oy))};
        c.Line(X, Y, end.X, end.Y);
        Crosses.Ends[++last] = end;
    }
    Crosses.Center = TPixel{X, Y};
    Crosses.Last = last;
    CrossesShown = last >= 0;
    if (CrossesShown) c.Ellipse(X - 3, Y - 3, X + 3, Y + 3);
    Count = dirs.Last + 1;
}

#pragma once
#include <QMainWindow>
#include <QRegion>
#include <set>
#include <string>

#include "windows/EquationLink.h"
#include "windows/FMainFormFiles.h"
#include "windows/TFormulaMemo.h"
#include "windows/core/FMainFormState.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QStyle;
class TCanvasPanel;
class TPaintBox32;

// The number fields must give finite numbers, and the limits finite ranges;
// the formula engine itself accepts 10^400 as a constant.
inline constexpr char enotfinite[] = "The number is too large or undefined.";

// Header texts of uMinwMaxLabel.
inline constexpr char eboundsheader[] = "   u Min       u Max         v Min       v Max                ";
inline constexpr char evelboundheader[] = "   u Min       u Max         v Min       v Max        |vel| Max";
inline constexpr char eaccelboundheader[] = "   u Min       u Max         v Min       v Max       |accel|Max";
inline constexpr char ewboundheader[] = "   u Min       u Max         v Min       v Max         |w| Max";
inline constexpr char exboundheader[] = "   u Min       u Max         v Min       v Max         |x| Max";

// Whether the letters a formula uses fit the kind: IsF for the first
// formula, else the second. P and Q never count.
bool LettersFitKind(std::int32_t Kind, bool IsF, const std::set<char>& Used);

// The main window: its widgets, menus and handlers over the state that the
// computations share with it.
class TMainForm : public QMainWindow, public TMainFormState {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Components, in the order of the layout.
    QWidget* Client = nullptr;
    TCanvasPanel* Curves = nullptr;
    QStatusBar* InfoBar = nullptr;
    QLabel* InfoText = nullptr;
    TPaintBox32* SurfaceBox = nullptr;
    TPaintBox32* DirectionsBox = nullptr;
    TFormulaMemo* f1Memo = nullptr;
    TFormulaMemo* f2Memo = nullptr;
    QLabel* F1Label = nullptr;
    QLabel* F2Label = nullptr;
    QLabel* uMinwMaxLabel = nullptr;
    QLineEdit* uMinEdit = nullptr;
    QLineEdit* uMaxEdit = nullptr;
    QLineEdit* vMinEdit = nullptr;
    QLineEdit* vMaxEdit = nullptr;
    QLineEdit* wMaxEdit = nullptr;
    QPushButton* EnterButton = nullptr;
    QLabel* pLabel = nullptr;
    QLabel* qLabel = nullptr;
    QLineEdit* pEdit = nullptr;
    QLineEdit* qEdit = nullptr;

    // Menus. The Tag of a kind item is in its data().
    QMenu* File1 = nullptr;
    QAction* Manual1 = nullptr;
    QAction* EFO = nullptr;
    QAction* ESO = nullptr;
    QAction* IFO = nullptr;
    QAction* ISO = nullptr;
    QAction* Ham = nullptr;
    QAction* Lag = nullptr;
    QAction* ALFO = nullptr;
    QAction* ALSO = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* SaveImages1 = nullptr;
    QAction* Quit1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* DropLastCurve2DItem = nullptr;
    QAction* DropLastCurve3DItem = nullptr;
    QAction* DeleteSolCurves = nullptr;
    QAction* DeleteDiscriminant1 = nullptr;
    QAction* DeleteAuxCurves = nullptr;
    QMenu* View1 = nullptr;
    QAction* Palettes1 = nullptr;
    QAction* AddParamCurve = nullptr;

    // The eight kind items in Tag order.
    QAction* KindItem(std::int32_t Kind) const;

    void OnCreateForm();
    void OnDestroyForm();
    void ChangeODEType(QAction* Sender);
    void AdjustMenus();
    // Something a save writes changed: the equation is unsaved and "Guardar" is offered.
    void MarkUnsaved();
    void AdjustInputPanel();
    void AdjustInputPanelAfterOpening();
    void OnChangeInput(QObject* Sender);
    void OnEnterButton();
    void OnView();
    // The flags a new equation starts from, after a change of kind or an open.
    void ResetForNewEquation();
    // FMainFormWindows.cpp: the parametric-curve and manual windows.
    void AddParametricCurve();
    void OnManual();
    // FMainFormImages.cpp: shows the image export window.
    void OnSaveImages();
    bool ReadForm(bool FromFile);
    void PrepareEnvironment();

    // Stop poll of the computations: dispatches pending input and paints, but
    // leaves the curves panel and the surface view for the event loop once the
    // computation has ended; never re-enters itself.
    void DispatchPendingInput() override;
    void EndWatch() override;
    void SurfaceViewChanged(bool RepaintNow) override;

    // The button's background colours as the state names them.
    QColor EnterBackColor() const;

    // The curves panel (FMainFormCurves.cpp) and the directions view
    // (FMainFormDirections.cpp).
    TEquationLink Equation;
    void PaintCurves();
    void MouseDownInCurves(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void MouseMoveInCurves(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void MouseUpInCurves(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void MouseLeaveCurves();
    void KeyUpInCurves(int Key, Qt::KeyboardModifiers Shift);
    void ChangeFrame(bool Pan);
    void DrawCrossesFO(std::int32_t& Count, bool EraseOnly, int X, int Y);
    void FillDirectionsBox(double u, double v, double a, double c);

    // Files, closing and the plane-curve commands (FMainFormFiles.cpp).
    TFileUi FileUi;
    bool CloseCurrentODE();
    void OnCloseQueryClick(bool& CanClose);
    void OnQuit();
    void OpenFile();
    void OnSaveODE();
    void OnSaveAsODE();
    void DropLastCurve2D();
    void RefreshCurves();
    void OnDeleteDiscriminant();
    void OnDeleteAuxCurves();

    // The surface view of kind 6 (FMainFormSurface.cpp).
    void MouseDownSurface(Qt::MouseButton Button, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift,
                          int X, int Y);
    void MouseMoveSurface(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void MouseUpSurface(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // Renders the surface and draws its curves inside a bracket; false when it failed or
    // was stopped.
    bool ComputeSurface();
    // Kind 6 after a new input or domain: the discriminant, then the surface anew;
    // ClearReady makes SurfaceReady tell whether this rendering succeeded.
    void RenewSurfaceKind(bool ClearReady);
    void DropLastCurve3D();

protected:
    void EnterButtonChanged(bool RepaintNow) override;
    void StatusTextChanged() override;
    void SoundBeep() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void SetMenuCaptions();
    void ShowKindChecks();
    void SetPanelVisibility(std::int32_t Kind);
    void EditAction(void (*Act)(QWidget*));

    void ConnectCurvesEvents();
    void ConnectSurfaceEvents();
    bool SurfaceLoaded() const;
    bool SurfaceMayAct() const;
    // The full rendering that a release in the surface view asks for, once no
    // computation runs.
    void RenderSurfaceWhenIdle();
    void DrawRubberBand(TPixel To);
    void SetReadout();

    void ConnectFileCommands();
    bool SaveQuestionLetsGoOn();
    void ApplyFileTexts();
    void WriteEquation();
    void ClearCurveLists(bool Solutions, bool Discriminant, bool Auxiliary);

    // Work lists and text of the pointer moves, kept to spare allocations.
    Directions CrossDirections, DragDirections;
    std::string Readout;

    void ReleaseHeldPaint();

    QStyle* ButtonStyle = nullptr;
    bool InPoll = false;
    // What polls held back of the curves panel and the surface view.
    QRegion HeldCurvesPaint, HeldSurfacePaint;
    bool CloseWhenIdle = false;
};

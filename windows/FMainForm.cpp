/*
 * The program's main window: it lays out the curves panel, the surface and directions views, two
 * formula memos, the limit and parameter edits and the Enter button at fixed pixel positions,
 * builds the menus, and switches between the eight equation kinds. A kind item leads to
 * ChangeODEType, which refills the input panel with that kind's default texts. Enter leads to
 * ReadForm, which parses and checks every field into a TReadInput before taking any of it.
 * PrepareEnvironment then derives the ranges and the pixel transform. While a computation runs,
 * DispatchPendingInput polls events but holds back painting of the curves and surface, Enter and
 * closing only ask for a stop, and EndWatch releases what was held once the work has ended.
 */
#include "windows/FMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "equations/FOde.h"
#include "equations/FOdeImplicit.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TBitmap32.h"
#include "platform/TPageBitmap.h"
#include "windows/FGPicker.h"
#include "windows/TCanvasPanel.h"
#include "windows/TNumberEdit.h"
#include "windows/TPaintBox32.h"

namespace {

// The layout's width of the header over the limit edits.
constexpr int HeaderWidth = 329;

QString Utf8(const char* Text) {
    return QString::fromUtf8(Text);
}
QString Utf8(const std::string& Text) {
    return QString::fromStdString(Text);
}

// Sizes are set in pixels, not points, so the text fits the layout's pixel coordinates.
QFont PixelFont(const char* Family, int PixelSize, bool Bold = false) {
    QFont f{QString::fromLatin1(Family)};
    f.setPixelSize(PixelSize);
    f.setBold(Bold);
    return f;
}

// Texts of the input panel for one kind after a change of kind. A null F2
// leaves F2Label as it is; a null f2 leaves f2Memo.
struct TKindTexts {
    const char* F1;
    const char* F2;
    const char* f1;
    const char* f2;
    const char* wMax;
};

// Indexed by OdeKind, 0 to 7, in the order of the kind menu items. Kinds 6 and 7 leave F2Label as
// it was, but SetPanelVisibility hides that label for every kind above 4. A wMax of " " goes to
// kinds whose header is the general one.
const TKindTexts KindTexts[8] = {
    {"     u'= F(u,v) = ", "     v'= G(u,v) = ", "u^2 + sen(v)", "uv sqrt(1+v^2)", " "},
    {"  u\" = F(u,v,u',v') = ", "  v\" = G(u,v,u',v') = ", "u'^2 + v^2 sen(u)", "sen(v)/sqrt(1+u'^2+ v'^2)",
     " "},
    {"0= F(u,v,u',v')=", "0= G(u,v,u',v')=", "u'^2/(1+v^2)+ u' v' u- u v'",
     "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3", "20"},
    {"0=F(u,v,u',v',u\",v\")=", "0=G(u,v,u',v',u\",v\")=", "u\" cos(v) + v\" sin(u) + u' sin(2u) - v'cos(2u)",
     "cos(v\") + u' v' sin(u)", "20"},
    {"H(u,v,x,y)=", resstrings::emomentanames, "p(u^2 + v^2)/2 + q(x^2 + y^2)", nullptr, " "},
    {"L(u,v,u',v')=", "", "(u'^2+v'^2)/2 - p/(u^2+v^2)^(1/3)", nullptr, " "},
    {"        0  = F(u,v,w) =", nullptr, "(u^2 + 2v) cos(w)^2 + sen(u v) sen( w/2)  +  (v^2 - pu) sin(2w)^2",
     nullptr, "pi"},
    {"       0 = F(u,v,w,x) =", nullptr, "2(u^2 x^3+v^2)(-1+ p sqrt(u^2+v^2))+ x - v cos(w)+u sen(w)",
     nullptr, "20"},
};

// Kinds 2, 3, 6 and 7 get their own header over the limit edits; every other value, including one
// out of range, gets the general header.
const char* HeaderText(std::int32_t Kind) {
    switch (Kind) {
    case 2:
        return evelboundheader;
    case 3:
        return eaccelboundheader;
    case 6:
        return ewboundheader;
    case 7:
        return exboundheader;
    default:
        return eboundsheader;
    }
}

// The letters of each kind's formulas, as the parser gets them.
const char* const KindVariables[8] = {"UV", "UVWX", "UVWX", "UVWXYZ", "UVXY", "UVWX", "UVW", "UVWX"};

// The value of a number field, which may be any formula without letters.
double FieldValue(const std::string& Text) {
    // The value starts at 0. Any infinite or NaN result is refused, so the range arithmetic after
    // it sees only finite numbers.
    double value = 0;
    EvaluateConstantExpression(Text, value);
    if (!std::isfinite(value)) throw std::runtime_error(enotfinite);
    return value;
}

std::string TrimmedText(const QLineEdit* Edit) {
    return TrimInput(Edit->text().toStdString());
}

// The input as read from the panel: taken only once the whole of it is accepted.
struct TReadInput {
    // Slot 1 holds F, 2 to 5 the u and v limits, 6 the w bound, 7 and 8 p and q, and 9 G; ReadForm
    // never writes slot 0.
    std::array<std::string, 10> Texts;
    Vector3 Min{0, 0, 0}, Max{0, 0, 0};
    double p = 0, q = 0;
};

// Reads the minimum into Texts[Index] and the maximum into Texts[Index + 1]. The test !(min < max)
// also refuses equal limits, for example -2 and -2. A span check follows: min -1e308 and max 1e308
// are each finite, yet their difference overflows to infinity and is refused.
void ReadLimitPair(const QLineEdit* MinEdit, const QLineEdit* MaxEdit, TReadInput& In, std::size_t Index,
                   std::size_t Component, const char* OrderMessage) {
    In.Texts[Index] = TrimmedText(MinEdit);
    In.Min[Component] = FieldValue(In.Texts[Index]);
    In.Texts[Index + 1] = TrimmedText(MaxEdit);
    In.Max[Component] = FieldValue(In.Texts[Index + 1]);
    if (!(In.Min[Component] < In.Max[Component])) throw std::runtime_error(OrderMessage);
    // Finite limits can still span more than a double holds.
    if (!std::isfinite(In.Max[Component] - In.Min[Component])) throw std::runtime_error(enotfinite);
}

// At a stop poll, holds back the painting of the curves panel and the surface
// view: they show the running computation's work once it has ended, not
// halfway through. Every other widget and window paints as usual.
class TPollPaintFilter : public QObject {
public:
    // Holds references to the form's two held regions, so what it collects outlives the filter and
    // adds up over several polls.
    TPollPaintFilter(QWidget* curves, QWidget* surface, QRegion& heldCurves, QRegion& heldSurface)
        : Curves(curves), Surface(surface), HeldCurves(heldCurves), HeldSurface(heldSurface) {}

protected:
    // A paint event for either view adds its region to that view's held region and returns true,
    // so Qt drops the event. Every other event, and a paint for any other widget, goes on as
    // usual.
    bool eventFilter(QObject* Receiver, QEvent* Event) override {
        if (Event->type() != QEvent::Paint) return false;
        QRegion* held = Receiver == Curves ? &HeldCurves : Receiver == Surface ? &HeldSurface : nullptr;
        if (!held) return false;
        *held += static_cast<QPaintEvent*>(Event)->region();
        return true;
    }

private:
    QWidget* Curves;
    QWidget* Surface;
    QRegion& HeldCurves;
    QRegion& HeldSurface;
};

} // namespace

// P and Q are allowed in every kind. Kinds 0 and 1 only limit which letters appear. Kind 2 also
// needs W or X, and kind 3 needs Y or Z; for example, kind 2 refuses F = u^2+v because it has only
// U and V. For kinds 4 to 7 the second formula is always accepted, and any kind outside 0 to 7 is
// refused.
bool LettersFitKind(std::int32_t Kind, bool IsF, const std::set<char>& Used) {
    auto has = [&](char c) { return Used.count(c) > 0; };
    auto only = [&](const char* Allowed) {
        for (char c : Used)
            if (c != 'P' && c != 'Q' && !std::strchr(Allowed, c)) return false;
        return true;
    };
    switch (Kind) {
    case 0:
        return only("UV");
    case 1:
        return only("UVWX");
    case 2:
        return only("UVWX") && (has('W') || has('X'));
    case 3:
        return only("UVWXYZ") && (has('Y') || has('Z'));
    case 4:
        return !IsF || (only("UVXY") && (has('U') || has('V')) && (has('X') || has('Y')));
    case 5:
        return !IsF || ((has('U') || has('V')) && (has('W') || has('X')));
    case 6:
        return !IsF || has('W');
    case 7:
        return !IsF || has('X');
    default:
        return false;
    }
}

// MainForm is set first so that code reached from the building steps finds this window.
// OnCreateForm comes last because it selects a kind and sets captions through the menu actions
// that BuildMenus creates.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    MainForm = this;
    BuildLayout();
    BuildMenus();
    OnCreateForm();
}

// The global is cleared only while it still points at this window.
TMainForm::~TMainForm() {
    OnDestroyForm();
    if (MainForm == this) MainForm = nullptr;
}

// Every widget gets an absolute position and size, with no layout manager. The 23-pixel menu bar
// plus the 762-pixel client area give the window's 785 pixels.
void TMainForm::BuildLayout() {
    setFixedSize(874, 785);
    move(335, 0);
    setFont(PixelFont("Courier", 11));

    menuBar()->setFixedHeight(23);
    Client = new QWidget(this);
    Client->setFixedSize(874, 762);
    setCentralWidget(Client);

    Curves = new TCanvasPanel(500, 500, Client);
    Curves->setObjectName("Curves");
    Curves->move(0, 0);
    Curves->setMouseTracking(true);
    ConnectCurvesEvents();

    InfoBar = new QStatusBar(Client);
    InfoBar->setObjectName("InfoBar");
    // 737 + 25 = 762, so the status bar sits on the client area's bottom edge.
    InfoBar->setGeometry(0, 737, 874, 25);
    InfoBar->setSizeGripEnabled(false);
    InfoBar->setAutoFillBackground(true);
    QPalette cream = InfoBar->palette();
    cream.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
    InfoBar->setPalette(cream);
    InfoText = new QLabel(InfoBar);
    InfoText->setMinimumWidth(50);
    InfoBar->addPermanentWidget(InfoText, 1);

    // 506 + 364 = 870 fits the 874-pixel width. The directions view below starts at 369 and ends
    // at 733, just above the status bar.
    SurfaceBox = new TPaintBox32(Client, 506, 0, 364, 364);
    SurfaceBox->setObjectName("SurfaceBox");
    SurfaceBox->Buffer.SetSize(364, 364);
    SurfaceBox->Buffer.Clear(0xFFFFFFFFu);
    ConnectSurfaceEvents();
    DirectionsBox = new TPaintBox32(Client, 506, 369, 364, 364);
    DirectionsBox->setObjectName("DirectionsBox");
    DirectionsBox->Buffer.SetSize(364, 364);
    DirectionsBox->Buffer.Clear(0xFFFFFFFFu);

    QFont memoFont = PixelFont("DejaVu Serif", 12);
    memoFont.setFixedPitch(true);
    memoFont.setStyleStrategy(QFont::NoAntialias);
    // Each memo is 72 pixels high: f1 fills 504 to 576, under the 500-pixel curves panel, and f2
    // starts at 580. Every text change goes to OnChangeInput, and a refusal is shown as an error
    // message.
    auto memo = [&](const char* Name, int Top) {
        auto* m = new TFormulaMemo(Client);
        m->setObjectName(Name);
        m->setGeometry(138, Top, 364, 72);
        m->setFont(memoFont);
        m->setFocusPolicy(Qt::ClickFocus);
        m->setTabChangesFocus(true);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] { OnChangeInput(m); });
        connect(m, &TFormulaMemo::Refused, this,
                [this](const QString& Why) { Inform(Why.toStdString(), true); });
        return m;
    };
    f1Memo = memo("f1Memo", 504);
    f2Memo = memo("f2Memo", 580);

    const QFont labelFont = PixelFont("Sans", 11, true);
    auto label = [&](const char* Name, int Left, int Top, const QString& Text) {
        auto* l = new QLabel(Text, Client);
        l->setObjectName(Name);
        l->setFont(labelFont);
        l->move(Left, Top);
        l->adjustSize();
        return l;
    };
    F1Label = label("F1Label", 4, 520, QString());
    F2Label = label("F2Label", 4, 588, QString());
    uMinwMaxLabel = label("uMinwMaxLabel", 8, 660, QString());
    // Starts at the layout's width; SetPanelVisibility may widen it for a longer header.
    uMinwMaxLabel->setFixedWidth(HeaderWidth);

    const QFont editFont = PixelFont("DejaVu Serif", 13);
    // Every number edit is 62 by 25 pixels and, like the memos, reports changes to OnChangeInput
    // and refusals as errors.
    auto edit = [&](const char* Name, int Left, int Top, const char* Text) {
        auto* e = new TNumberEdit(QString::fromLatin1(Text), Client);
        e->setObjectName(Name);
        e->setGeometry(Left, Top, 62, 25);
        e->setAlignment(Qt::AlignCenter);
        e->setFont(editFont);
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnChangeInput(e); });
        connect(e, &TNumberEdit::Refused, this,
                [this](const QString& Why) { Inform(Why.toStdString(), true); });
        return e;
    };
    uMinEdit = edit("uMinEdit", 8, 672, "-2");
    uMaxEdit = edit("uMaxEdit", 72, 672, "2");
    vMinEdit = edit("vMinEdit", 144, 672, "-2");
    vMaxEdit = edit("vMaxEdit", 208, 672, "2");
    // Starts empty; AdjustInputPanel fills it for the chosen kind.
    wMaxEdit = edit("wMaxEdit", 288, 672, "");

    EnterButton = new QPushButton(Client);
    EnterButton->setObjectName("EnterButton");
    EnterButton->setGeometry(384, 672, 88, 41);
    EnterButton->setFont(PixelFont("Serif", 16));
    // One fixed style, so that the palette's button colours are what shows.
    ButtonStyle = QStyleFactory::create("Fusion");
    // If the style cannot be made, the button keeps the application's style, and EnterBackColor
    // then reads that style's palette. As a child of the window, the style is deleted with it.
    if (ButtonStyle) {
        ButtonStyle->setParent(this);
        EnterButton->setStyle(ButtonStyle);
    }
    EnterButton->setToolTip("Click for loading the input");
    connect(EnterButton, &QPushButton::clicked, this, [this] { OnEnterButton(); });

    pLabel = label("pLabel", 24, 712, "p =");
    qLabel = label("qLabel", 160, 712, "q =");
    pEdit = edit("pEdit", 54, 704, "2");
    qEdit = edit("qEdit", 188, 704, "2");

    f1Memo->setFocus();
    EnterButtonChanged(false);
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Actions start without text, and SetMenuCaptions fills it in later; only Manual gets its text
    // here.
    auto item = [&](QMenu* Menu, const char* Name, const QKeySequence& Shortcut = {}) {
        auto* a = Menu->addAction(QString());
        a->setObjectName(Name);
        a->setShortcut(Shortcut);
        return a;
    };

    File1 = bar->addMenu(QString());
    File1->setObjectName("File1");
    Manual1 = item(File1, "Manual1");
    Manual1->setText("Manual");
    File1->addSeparator();
    // Each kind's action carries its index as data, which ChangeODEType reads. The order must
    // match KindItem, SetMenuCaptions and KindTexts.
    QAction** kinds[8] = {&EFO, &ESO, &IFO, &ISO, &Ham, &Lag, &ALFO, &ALSO};
    const char* kindNames[8] = {"EFO", "ESO", "IFO", "ISO", "Ham", "Lag", "ALFO", "ALSO"};
    for (int k = 0; k < 8; ++k) {
        QAction* a = item(File1, kindNames[k]);
        a->setData(k);
        a->setCheckable(true);
        // The check marks follow OdeKind only; whatever Qt toggled is reset.
        connect(a, &QAction::triggered, this, [this, a] {
            // ChangeODEType may refuse the change, for example for the same kind, during a
            // computation, or when closing the current equation fails. ShowKindChecks then leaves
            // the old kind checked.
            ChangeODEType(a);
            ShowKindChecks();
        });
        *kinds[k] = a;
    }
    File1->addSeparator();
    Open1 = item(File1, "Open1", QKeySequence(Qt::CTRL | Qt::Key_O));
    Save1 = item(File1, "Save1");
    SaveAs1 = item(File1, "SaveAs1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    SaveImages1 = item(File1, "SaveImages1");
    File1->addSeparator();
    Quit1 = item(File1, "Quit1", QKeySequence(Qt::CTRL | Qt::Key_Q));

    Edit1 = bar->addMenu(QString());
    Edit1->setObjectName("Edit1");
    Cut1 = item(Edit1, "Cut1", QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = item(Edit1, "Copy1", QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = item(Edit1, "Paste1", QKeySequence(Qt::CTRL | Qt::Key_V));
    Edit1->addSeparator();
    DropLastCurve2DItem = item(Edit1, "DropLastCurve2DItem", QKeySequence(Qt::CTRL | Qt::Key_2));
    DropLastCurve3DItem = item(Edit1, "DropLastCurve3DItem", QKeySequence(Qt::CTRL | Qt::Key_3));
    DeleteSolCurves = item(Edit1, "DeleteSolCurves", QKeySequence(Qt::CTRL | Qt::Key_R));
    DeleteDiscriminant1 = item(Edit1, "DeleteDiscriminant1");
    DeleteAuxCurves = item(Edit1, "DeleteAuxCurves");

    // Cut, copy and paste act on the focused edit control.
    connect(Cut1, &QAction::triggered, this, [this] {
        // These lambdas capture nothing, so they convert to the plain function pointer that
        // EditAction takes. Any focused widget that is neither kind of edit is left alone.
        EditAction([](QWidget* w) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->cut();
            else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                m->cut();
        });
    });
    connect(Copy1, &QAction::triggered, this, [this] {
        EditAction([](QWidget* w) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->copy();
            else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                m->copy();
        });
    });
    connect(Paste1, &QAction::triggered, this, [this] {
        EditAction([](QWidget* w) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->paste();
            else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                m->paste();
        });
    });

    View1 = bar->addMenu(QString());
    View1->setObjectName("View1");
    Palettes1 = item(View1, "Palettes1");
    connect(Palettes1, &QAction::triggered, this, [this] { OnView(); });
    View1->addSeparator();
    AddParamCurve = item(View1, "AddParamCurve");
    connect(AddParamCurve, &QAction::triggered, this, [this] { AddParametricCurve(); });
    connect(Manual1, &QAction::triggered, this, [this] { OnManual(); });
    connect(SaveImages1, &QAction::triggered, this, [this] { OnSaveImages(); });
    connect(DropLastCurve3DItem, &QAction::triggered, this, [this] { DropLastCurve3D(); });
    ConnectFileCommands();
}

// NotPrepared stays true until PrepareEnvironment runs for an accepted input. The surface view
// shows only for kind 6.
void TMainForm::ResetForNewEquation() {
    SurfaceReady = false;
    StopRequested = false;
    OdeLoaded = false;
    DraggingVelocity = false;
    Busy = false;
    CrossesShown = false;
    NotPrepared = true;
    SurfaceBox->setVisible(OdeKind == 6);
}

void TMainForm::OnView() {
    // Does nothing when no colour window exists. Otherwise it shows it, brings it to the front and
    // refreshes its controls.
    if (!gPicker) return;
    gPicker->show();
    gPicker->raise();
    gPicker->activateWindow();
    gPicker->UpdateAll();
}

void TMainForm::SetMenuCaptions() {
    using namespace resstrings;
    File1->setTitle(Utf8(efile));
    // The caption order must match the kind indices of KindItem.
    const char* kindCaptions[8] = {eexplicitfo, eexplicitso, eimplicitfo, eimplicitso,
                                   ehamilton,   elagrange,   eparclenfo,  eparclenso};
    for (int k = 0; k < 8; ++k)
        KindItem(k)->setText(Utf8(kindCaptions[k]));
    Open1->setText(Utf8(eopen));
    Save1->setText(Utf8(esave));
    SaveAs1->setText(Utf8(esaveas));
    SaveImages1->setText(Utf8(esaveimages));
    Quit1->setText(Utf8(eexit));
    Edit1->setTitle(Utf8(eedit));
    Cut1->setText(Utf8(ecut));
    Copy1->setText(Utf8(ecopy));
    Paste1->setText(Utf8(epaste));
    DropLastCurve2DItem->setText(Utf8(edroplastcurve2d));
    DropLastCurve3DItem->setText(Utf8(edroplastcurve3d));
    DeleteSolCurves->setText(Utf8(edropsolutioncurves));
    DeleteDiscriminant1->setText(Utf8(edeletediscriminant));
    DeleteAuxCurves->setText(Utf8(edeleteauxiliarycurves));
    View1->setTitle(Utf8(eview));
    Palettes1->setText(Utf8(eshowcolorcontrols));
    AddParamCurve->setText(Utf8(eparametriccurve));
}

void TMainForm::EditAction(void (*Act)(QWidget*)) {
    // Nothing happens when no widget has focus.
    if (QWidget* w = QApplication::focusWidget()) Act(w);
}

QAction* TMainForm::KindItem(std::int32_t Kind) const {
    QAction* const items[8] = {EFO, ESO, IFO, ISO, Ham, Lag, ALFO, ALSO};
    // Returns null outside 0 to 7, for example for the start value 8 that OnCreateForm sets.
    return Kind >= 0 && Kind < 8 ? items[Kind] : nullptr;
}

void TMainForm::OnCreateForm() {
    Inform("", false);
    // The rectangles are in each widget's own coordinates, so they start at 0, 0.
    const auto rectOf = [](const QWidget* w) { return TRect{0, 0, w->width(), w->height()}; };
    SurfaceRect = rectOf(SurfaceBox);
    DirectionsRect = rectOf(DirectionsBox);
    CurvesRect = rectOf(Curves);
    CurvesBm = std::make_unique<TPageBitmap>(Curves->width(), Curves->height());
    CurvesBm->Fill(0xFFFFFFFFu);
    CurvesCanvas = &Curves->Canvas();
    SurfaceBm = &SurfaceBox->Buffer;
    DirectionsBm = &DirectionsBox->Buffer;
    // A value outside 0 to 7, so that ChangeODEType(EFO), with index 0, is not dropped as a change
    // to the current kind.
    OdeKind = 8;
    SurfaceBack = std::make_unique<TBitmap32>(SurfaceBox->width(), SurfaceBox->height());

    // The colour window, before the first kind is selected, so the colour
    // globals hold their values before anything is drawn. It shows itself.
    if (!gPicker) new TGPicker(this);
    // Its settings are part of what an equation of the surface kind saves.
    connect(gPicker, &TGPicker::SettingsChanged, this, [this] {
        if (OdeKind == 6 && OdeLoaded) MarkUnsaved();
    });

    ChangeODEType(EFO);
    ShowKindChecks();
    // Ten ends are made ready; Last = -1 marks that none is in use yet.
    Crosses.Ends.assign(10, TPixel{});
    Crosses.Last = -1;
    FileName.clear();
    setWindowTitle("Velmora");
    SetMenuCaptions();
    EnterCaption = resstrings::eenter;
    EnterButtonChanged(false);
}

void TMainForm::OnDestroyForm() {
    // The equation object draws into the back buffer: it goes first.
    CurrentOde.reset();
    CurvesBm.reset();
    SurfaceBack.reset();
    Crosses.Ends.clear();
}

void TMainForm::ShowKindChecks() {
    for (int k = 0; k < 8; ++k)
        KindItem(k)->setChecked(k == OdeKind);
}

// Returns without change for a null sender, for the current kind, during a computation, or when
// CloseCurrentODE refuses. Leaving kind 6 clears the surface buffer before OdeKind changes, since
// that test reads the old kind. Saved is set to true because a fresh equation has nothing to save.
// A failed ReplaceCurrentOde is reported, but the new kind stays selected.
void TMainForm::ChangeODEType(QAction* Sender) {
    if (!Sender) return;
    const std::int32_t k = Sender->data().toInt();
    if (k == OdeKind || Busy || Computing()) return;
    if (!CloseCurrentODE()) return;
    if (OdeKind == 6) {
        SurfaceBox->Buffer.Clear(0xFFFFFFFFu);
        SurfaceBox->Repaint();
    }
    OdeKind = k;
    AdjustMenus();
    AdjustInputPanel();
    ResetForNewEquation();
    Saved = true;
    try {
        ReplaceCurrentOde(k);
    } catch (const std::exception& e) {
        Inform(e.what(), true);
    }
    if (gPicker) gPicker->UpdateAll();
    PaintCurves();
}

void TMainForm::AdjustMenus() {
    // Menus stay as they are during a computation. Otherwise Save, Save As and dropping the
    // solution curves are enabled only while an equation is loaded.
    if (Busy || Computing()) return;
    ShowKindChecks();
    for (QAction* a : {Save1, SaveAs1, DeleteSolCurves})
        a->setEnabled(OdeLoaded);
}

void TMainForm::MarkUnsaved() {
    // Save stays disabled when no equation is loaded, even though the change counts as unsaved.
    Saved = false;
    Save1->setEnabled(OdeLoaded);
}

// f2Memo shows for kinds 0 to 3, and F2Label for kinds 0 to 4.
void TMainForm::SetPanelVisibility(std::int32_t Kind) {
    wMaxEdit->setEnabled(HasBound(Kind));
    const QString header = Utf8(HeaderText(Kind));
    uMinwMaxLabel->setText(header);
    // The layout's width, or as much more as the font needs for the whole
    // text; nothing lies to the right before the Enter button.
    const int advance =
        static_cast<int>(std::ceil(QFontMetricsF(uMinwMaxLabel->font()).horizontalAdvance(header)));
    uMinwMaxLabel->setFixedWidth(std::max(HeaderWidth, advance));
    f2Memo->setVisible(Kind < 4);
    F2Label->setVisible(Kind < 4 || Kind == 4);
    DirectionsBox->setVisible(HasBound(Kind));
    if (HasBound(Kind)) {
        DirectionsBox->Buffer.Clear(0xFFFFFFFFu);
        DirectionsBox->update();
    }
}

void TMainForm::AdjustInputPanel() {
    const std::int32_t k = OdeKind;
    if (k < 0 || k > 7) return;
    wMaxEdit->setText(" ");
    SetPanelVisibility(k);
    // The memo and edit texts are replaced by the kind's defaults; f2Memo keeps its text when the
    // kind has none.
    const TKindTexts& t = KindTexts[k];
    F1Label->setText(Utf8(t.F1));
    F1Label->adjustSize();
    if (t.F2) {
        F2Label->setText(Utf8(t.F2));
        F2Label->adjustSize();
    }
    f1Memo->setPlainText(Utf8(t.f1));
    if (t.f2) f2Memo->setPlainText(Utf8(t.f2));
    wMaxEdit->setText(Utf8(t.wMax));
    repaint();
}

// Sets only visibility and labels; the formulas and limits loaded from the file are left as they
// are. Kinds 4 to 7 get a first label line naming the kind, joined to the formula label with CRLF.
void TMainForm::AdjustInputPanelAfterOpening() {
    using namespace resstrings;
    const std::int32_t k = OdeKind;
    if (k < 0 || k > 7) return;
    SetPanelVisibility(k);
    const std::string crlf = "\r\n";
    struct {
        std::string F1;
        const char* F2;
    } const labels[8] = {
        {"     u'= F(u,v) = ", "     v'= G(u,v) = "},
        {"  u\" = F(u,v,u',v') = ", "  v\" = G(u,v,u',v') = "},
        {"    0= F(u,v,u',v')=", "    0= G(u,v,u',v')="},
        {"0=F(u,v,u',v',u\",v\")=", "0=G(u,v,u',v',u\",v\")= "},
        {ehamiltonian + crlf + "           H(u,v,x,y)=", emomentanames},
        {elagrangian + crlf + "           L(u,v,u',v')=", ""},
        {eparclenfo + crlf + "        0  = F(u,v,w) =", nullptr},
        {eparclenso + crlf + "       0 = F(u,v,w,x) =", nullptr},
    };
    F1Label->setText(Utf8(labels[k].F1));
    F1Label->adjustSize();
    if (labels[k].F2) {
        F2Label->setText(Utf8(labels[k].F2));
        F2Label->adjustSize();
    }
    repaint();
}

void TMainForm::OnChangeInput(QObject* Sender) {
    // Reacts only to edits and memos, only while an equation is loaded, and not during a
    // computation. It gives Enter the tooltip background and the enter caption, and paints it at
    // once.
    if (Busy || Computing() || !OdeLoaded) return;
    if (!qobject_cast<QLineEdit*>(Sender) && !qobject_cast<QPlainTextEdit*>(Sender)) return;
    EnterBack = TButtonBack::InfoBk;
    EnterCaption = resstrings::eenter;
    EnterButtonChanged(true);
}

void TMainForm::OnEnterButton() {
    // While a computation runs, also after an inner bracket has blanked the
    // caption, Enter only asks it to stop.
    if (Busy || Computing()) {
        StopRequested = true;
        return;
    }
    // The directions view is cleared even when the input is then refused.
    DirectionsBox->Buffer.Clear(0xFFFFFFFFu);
    DirectionsBox->update();
    // A refused input changes nothing: the equation loaded before keeps its formulas, its
    // domain and its curves, saved or not as it was.
    if (ReadForm(false)) {
        OdeLoaded = true;
        if (CurrentOde) CurrentOde->Clear(true, true, true);
        // Before the traces are drawn again, the curves canvas is filled white over the whole
        // panel.
        CurvesCanvas->BrushColor = 0xFFFFFFFFu;
        CurvesCanvas->FillRect(CurvesRect);
        // A failed trace is shown; the input stays accepted.
        try {
            if (OdeKind == 6) RenewSurfaceKind(true);
            // The discriminant is computed only when the current equation object really is a
            // TOdeIf.
            if (OdeKind == 2)
                if (auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get())) implicit->ComputeDiscriminant();
        } catch (const std::exception& e) {
            Inform(e.what(), true);
        }
        SurfaceBox->setVisible(OdeKind == 6);
        Saved = false;
        AdjustMenus();
        // After an accepted input, Enter goes back to the default background with an empty
        // caption.
        EnterBack = TButtonBack::Default;
        EnterCaption.clear();
        EnterButtonChanged(false);
    }
    // The curves are painted again whether the input was accepted or not.
    PaintCurves();
    update();
}

bool TMainForm::ReadForm(bool FromFile) {
    (void)FromFile;
    // An empty non-error message clears what the last check reported.
    Inform("", false);
    const std::int32_t k = OdeKind;
    // Everything is read and checked before anything is taken, so that a refused input
    // leaves the loaded equation as it was.
    TReadInput in{InputTexts};
    try {
        if (k < 0 || k > 7) throw std::runtime_error(resstrings::ebadequations);
        in.Texts[1] = f1Memo->Formula();
        ReadLimitPair(uMinEdit, uMaxEdit, in, 2, 0, resstrings::euminlessthanumax);
        ReadLimitPair(vMinEdit, vMaxEdit, in, 4, 1, resstrings::evminlessthanvmax);
        // A bound w gives the symmetric range [-w, w]; for example, "pi" gives about -3.14159 to
        // 3.14159. Without a bound, slot 6 is "5" while the third range stays 0 to 0.
        if (HasBound(k)) {
            in.Texts[6] = TrimmedText(wMaxEdit);
            const double w = FieldValue(in.Texts[6]);
            in.Max[2] = w;
            in.Min[2] = -w;
            if (!std::isfinite(in.Max[2] - in.Min[2])) throw std::runtime_error(enotfinite);
        } else {
            in.Texts[6] = "5";
        }
        in.Texts[7] = TrimmedText(pEdit);
        in.p = FieldValue(in.Texts[7]);
        in.Texts[8] = TrimmedText(qEdit);
        in.q = FieldValue(in.Texts[8]);
        if (k < 4) in.Texts[9] = f2Memo->Formula();

        const double parameters[2] = {in.p, in.q};
        // The kind's variable letters and the parameter letters P and Q are passed to the parser.
        GlobalParser->Parse(in.Texts[1], KindVariables[k], "PQ", k, false);
        // UsedVariables is copied here because parsing G overwrites it. usedG can be a reference
        // since nothing is parsed between its reading and its use.
        const std::set<char> usedF = GlobalParser->UsedVariables;
        if (!LettersFitKind(k, true, usedF)) throw std::runtime_error(resstrings::ebadequations);
        if (k < 4) {
            GlobalParser->Parse(in.Texts[9], KindVariables[k], "PQ", k, false);
            const std::set<char>& usedG = GlobalParser->UsedVariables;
            if (!LettersFitKind(k, false, usedG)) throw std::runtime_error(resstrings::ebadequations);
            // Y and Z must each appear in at least one of the two formulas. For example, F with
            // only Y and G with only Z passes, but neither using Z is refused.
            if (k == 3)
                for (char c : {'Y', 'Z'})
                    if (!usedF.count(c) && !usedG.count(c))
                        throw std::runtime_error(resstrings::ebadequations);
            // Both formulas are accepted: G is loaded from the parser, then F is parsed again.
            EvaluatorG->LoadFunction(*GlobalParser);
            EvaluatorG->SetParameters(parameters);
            // F is parsed again so that EvaluatorF loads F rather than the G still held by the
            // parser.
            GlobalParser->Parse(in.Texts[1], KindVariables[k], "PQ", k, false);
        }
        EvaluatorF->LoadFunction(*GlobalParser);
        EvaluatorF->SetParameters(parameters);
    } catch (const std::exception& e) {
        Inform(e.what(), true);
        return false;
    }
    // Taken only now, after every field and formula has passed.
    InputTexts = in.Texts;
    MinCorner = in.Min;
    MaxCorner = in.Max;
    pValue = in.p;
    qValue = in.q;
    PrepareEnvironment();
    return true;
}

void TMainForm::PrepareEnvironment() {
    // For example, u and v in [-2, 2] and no bound give Ranges (4, 4, 0), Centers (0, 0, 0) and
    // HalfRanges (2, 2, 0). DomainDiagonal is then hypot(4, 4), about 5.657.
    for (std::size_t i = 0; i < 3; ++i) {
        Ranges[i] = MaxCorner[i] - MinCorner[i];
        Centers[i] = (MaxCorner[i] + MinCorner[i]) * 0.5;
        HalfRanges[i] = Ranges[i] * 0.5;
    }
    BoxDiagonal = VectorTools::VectorNorm(Ranges);
    DomainDiagonal = std::hypot(MaxCorner[0] - MinCorner[0], MaxCorner[1] - MinCorner[1]);
    // The pixel transform maps only the u and v range onto the curves panel.
    SetPixelTransform(MinCorner[0], MaxCorner[0], MinCorner[1], MaxCorner[1]);
    NotPrepared = false;
    DraggingVelocity = false;
    CrossesShown = false;
    // A refusal of the domain is shown, but the input stays accepted.
    try {
        if (CurrentOde) CurrentOde->SetBounds(MinCorner, MaxCorner);
    } catch (const std::exception& e) {
        Inform(e.what(), true);
    }
}

QColor TMainForm::EnterBackColor() const {
    // InfoBk uses the tooltip background. Otherwise the button colour comes from the Fusion
    // style's standard palette, or from the application's style when Fusion could not be made.
    if (EnterBack == TButtonBack::InfoBk) return QToolTip::palette().color(QPalette::ToolTipBase);
    const QStyle* style = ButtonStyle ? ButtonStyle : QApplication::style();
    return style->standardPalette().color(QPalette::Button);
}

void TMainForm::EnterButtonChanged(bool RepaintNow) {
    if (!EnterButton) return;
    QPalette pal = EnterButton->palette();
    pal.setColor(QPalette::ButtonText, EnterFontColor);
    pal.setColor(QPalette::Button, EnterBackColor());
    EnterButton->setPalette(pal);
    EnterButton->setText(Utf8(EnterCaption));
    // repaint paints at once, while update only schedules a paint for the event loop.
    if (RepaintNow)
        EnterButton->repaint();
    else
        EnterButton->update();
}

void TMainForm::SurfaceViewChanged(bool RepaintNow) {
    if (!SurfaceBox) return;
    if (RepaintNow)
        SurfaceBox->Repaint();
    else
        SurfaceBox->update();
}

void TMainForm::StatusTextChanged() {
    if (InfoText) InfoText->setText(Utf8(StatusText));
}

void TMainForm::SoundBeep() {
    QApplication::beep();
}

void TMainForm::DispatchPendingInput() {
    // Guards against a poll started from inside a poll, which the event processing could otherwise
    // cause.
    if (InPoll) return;
    InPoll = true;
    TPollPaintFilter filter(Curves, SurfaceBox, HeldCurvesPaint, HeldSurfacePaint);
    qApp->installEventFilter(&filter);
    try {
        // Handles pending events for at most 10 milliseconds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } catch (...) {
        // The filter lives on this stack frame, so it is removed on the exception path too before
        // the exception goes on.
        qApp->removeEventFilter(&filter);
        InPoll = false;
        throw;
    }
    qApp->removeEventFilter(&filter);
    InPoll = false;
    // Held paint is released only when no computation remains; during one, it keeps adding up
    // until EndWatch.
    if (!Computing()) ReleaseHeldPaint();
}

void TMainForm::ReleaseHeldPaint() {
    // What a poll held back is painted by the event loop, once nothing runs.
    if (!HeldCurvesPaint.isEmpty() && Curves) Curves->update(HeldCurvesPaint);
    if (!HeldSurfacePaint.isEmpty() && SurfaceBox) SurfaceBox->update(HeldSurfacePaint);
    // The regions are emptied so that nothing is asked for twice.
    HeldCurvesPaint = QRegion();
    HeldSurfacePaint = QRegion();
}

void TMainForm::EndWatch() {
    // After the base bracket ends, a computation may still run in an outer bracket; only when none
    // remains are the held paint and a pending close dealt with.
    TMainFormState::EndWatch();
    if (Computing()) return;
    ReleaseHeldPaint();
    if (CloseWhenIdle) {
        CloseWhenIdle = false;
        // Queued, so the close runs from the event loop after the current call chain has unwound,
        // not inside EndWatch.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Computing()) {
        // Stop first; the window closes once the computation has ended.
        StopRequested = true;
        CloseWhenIdle = true;
        event->ignore();
        return;
    }
    bool canClose = true;
    // OnCloseQueryClick may set canClose to false, and the window then stays open.
    OnCloseQueryClick(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window's end is the program's end, whatever else is open.
    TerminateProgram();
}

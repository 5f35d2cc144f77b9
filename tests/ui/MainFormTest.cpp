/*
 * Checks the main window through gtest and Qt: the fixed layout, fonts and menus, the start-up
 * state, what a change of equation kind or an opened file does to the input panel, how ReadForm
 * checks and stores the typed input, and how the Enter button behaves around loading and editing.
 * Each test builds its own TMainForm, which sets the globals the tests read back: MainForm,
 * gPicker, CurrentOde, EvaluatorF and EvaluatorG. Work that counts as a computation sits inside a
 * BeginWatch/EndWatch bracket, held here by WatchScope. Inside it, DispatchPendingInput is the
 * stop poll that lets queued calls and input run. The order matters: the kind is chosen before the
 * fields are typed, and ReadForm runs before the stored values are checked.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <array>
#include <string>
#include <vector>

#include "ModalAnswerer.h"
#include "equations/FOde.h"
#include "equations/FOdeExplicit.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeLagrangeHamilton.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TBitmap32.h"
#include "platform/TPageBitmap.h"
#include "windows/FGPicker.h"
#include "windows/FMainForm.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"
#include "windows/core/resstrings.h"

namespace {

// Covers only the four widget classes the tests inspect. Any other widget gives an empty string,
// so comparing the wrong widget fails instead of crashing.
std::string Text(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText().toStdString();
    if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text().toStdString();
    return {};
}

// Shown inside the window (the window itself need not be on screen).
bool Shown(const TMainForm& form, const QWidget* w) {
    // isVisibleTo asks whether the widget would show once Client shows, so tests can check what
    // the form hid without putting it on screen.
    return w->isVisibleTo(form.Client);
}

} // namespace

// Minimum and maximum both equal the size, so the window cannot be resized. The client area is 785
// - 762 = 23 pixels shorter than the window, and its bottom row 784 is the window's last, so the
// 23 pixels lie above it. The global MainForm points at the form just constructed.
TEST(MainForm, WindowIsFixedSizeWithTheClientAreaBelowTheMenu) {
    TMainForm form;
    EXPECT_EQ(form.minimumSize(), QSize(874, 785));
    EXPECT_EQ(form.maximumSize(), QSize(874, 785));
    EXPECT_EQ(form.size(), QSize(874, 785));
    EXPECT_EQ(form.pos(), QPoint(335, 0));
    form.show();
    EXPECT_EQ(form.Client->size(), QSize(874, 762));
    EXPECT_EQ(form.Client->geometry().bottom(), 784);
    EXPECT_EQ(MainForm, &form);
}

// Each case gives a widget and its expected rectangle in Client. A width or height of 0 in the
// rectangle skips that dimension, for labels that size to their text.
TEST(MainForm, EveryComponentAtItsPositionAndSize) {
    TMainForm form;
    form.show();
    struct Case {
        QWidget* w;
        QRect r; // width or height 0: the size is the text's own
    };
    const std::vector<Case> cases = {
        {form.Curves, {0, 0, 500, 500}},        {form.InfoBar, {0, 737, 874, 25}},
        {form.SurfaceBox, {506, 0, 364, 364}},  {form.DirectionsBox, {506, 369, 364, 364}},
        {form.f1Memo, {138, 504, 364, 72}},     {form.f2Memo, {138, 580, 364, 72}},
        {form.F1Label, {4, 520, 0, 0}},         {form.F2Label, {4, 588, 0, 0}},
        {form.uMinwMaxLabel, {8, 660, 329, 0}}, {form.uMinEdit, {8, 672, 62, 25}},
        {form.uMaxEdit, {72, 672, 62, 25}},     {form.vMinEdit, {144, 672, 62, 25}},
        {form.vMaxEdit, {208, 672, 62, 25}},    {form.wMaxEdit, {288, 672, 62, 25}},
        {form.EnterButton, {384, 672, 88, 41}}, {form.pLabel, {24, 712, 0, 0}},
        {form.qLabel, {160, 712, 0, 0}},        {form.pEdit, {54, 704, 62, 25}},
        {form.qEdit, {188, 704, 62, 25}},
    };
    for (const Case& c : cases) {
        // Naming the widget in the trace tells which row of the table failed.
        SCOPED_TRACE(c.w->objectName().toStdString());
        EXPECT_EQ(c.w->parentWidget(), form.Client);
        const QRect g = c.w->geometry();
        EXPECT_EQ(g.topLeft(), c.r.topLeft());
        if (c.r.width() > 0) {
            EXPECT_EQ(g.width(), c.r.width());
        }
        if (c.r.height() > 0) {
            EXPECT_EQ(g.height(), c.r.height());
        }
    }
    // The sum is 0 when both Left and Top are 0. Right and Bottom below then match the panel sizes
    // of 500 and 364 in the table above.
    for (const TRect& r : {form.CurvesRect, form.SurfaceRect, form.DirectionsRect})
        EXPECT_EQ(r.Left + r.Top, 0);
    EXPECT_EQ(form.CurvesRect.Right, 500);
    EXPECT_EQ(form.CurvesRect.Bottom, 500);
    EXPECT_EQ(form.SurfaceRect.Right, 364);
    EXPECT_EQ(form.SurfaceRect.Bottom, 364);
    EXPECT_EQ(form.DirectionsRect.Right, 364);
    EXPECT_EQ(form.DirectionsRect.Bottom, 364);
    // Mouse tracking gives Curves move events even with no button held.
    EXPECT_TRUE(form.Curves->hasMouseTracking());
    EXPECT_FALSE(form.InfoBar->isSizeGripEnabled());
}

TEST(MainForm, FontsOfTheLayout) {
    TMainForm form;
    // Fonts are set at construction, so the form is not shown here.
    EXPECT_EQ(form.font().pixelSize(), 11);
    for (QLabel* l : {form.F1Label, form.F2Label, form.uMinwMaxLabel, form.pLabel, form.qLabel}) {
        EXPECT_EQ(l->font().pixelSize(), 11);
        EXPECT_TRUE(l->font().bold());
    }
    for (QPlainTextEdit* m : {form.f1Memo, form.f2Memo}) {
        EXPECT_EQ(m->font().family(), "DejaVu Serif");
        EXPECT_EQ(m->font().pixelSize(), 12);
        // The mask tests only the NoAntialias bit, so other strategy bits may be set too.
        EXPECT_EQ(m->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
        EXPECT_EQ(m->focusPolicy(), Qt::ClickFocus);
    }
    for (QLineEdit* e : {form.uMinEdit, form.uMaxEdit, form.vMinEdit, form.vMaxEdit, form.wMaxEdit,
                         form.pEdit, form.qEdit}) {
        EXPECT_EQ(e->font().family(), "DejaVu Serif");
        EXPECT_EQ(e->font().pixelSize(), 13);
        EXPECT_EQ(e->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(form.EnterButton->font().pixelSize(), 16);
    EXPECT_EQ(form.EnterButton->toolTip().toStdString(), "Click for loading the input");
}

// Qt counts each separator as an action, so the table lists separators at their positions. Kind
// items also carry their kind number as the action's data.
TEST(MainForm, MenusInOrderWithCaptionsShortcutsSeparatorsAndTags) {
    TMainForm form;
    struct Item {
        const char* name; // "-" for a separator
        const char* caption;
        const char* shortcut;
        int tag; // -1: not a kind item
    };
    using namespace resstrings;
    const std::vector<std::pair<QMenu*, std::vector<Item>>> menus = {
        {form.File1,
         {{"Manual1", "Manual", "", -1},
          {"-", "", "", -1},
          {"EFO", eexplicitfo, "", 0},
          {"ESO", eexplicitso, "", 1},
          {"IFO", eimplicitfo, "", 2},
          {"ISO", eimplicitso, "", 3},
          {"Ham", ehamilton, "", 4},
          {"Lag", elagrange, "", 5},
          {"ALFO", eparclenfo, "", 6},
          {"ALSO", eparclenso, "", 7},
          {"-", "", "", -1},
          {"Open1", eopen, "Ctrl+O", -1},
          {"Save1", esave, "", -1},
          {"SaveAs1", esaveas, "Ctrl+Shift+S", -1},
          {"SaveImages1", esaveimages, "", -1},
          {"-", "", "", -1},
          {"Quit1", eexit, "Ctrl+Q", -1}}},
        {form.Edit1,
         {{"Cut1", ecut, "Ctrl+X", -1},
          {"Copy1", ecopy, "Ctrl+C", -1},
          {"Paste1", epaste, "Ctrl+V", -1},
          {"-", "", "", -1},
          {"DropLastCurve2DItem", edroplastcurve2d, "Ctrl+2", -1},
          {"DropLastCurve3DItem", edroplastcurve3d, "Ctrl+3", -1},
          {"DeleteSolCurves", edropsolutioncurves, "Ctrl+R", -1},
          {"DeleteDiscriminant1", edeletediscriminant, "", -1},
          {"DeleteAuxCurves", edeleteauxiliarycurves, "", -1}}},
        {form.View1,
         {{"Palettes1", eshowcolorcontrols, "", -1},
          {"-", "", "", -1},
          {"AddParamCurve", eparametriccurve, "", -1}}},
    };
    const QList<QAction*> bar = form.menuBar()->actions();
    // Exactly three top-level menus, in the order File, Edit, View.
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text().toStdString(), efile);
    EXPECT_EQ(bar[1]->text().toStdString(), eedit);
    EXPECT_EQ(bar[2]->text().toStdString(), eview);
    for (const auto& [menu, items] : menus) {
        const QList<QAction*> actions = menu->actions();
        // Stopping on a count mismatch keeps the indexing below within the action list.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size())) << menu->objectName().toStdString();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            const QAction* a = actions[static_cast<qsizetype>(i)];
            SCOPED_TRACE(std::string(it.name));
            if (std::string(it.name) == "-") {
                EXPECT_TRUE(a->isSeparator());
                continue;
            }
            EXPECT_FALSE(a->isSeparator());
            EXPECT_EQ(a->objectName().toStdString(), it.name);
            EXPECT_EQ(a->text().toStdString(), it.caption);
            // PortableText gives the same text, such as "Ctrl+Shift+S", on every platform. An item
            // with no shortcut gives an empty string.
            EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText).toStdString(), it.shortcut);
            // For kind items, data() holds the kind number, KindItem maps that number back to the
            // same action, and the item is checkable so it can carry the kind mark.
            if (it.tag >= 0) {
                EXPECT_EQ(a->data().toInt(), it.tag);
                EXPECT_EQ(form.KindItem(it.tag), a);
                EXPECT_TRUE(a->isCheckable());
            }
        }
    }
}

TEST(MainForm, StartUpState) {
    QElapsedTimer clock;
    clock.start();
    TMainForm form;
    form.show();
    const qint64 shownMs = clock.elapsed();
    // The start-up time is only recorded and printed; no bound is checked.
    RecordProperty("StartUpMs", static_cast<int>(shownMs));
    std::printf("start-up to the window shown: %lld ms\n", static_cast<long long>(shownMs));

    EXPECT_EQ(form.windowTitle().toStdString(), "Velmora");
    EXPECT_EQ(form.FileName, "");
    EXPECT_EQ(form.OdeKind, 0);
    // Of the eight kind items, only kind 0 starts checked.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(form.KindItem(k)->isChecked(), k == 0) << k;
    EXPECT_EQ(Text(form.uMinEdit), "-2");
    EXPECT_EQ(Text(form.uMaxEdit), "2");
    EXPECT_EQ(Text(form.vMinEdit), "-2");
    EXPECT_EQ(Text(form.vMaxEdit), "2");
    EXPECT_EQ(Text(form.pEdit), "2");
    EXPECT_EQ(Text(form.qEdit), "2");
    // Kind 0 has no bound, so wMaxEdit holds a single space and is disabled.
    EXPECT_EQ(Text(form.wMaxEdit), " ");
    EXPECT_FALSE(form.wMaxEdit->isEnabled());
    EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
    EXPECT_EQ(Text(form.InfoText), "");
    EXPECT_FALSE(Shown(form, form.SurfaceBox));
    EXPECT_FALSE(Shown(form, form.DirectionsBox));
    EXPECT_FALSE(form.Save1->isEnabled());
    EXPECT_FALSE(form.SaveAs1->isEnabled());
    EXPECT_FALSE(form.DeleteSolCurves->isEnabled());
    EXPECT_TRUE(form.EFO->isEnabled());
    EXPECT_EQ(form.focusWidget(), form.f1Memo);

    EXPECT_FALSE(form.OdeLoaded);
    EXPECT_TRUE(form.NotPrepared);
    EXPECT_TRUE(form.Saved);
    EXPECT_FALSE(form.SurfaceReady);
    EXPECT_FALSE(form.Busy);
    // -1 is the value the curve lists hold after they are emptied, as in the EquationObject tests.
    // Ends starts with 10 slots.
    EXPECT_EQ(form.Crosses.Last, -1);
    EXPECT_EQ(form.Crosses.Ends.size(), 10u);
    ASSERT_TRUE(form.CurvesBm);
    EXPECT_EQ(form.CurvesBm->Width(), 500);
    EXPECT_EQ(form.CurvesBm->Height(), 500);
    // The curves bitmap starts white; its centre pixel is sampled.
    EXPECT_EQ(form.CurvesBm->Image.pixelColor(250, 250), QColor(Qt::white));
    ASSERT_TRUE(form.SurfaceBack);
    EXPECT_EQ(form.SurfaceBack->Width(), 364);
    EXPECT_EQ(form.SurfaceBack->Height(), 364);
    // These pointers alias the panels' own canvas and buffers, so drawing through the form's
    // pointers changes what the panels show.
    EXPECT_EQ(form.CurvesCanvas, &form.Curves->Canvas());
    EXPECT_EQ(form.SurfaceBm, &form.SurfaceBox->Buffer);
    EXPECT_EQ(form.DirectionsBm, &form.DirectionsBox->Buffer);

    // The colour window is open and belongs to the main window.
    ASSERT_NE(gPicker, nullptr);
    EXPECT_TRUE(gPicker->isVisible());
    EXPECT_TRUE(gPicker->isWindow());
}

// Hiding the colour window and triggering Palettes1 makes it visible again.
TEST(MainForm, ViewMenuShowsTheColourWindowAgain) {
    TMainForm form;
    ASSERT_NE(gPicker, nullptr);
    gPicker->hide();
    ASSERT_TRUE(form.Palettes1->isEnabled());
    form.Palettes1->trigger();
    EXPECT_TRUE(gPicker->isVisible());
}

TEST(MainForm, DrawnAtStartUpWithAWhiteCurvesPanel) {
    TMainForm form;
    form.show();
    // grab renders the window off screen. The image is saved under artifacts beside the test
    // binary so it can be inspected.
    const QImage shot = form.grab().toImage();
    const QString dir = QCoreApplication::applicationDirPath() + "/artifacts";
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/mainform-startup.png"));
    EXPECT_EQ(shot.size(), QSize(874, 785));
    // Curves sits at (0, 0) of Client, so the 500 by 500 square from Client's position in the
    // window image is the curves panel.
    const QPoint origin = form.Client->pos();
    int nonWhite = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
            if (shot.pixelColor(origin.x() + x, origin.y() + y) != QColor(Qt::white)) ++nonWhite;
    EXPECT_EQ(nonWhite, 0);
    // The panel ends there: the pixel right of it is the window's background.
    EXPECT_NE(shot.pixelColor(origin.x() + 503, origin.y() + 250), QColor(Qt::white));
}

// One row per kind. A null F2 or f2 means the kind leaves that label or memo alone, so it keeps
// the "before" text put there first. wMax and header are the texts of the bound edit and of the
// label above the domain edits.
TEST(MainForm, InputPanelOfEveryKindAfterAChangeOfKind) {
    struct Case {
        int kind;
        const char* F1;
        const char* F2; // label
        const char* f1;
        const char* f2; // memo
        const char* wMax;
        const char* header;
        bool f2Shown, F2Shown, wEnabled, directions, surface;
    };
    const char* h0 = "   u Min       u Max         v Min       v Max                ";
    const std::vector<Case> cases = {
        {0, "     u'= F(u,v) = ", "     v'= G(u,v) = ", "u^2 + sen(v)", "uv sqrt(1+v^2)", " ", h0, true, true,
         false, false, false},
        {1, "  u\" = F(u,v,u',v') = ", "  v\" = G(u,v,u',v') = ", "u'^2 + v^2 sen(u)",
         "sen(v)/sqrt(1+u'^2+ v'^2)", " ", h0, true, true, false, false, false},
        {2, "0= F(u,v,u',v')=", "0= G(u,v,u',v')=", "u'^2/(1+v^2)+ u' v' u- u v'",
         "u^2- v^2+ 2 u'^3- (u-v) v' + v'^3", "20",
         "   u Min       u Max         v Min       v Max        |vel| Max", true, true, true, true, false},
        {3, "0=F(u,v,u',v',u\",v\")=", "0=G(u,v,u',v',u\",v\")=",
         "u\" cos(v) + v\" sin(u) + u' sin(2u) - v'cos(2u)", "cos(v\") + u' v' sin(u)", "20",
         "   u Min       u Max         v Min       v Max       |accel|Max", true, true, true, true, false},
        {4, "H(u,v,x,y)=", "x,y: momentos de u,v", "p(u^2 + v^2)/2 + q(x^2 + y^2)", nullptr, " ", h0, false,
         true, false, false, false},
        {5, "L(u,v,u',v')=", "", "(u'^2+v'^2)/2 - p/(u^2+v^2)^(1/3)", nullptr, " ", h0, false, false, false,
         false, false},
        {6, "        0  = F(u,v,w) =", nullptr,
         "(u^2 + 2v) cos(w)^2 + sen(u v) sen( w/2)  +  (v^2 - pu) sin(2w)^2", nullptr, "pi",
         "   u Min       u Max         v Min       v Max         |w| Max", false, false, true, true, true},
        {7, "       0 = F(u,v,w,x) =", nullptr, "2(u^2 x^3+v^2)(-1+ p sqrt(u^2+v^2))+ x - v cos(w)+u sen(w)",
         nullptr, "20", "   u Min       u Max         v Min       v Max         |x| Max", false, false, true,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh form per row, so no kind change carries over from the previous row.
        TMainForm form;
        // What the kind leaves unchanged keeps the marks put here.
        form.f2Memo->setPlainText("G before");
        form.F2Label->setText("label before");
        form.uMinEdit->setText("-3");
        form.qEdit->setText("7");
        if (c.kind == 0) form.ChangeODEType(form.ESO); // kind 0 is already selected
        form.ChangeODEType(form.KindItem(c.kind));
        // Stopping when the kind did not change avoids a list of follow-on failures.
        ASSERT_EQ(form.OdeKind, c.kind);
        EXPECT_EQ(Text(form.F1Label), c.F1);
        EXPECT_EQ(Text(form.F2Label), c.F2 ? c.F2 : "label before");
        EXPECT_EQ(Text(form.f1Memo), c.f1);
        EXPECT_EQ(Text(form.f2Memo), c.f2 ? c.f2 : "G before");
        EXPECT_EQ(Text(form.wMaxEdit), c.wMax);
        EXPECT_EQ(Text(form.uMinwMaxLabel), c.header);
        EXPECT_EQ(Shown(form, form.f2Memo), c.f2Shown);
        EXPECT_EQ(Shown(form, form.F2Label), c.F2Shown);
        EXPECT_EQ(form.wMaxEdit->isEnabled(), c.wEnabled);
        EXPECT_EQ(Shown(form, form.DirectionsBox), c.directions);
        EXPECT_EQ(Shown(form, form.SurfaceBox), c.surface);
        // A change of kind keeps the domain and parameter edits as typed: "-3" and "7" survive.
        EXPECT_EQ(Text(form.uMinEdit), "-3");
        EXPECT_EQ(Text(form.qEdit), "7");
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(form.KindItem(k)->isChecked(), k == c.kind) << k;
    }
}

// AdjustInputPanelAfterOpening sets the labels from OdeKind but keeps the memo texts and the bound
// as read. Its labels differ from ChangeODEType's: kinds 2 and 3 are spaced differently, and kinds
// 4 to 7 get a first line ended by CRLF.
TEST(MainForm, LabelsAfterOpeningAFile) {
    using namespace resstrings;
    const std::string crlf = "\r\n";
    struct Case {
        int kind;
        std::string F1;
        const char* F2;
    };
    const std::vector<Case> cases = {
        {0, "     u'= F(u,v) = ", "     v'= G(u,v) = "},
        {1, "  u\" = F(u,v,u',v') = ", "  v\" = G(u,v,u',v') = "},
        {2, "    0= F(u,v,u',v')=", "    0= G(u,v,u',v')="},
        {3, "0=F(u,v,u',v',u\",v\")=", "0=G(u,v,u',v',u\",v\")= "},
        {4, std::string("Hamiltoniano = ") + crlf + "           H(u,v,x,y)=", "x,y: momentos de u,v"},
        {5, std::string("Lagrangiano = ") + crlf + "           L(u,v,u',v')=", ""},
        {6, eparclenfo + crlf + "        0  = F(u,v,w) =", nullptr},
        {7, eparclenso + crlf + "       0 = F(u,v,w,x) =", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TMainForm form;
        // As the file reader leaves them: kind, texts and the old label.
        form.OdeKind = c.kind;
        form.f1Memo->setPlainText("F from the file");
        form.f2Memo->setPlainText("G from the file");
        form.wMaxEdit->setText("3");
        form.F2Label->setText("label before");
        form.AdjustInputPanelAfterOpening();
        EXPECT_EQ(Text(form.F1Label), c.F1);
        EXPECT_EQ(Text(form.F2Label), c.F2 ? c.F2 : "label before");
        EXPECT_EQ(Text(form.f1Memo), "F from the file");
        EXPECT_EQ(Text(form.f2Memo), "G from the file");
        EXPECT_EQ(Text(form.wMaxEdit), "3");
        // Kinds 2, 3, 6 and 7 are the ones with a bound: only they enable wMaxEdit and show the
        // directions view.
        const bool bound = c.kind == 2 || c.kind == 3 || c.kind == 6 || c.kind == 7;
        EXPECT_EQ(form.wMaxEdit->isEnabled(), bound);
        EXPECT_EQ(Shown(form, form.DirectionsBox), bound);
        // The second memo shows for kinds 0 to 3; its label also shows for kind 4, where it names
        // the momenta.
        EXPECT_EQ(Shown(form, form.f2Memo), c.kind < 4);
        EXPECT_EQ(Shown(form, form.F2Label), c.kind <= 4);
    }
}

// IFO is kind 2, which shows the directions view, and the change paints its buffer white over the
// colour put there first.
TEST(MainForm, ChangeOfKindClearsTheDirectionsViewWhenShown) {
    TMainForm form;
    form.DirectionsBox->Buffer.Clear(0xFF123456u);
    form.ChangeODEType(form.IFO);
    EXPECT_EQ(form.DirectionsBox->Buffer.Pixel(100, 100), 0xFFFFFFFFu);
}

// Choosing the kind already checked does nothing: the memo keeps "u v" instead of the kind's
// default formula.
TEST(MainForm, ChangeOfKindRefusedForTheSameKindAndWhileBusy) {
    TMainForm form;
    form.f1Memo->setPlainText("u v");
    form.ChangeODEType(form.EFO); // the kind already checked
    EXPECT_EQ(Text(form.f1Memo), "u v");

    // Busy: the item Qt toggled gets its mark back; the old kind stays checked.
    {
        // WatchScope holds a bracket for the block's life. Triggering ALSO toggles its check mark
        // in Qt, and the handler must take that mark back.
        WatchScope bracket(form);
        form.ALSO->trigger();
        EXPECT_EQ(form.OdeKind, 0);
        EXPECT_TRUE(form.EFO->isChecked());
        EXPECT_FALSE(form.ALSO->isChecked());
        // After an inner bracket ended Busy is clear, but the outer one still runs.
        form.BeginWatch();
        form.EndWatch();
        ASSERT_FALSE(form.Busy);
        form.ALSO->trigger();
        EXPECT_EQ(form.OdeKind, 0);
        EXPECT_FALSE(form.ALSO->isChecked());
    }
    // Once the bracket ends the memo is untouched, and the same trigger now selects kind 7 and
    // moves the mark.
    EXPECT_EQ(Text(form.f1Memo), "u v");
    form.ALSO->trigger();
    EXPECT_EQ(form.OdeKind, 7);
    EXPECT_TRUE(form.ALSO->isChecked());
    EXPECT_FALSE(form.EFO->isChecked());
}

TEST(MainForm, ChangeOfKindResetsTheFlags) {
    TMainForm form;
    form.OdeLoaded = true;
    form.SurfaceReady = true;
    form.StopRequested = true;
    form.DraggingVelocity = true;
    form.CrossesShown = true;
    form.NotPrepared = false;
    form.Saved = false;
    // The stub answers the save question that Saved being false can raise, so no dialog blocks the
    // run.
    form.FileUi.AskSave = [] { return 7; };
    form.ChangeODEType(form.Ham);
    EXPECT_FALSE(form.OdeLoaded);
    EXPECT_FALSE(form.SurfaceReady);
    EXPECT_FALSE(form.StopRequested);
    EXPECT_FALSE(form.DraggingVelocity);
    EXPECT_FALSE(form.CrossesShown);
    EXPECT_TRUE(form.NotPrepared);
    EXPECT_TRUE(form.Saved);
}

// ALFO is kind 6, the only kind that shows the surface view. Leaving it hides the view and clears
// its buffer to white.
TEST(MainForm, LeavingTheSurfaceKindClearsTheSurfaceView) {
    TMainForm form;
    form.ChangeODEType(form.ALFO);
    EXPECT_TRUE(Shown(form, form.SurfaceBox));
    form.SurfaceBox->Buffer.Clear(0xFF203040u);
    form.ChangeODEType(form.EFO);
    EXPECT_FALSE(Shown(form, form.SurfaceBox));
    EXPECT_EQ(form.SurfaceBox->Buffer.Pixel(10, 10), 0xFFFFFFFFu);
}

TEST(MainForm, AdjustMenusFollowsTheLoadedFlagAndKeepsStillWhileBusy) {
    TMainForm form;
    // Only OdeKind is set; AdjustMenus is what moves the check marks to match it.
    form.OdeKind = 3;
    {
        WatchScope bracket(form);
        // Inside a bracket AdjustMenus leaves the marks as they are, so EFO stays checked.
        form.AdjustMenus();
        EXPECT_TRUE(form.EFO->isChecked());
        EXPECT_FALSE(form.ISO->isChecked());
    }
    form.AdjustMenus();
    EXPECT_FALSE(form.EFO->isChecked());
    EXPECT_TRUE(form.ISO->isChecked());
}

// An edit shows the Enter caption again only when an equation is loaded and no computation runs;
// before the first accepted Enter, typing leaves the button as it is.
TEST(MainForm, EditsMarkTheInputChangedOnlyWhileAnEquationIsLoaded) {
    TMainForm form;
    // Before anything is loaded typing changes nothing on the button.
    QTest::keyClicks(form.pEdit, "3");
    EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
    EXPECT_EQ(form.EnterBack, TButtonBack::Normal);

    // As an accepted Enter leaves it.
    form.OdeLoaded = true;
    // These four steps copy the state an accepted Enter leaves: caption empty, default background,
    // and EndWatch applying the empty caption.
    form.EnterCaption.clear();
    form.EnterBack = TButtonBack::Default;
    form.EndWatch();
    ASSERT_EQ(Text(form.EnterButton), "");
    for (QWidget* w :
         std::vector<QWidget*>{form.f1Memo, form.f2Memo, form.uMinEdit, form.uMaxEdit, form.vMinEdit,
                               form.vMaxEdit, form.wMaxEdit, form.pEdit, form.qEdit}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // Resetting before each widget checks every edit on its own, so an earlier widget's change
        // cannot make a later one pass.
        form.EnterCaption.clear();
        form.EnterBack = TButtonBack::Default;
        form.EndWatch();
        // Line edits get a character appended and memos a new line; either way the text changes.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(e->text() + "1");
        else
            static_cast<QPlainTextEdit*>(w)->appendPlainText("+1");
        EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
        // A changed input gives the button the tooltip base colour as its background.
        EXPECT_EQ(form.EnterButton->palette().color(QPalette::Button),
                  QToolTip::palette().color(QPalette::ToolTipBase));
    }

    // While a computation runs an edit changes nothing, also after an inner
    // bracket has ended and cleared Busy.
    {
        // A nested bracket is ended inside the outer one, so Busy is false, yet the edit still
        // leaves the caption empty.
        WatchScope outer(form);
        form.BeginWatch();
        form.EndWatch();
        form.pEdit->setText("9");
        EXPECT_EQ(Text(form.EnterButton), "");
    }
}

// BeginWatch shows the stop caption in red. EndWatch leaves the caption empty and the text in RGB
// (0, 0, 128).
TEST(MainForm, BusyBracketShowsOnTheEnterButton) {
    TMainForm form;
    form.BeginWatch();
    EXPECT_EQ(Text(form.EnterButton), resstrings::estop);
    EXPECT_EQ(form.EnterButton->palette().color(QPalette::ButtonText), QColor(Qt::red));
    form.EndWatch();
    EXPECT_EQ(Text(form.EnterButton), "");
    EXPECT_EQ(form.EnterButton->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
}

TEST(MainForm, InformWritesTheStatusBarLabel) {
    TMainForm form;
    form.Inform("Mensaje", false);
    EXPECT_EQ(Text(form.InfoText), "Mensaje");
    EXPECT_TRUE(form.InfoText->isVisible() || !form.isVisible());
    // A message shown in the bar the Qt way does not erase the label.
    form.InfoBar->showMessage("menu tip");
    form.InfoBar->clearMessage();
    EXPECT_EQ(Text(form.InfoText), "Mensaje");
    form.Inform("", true);
    EXPECT_EQ(Text(form.InfoText), "");
}

namespace {

// A separate top-level window that counts its paints, standing for the other windows the stop poll
// must keep painted.
class PaintCounter : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++Paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

} // namespace

namespace {

// Counts the paint events that reach a widget.
class PaintsSeen : public QObject {
public:
    int Paints = 0;

protected:
    // Returning false passes every event on, so the widget still paints. The comparison adds 1 per
    // paint event and 0 otherwise.
    bool eventFilter(QObject*, QEvent* Event) override {
        Paints += Event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// Inside a bracket, DispatchPendingInput runs queued calls and lets other windows and the
// directions view paint. It holds the Curves and SurfaceBox repaints back, and the event loop
// paints them once the bracket ends.
TEST(MainForm, StopPollDispatchesInputAndLeavesOnlyTheCurvesAndSurfaceRepaintsForTheEventLoop) {
    TMainForm form;
    form.ChangeODEType(form.ALFO); // the surface and directions views shown
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    PaintCounter panel;
    panel.resize(50, 50);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Start-up paints are drained first, and the filters are installed after that, so each count
    // starts from zero.
    QCoreApplication::processEvents();
    PaintsSeen curves, surface, directions;
    form.Curves->installEventFilter(&curves);
    form.SurfaceBox->installEventFilter(&surface);
    form.DirectionsBox->installEventFilter(&directions);
    const int before = panel.Paints;

    {
        WatchScope computation(form);
        bool handled = false;
        // A queued call, run by the poll, shows that the poll dispatches posted events.
        QMetaObject::invokeMethod(
            &form, [&] { handled = true; }, Qt::QueuedConnection);
        panel.update();
        form.Curves->update();
        form.SurfaceBox->update();
        form.DirectionsBox->update();
        form.DispatchPendingInput();
        EXPECT_TRUE(handled);
        // Other windows and the main window's other widgets paint at the poll.
        EXPECT_GT(panel.Paints, before);
        EXPECT_GT(directions.Paints, 0);
        EXPECT_EQ(curves.Paints, 0);
        EXPECT_EQ(surface.Paints, 0);
        // Still held at the next poll.
        form.DispatchPendingInput();
        EXPECT_EQ(curves.Paints, 0);
        EXPECT_EQ(surface.Paints, 0);
    }
    // The event loop then paints them.
    for (int i = 0; i < 5 && (curves.Paints == 0 || surface.Paints == 0); ++i)
        QCoreApplication::processEvents();
    EXPECT_GT(curves.Paints, 0);
    EXPECT_GT(surface.Paints, 0);
}

// A poll called from a handler that is already running inside a poll dispatches nothing. "second"
// is logged only after the first handler has ended, so handlers never interleave.
TEST(MainForm, StopPollNeverReentersItself) {
    TMainForm form;
    std::vector<std::string> log;
    QMetaObject::invokeMethod(
        &form,
        [&] {
            log.push_back("first begins");
            form.DispatchPendingInput(); // a poll from a handler run inside a poll
            log.push_back("first ends");
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &form, [&] { log.push_back("second"); }, Qt::QueuedConnection);
    form.DispatchPendingInput();
    EXPECT_EQ(log, (std::vector<std::string>{"first begins", "first ends", "second"}));
}

TEST(MainForm, ExceptionsReachingTheEventLoopAreShownAndTheProgramGoesOn) {
    std::vector<QString> shown;
    // The hook collects messages instead of showing them. It is reset to null after the run so
    // later tests get the default behaviour.
    TApplication::ShowException = [&](const QString& m) { shown.push_back(m); };
    QObject target;
    bool ranAfter = false;
    QMetaObject::invokeMethod(
        &target, [] { throw std::runtime_error("escaped message"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &target, [&] { ranAfter = true; }, Qt::QueuedConnection);
    // One round of processing runs both queued calls. The second still runs after the first threw,
    // which shows the loop went on.
    QCoreApplication::processEvents();
    TApplication::ShowException = nullptr;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].toStdString(), "escaped message");
    EXPECT_TRUE(ranAfter);
}

// Without a replacement the message shows in the box that fits the screen: a line too
// long for it broken between folders, more lines than the screen holds scrolled.
TEST(MainForm, AnEscapedMessageShowsInTheBoxThatFitsTheScreen) {
    // A message of 201 lines, more than a screen holds.
    std::string manyLines = "Cannot read";
    for (int i = 0; i < 200; ++i)
        manyLines += "\n/home/usuario/curvas-" + std::to_string(i) + ".qzt";
    // Two messages: one line longer than the box fits, and the many-line one. With no
    // ShowException hook set, the default box shows each, and the answerer must see the whole
    // message in brackets.
    for (const std::string& message :
         {NameWiderThan("Cannot open /home/usuario", 1.0).toStdString() + "/f.qzt", manyLines}) {
        SCOPED_TRACE(message.substr(0, 40));
        QObject target;
        QMetaObject::invokeMethod(
            &target, [&] { throw std::runtime_error(message); }, Qt::QueuedConnection);
        ModalAnswerer answerer;
        QCoreApplication::processEvents();
        EXPECT_EQ(answerer.Seen(), " [" + message + "]");
    }
}

// Closing during a computation is refused and only sets StopRequested. Once the bracket ends, a
// few rounds of the event loop carry out the close.
TEST(MainForm, ClosingWhileComputingStopsFirstAndClosesAfter) {
    TMainForm form;
    form.show();
    {
        WatchScope bracket(form);
        EXPECT_FALSE(form.close());
        EXPECT_TRUE(form.StopRequested);
        EXPECT_TRUE(form.isVisible());
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

// Spaces, tabs, CR, LF and control characters such as 0x01 and 0x1F go from both ends; inner
// spaces and non-ASCII letters such as ñ stay.
TEST(InputText, TrimDropsBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(TrimInput("  \t u^2 \r\n"), "u^2");
    EXPECT_EQ(TrimInput(" a b "), "a b");
    EXPECT_EQ(TrimInput(" \x01\x1f"), "");
    EXPECT_EQ(TrimInput("ñ "), "ñ");
}

// Each row gives a kind, which formula (F or G), the upper-case letters it uses, and whether they
// fit. For example, kind 0's G may not use W, and kind 4's F fits with U and X but not with X and
// Y alone.
TEST(InputText, LetterRulesOfEachKind) {
    struct Case {
        int kind;
        bool isF;
        const char* used;
        bool fits;
    };
    const std::vector<Case> cases = {
        {0, true, "U", true},   {0, true, "UVPQ", true}, {0, false, "UW", false}, {1, true, "UVWX", true},
        {1, false, "Y", false}, {2, true, "UV", false},  {2, true, "UX", true},   {2, false, "W", true},
        {2, true, "WY", false}, {3, true, "UY", true},   {3, false, "VZ", true},  {3, false, "UVWX", false},
        {4, true, "UX", true},  {4, true, "UV", false},  {4, true, "XY", false},  {4, true, "UXW", false},
        {5, true, "UW", true},  {5, true, "UVZ", false}, {5, true, "UWZ", true},  {6, true, "UV", false},
        {6, true, "W", true},   {7, true, "UVW", false}, {7, true, "X", true},    {4, false, "", true},
    };
    for (const Case& c : cases) {
        const std::string used = c.used;
        // The set drops repeats and sorts the letters, so the order in the row does not matter.
        const std::set<char> letters(used.begin(), used.end());
        EXPECT_EQ(LettersFitKind(c.kind, c.isF, letters), c.fits)
            << c.kind << (c.isF ? " F " : " G ") << c.used;
    }
}

namespace {

// Writes the four domain edits in the order uMin, uMax, vMin, vMax.
void SetInputs(TMainForm& form, const char* uMin, const char* uMax, const char* vMin, const char* vMax) {
    form.uMinEdit->setText(uMin);
    form.uMaxEdit->setText(uMax);
    form.vMinEdit->setText(vMin);
    form.vMaxEdit->setText(vMax);
}

} // namespace

// Each row fills a fresh form and calls ReadForm(false). InfoText must show the first failing
// check's message, or nothing when the input is accepted. For example, uMin 3 and uMax 1 with vMin
// 3 and vMax 1 breaks both ranges, but only the u message shows. 10^400 overflows a double and
// gives enotfinite.
TEST(ReadForm, ChecksInOrderWithTheirMessages) {
    struct Case {
        int kind;
        const char* uMin;
        const char* uMax;
        const char* vMin;
        const char* vMax;
        const char* wMax; // null: the kind's default
        const char* p;
        const char* F; // null: the kind's default
        const char* G;
        const char* message; // null: accepted
    };
    using namespace resstrings;
    const std::vector<Case> cases = {
        {0, "-2", "2", "-2", "2", nullptr, "2", nullptr, nullptr, nullptr},
        {0, "1", "1", "-2", "2", nullptr, "2", nullptr, nullptr, euminlessthanumax},
        {0, "3", "1", "3", "1", nullptr, "2", nullptr, nullptr, euminlessthanumax},
        {0, "-2", "2", "2", "2", nullptr, "2", nullptr, nullptr, evminlessthanvmax},
        {0, "-2", "2", "u", "2", nullptr, "2", nullptr, nullptr, emispelled},
        {0, "-2", "2", "-2", "2", nullptr, "(2", nullptr, nullptr, echeckparentheses},
        {0, "-2*pi", "sqrt(2)", "-2", "2", nullptr, "2", nullptr, nullptr, nullptr},
        {0, "-2", "10^400", "-2", "2", nullptr, "2", nullptr, nullptr, enotfinite},
        {0, "-2", "2", "-2", "2", nullptr, "-10^400", nullptr, nullptr, enotfinite},
        {2, "-2", "2", "-2", "2", "10^400", "2", nullptr, nullptr, enotfinite},
        {0, "-2", "2", "-2", "2", nullptr, "2", "u^2", "u", nullptr},
        {0, "-2", "2", "-2", "2", nullptr, "2", "u^2 + w", "u", emispelled},
        {2, "-2", "2", "-2", "2", nullptr, "2", "u^2+v", nullptr, ebadequations},
        {2, "-2", "2", "-2", "2", "0", "2", nullptr, nullptr, nullptr},
        {2, "-2", "2", "-2", "2", "-3", "2", nullptr, nullptr, nullptr},
        {3, "-2", "2", "-2", "2", nullptr, "2", "u\"+u", "v\"", nullptr},
        {3, "-2", "2", "-2", "2", nullptr, "2", "u\"+v''", "u'+v", ebadequations},
        {3, "-2", "2", "-2", "2", nullptr, "2", "u\"+u", "u\"", ebadequations},
        {4, "-2", "2", "-2", "2", nullptr, "2", "u+v", nullptr, ebadequations},
        {5, "-2", "2", "-2", "2", nullptr, "2", "u'^2", nullptr, ebadequations},
        {6, "-2", "2", "-2", "2", nullptr, "2", "u+v", nullptr, ebadequations},
        {7, "-2", "2", "-2", "2", nullptr, "2", "w", nullptr, ebadequations},
        // The F message comes before the G one.
        {1, "-2", "2", "-2", "2", nullptr, "2", "(", "w w w", echeckparentheses},
        {1, "-2", "2", "-2", "2", nullptr, "2", "u", "(", echeckparentheses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.kind << " " << (c.F ? c.F : "") << " " << c.uMin << " " << c.p);
        TMainForm form;
        // Kind 0 is selected at start and a change to the selected kind is refused, so only the
        // other kinds are changed to.
        if (c.kind != 0) form.ChangeODEType(form.KindItem(c.kind));
        SetInputs(form, c.uMin, c.uMax, c.vMin, c.vMax);
        if (c.wMax) form.wMaxEdit->setText(c.wMax);
        form.pEdit->setText(c.p);
        if (c.F) form.f1Memo->setPlainText(c.F);
        if (c.G) form.f2Memo->setPlainText(c.G);
        const bool accepted = form.ReadForm(false);
        EXPECT_EQ(accepted, c.message == nullptr);
        EXPECT_EQ(Text(form.InfoText), c.message ? c.message : "");
        if (!accepted) {
            // A refused read never leaves an equation loaded.
            EXPECT_FALSE(form.OdeLoaded);
        }
    }
}

// The texts are stored trimmed and the numbers evaluated: "2*2" gives vMax 4, and the bound 2*pi
// gives the third corner ±2π.
TEST(ReadForm, StoresTheTrimmedTextsAndValues) {
    TMainForm form;
    form.ChangeODEType(form.IFO);
    SetInputs(form, " -1 ", "\t3", "-2", "2*2 ");
    form.wMaxEdit->setText(" 2*pi ");
    form.pEdit->setText(" 0.5");
    form.qEdit->setText("-1 ");
    form.f1Memo->setPlainText("  u'^2 - 1\n");
    form.f2Memo->setPlainText("\nv' - u ");
    ASSERT_TRUE(form.ReadForm(false));
    EXPECT_EQ(form.InputTexts[1], "u'^2 - 1");
    EXPECT_EQ(form.InputTexts[2], "-1");
    EXPECT_EQ(form.InputTexts[3], "3");
    EXPECT_EQ(form.InputTexts[5], "2*2");
    EXPECT_EQ(form.InputTexts[6], "2*pi");
    EXPECT_EQ(form.InputTexts[7], "0.5");
    EXPECT_EQ(form.InputTexts[8], "-1");
    EXPECT_EQ(form.InputTexts[9], "v' - u");
    EXPECT_EQ(form.MinCorner[0], -1);
    EXPECT_EQ(form.MaxCorner[0], 3);
    EXPECT_EQ(form.MinCorner[1], -2);
    EXPECT_EQ(form.MaxCorner[1], 4);
    EXPECT_DOUBLE_EQ(form.MaxCorner[2], 2 * M_PI);
    EXPECT_DOUBLE_EQ(form.MinCorner[2], -2 * M_PI);
    EXPECT_EQ(form.pValue, 0.5);
    EXPECT_EQ(form.qValue, -1);

    // The domain quantities and the pixel transform.
    EXPECT_EQ(form.Ranges[0], 4);
    EXPECT_EQ(form.Ranges[1], 6);
    EXPECT_DOUBLE_EQ(form.Ranges[2], 4 * M_PI);
    EXPECT_EQ(form.Centers[0], 1);
    EXPECT_EQ(form.Centers[1], 1);
    EXPECT_EQ(form.HalfRanges[1], 3);
    EXPECT_DOUBLE_EQ(form.BoxDiagonal, std::sqrt(16 + 36 + 16 * M_PI * M_PI));
    EXPECT_DOUBLE_EQ(form.DomainDiagonal, std::sqrt(16 + 36));
    // Across 500 pixels, u grows by 4/500 per pixel from -1. v falls by 6/500 per pixel from 4,
    // since pixel rows grow downward. u = 0 lies at 1 × 500/4 = 125, and v = 0 at 4 × 500/6, about
    // 333.3.
    EXPECT_DOUBLE_EQ(form.uPerPixel, 4.0 / 500);
    EXPECT_EQ(form.uAtPixel0, -1);
    EXPECT_DOUBLE_EQ(form.vPerPixel, -6.0 / 500);
    EXPECT_EQ(form.vAtPixel0, 4);
    EXPECT_DOUBLE_EQ(form.xAtU0, 125);
    EXPECT_DOUBLE_EQ(form.yAtV0, 4 * 500 / 6.0);
    EXPECT_FALSE(form.NotPrepared);
}

// Ham has no bound: slot 6 stores "5" whatever wMaxEdit holds, slot 9 keeps the old G text, and
// the third corner stays 0.
TEST(ReadForm, KindsWithoutABoundStoreFiveAndKeepTheSecondText) {
    TMainForm form;
    form.InputTexts[9] = "old G";
    form.ChangeODEType(form.Ham);
    form.wMaxEdit->setText("not read");
    ASSERT_TRUE(form.ReadForm(false));
    EXPECT_EQ(form.InputTexts[6], "5");
    EXPECT_EQ(form.InputTexts[9], "old G");
    EXPECT_EQ(form.MinCorner[2], 0);
    EXPECT_EQ(form.MaxCorner[2], 0);
}

// The second read is refused because x does not fit kind 0. Corners, scale, p, the texts and the
// evaluator all keep the first read's values: p u at u = 2 with p = 7 gives 14.
TEST(ReadForm, ARefusedInputTakesNothingOfWhatItRead) {
    TMainForm form;
    SetInputs(form, "-1", "1", "-3", "3");
    form.pEdit->setText("7");
    form.f1Memo->setPlainText("p u");
    ASSERT_TRUE(form.ReadForm(false));
    const std::array<std::string, 10> texts = form.InputTexts;
    SetInputs(form, "-5", "5", "-6", "6");
    form.pEdit->setText("8");
    form.f1Memo->setPlainText("u + x");
    EXPECT_FALSE(form.ReadForm(false));
    EXPECT_EQ(form.MinCorner[0], -1);
    EXPECT_EQ(form.MaxCorner[1], 3);
    EXPECT_DOUBLE_EQ(form.uPerPixel, 2.0 / 500);
    EXPECT_EQ(form.pValue, 7);
    EXPECT_EQ(form.InputTexts, texts);
    const double point[2] = {2, 0};
    EXPECT_DOUBLE_EQ(EvaluatorF->ValueFunction(point), 14);
}

// The button follows its captions: eenter at start, empty after an accepted Enter, eenter again
// after an edit. The click's time is printed but has no bound.
TEST(EnterButton, CaptionsThroughLoadingAndEditing) {
    TMainForm form;
    ASSERT_EQ(Text(form.EnterButton), resstrings::eenter);
    // Typing before the first accepted Enter leaves the button as it is.
    form.f1Memo->setPlainText("u^2");
    EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
    EXPECT_EQ(form.EnterBack, TButtonBack::Normal);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form.EnterButton, Qt::LeftButton);
    std::printf("accepted Enter of the explicit equation: %.3f ms\n", clock.nsecsElapsed() / 1e6);
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_FALSE(form.NotPrepared);
    EXPECT_FALSE(form.Saved);
    EXPECT_EQ(Text(form.EnterButton), "");
    EXPECT_EQ(form.EnterBack, TButtonBack::Default);

    QTest::keyClicks(form.qEdit, "5");
    EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
    EXPECT_EQ(form.EnterButton->palette().color(QPalette::Button),
              QToolTip::palette().color(QPalette::ToolTipBase));

    // A refused Enter keeps the caption and colour, and the loaded equation.
    form.uMinEdit->setText("9");
    QTest::mouseClick(form.EnterButton, Qt::LeftButton);
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_FALSE(form.NotPrepared);
    EXPECT_EQ(Text(form.InfoText), resstrings::euminlessthanumax);
    EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
    EXPECT_EQ(form.EnterBack, TButtonBack::InfoBk);
}

// During a computation Enter only sets StopRequested. "u +" would be refused if it were read, so
// the empty InfoText shows the form was never read.
TEST(EnterButton, WhileComputingOnlyRequestsTheStop) {
    TMainForm form;
    form.f1Memo->setPlainText("u +");
    WatchScope outer(form);
    // An inner bracket ended: Busy and the caption are clear, the outer still runs.
    form.BeginWatch();
    form.EndWatch();
    ASSERT_FALSE(form.Busy);
    ASSERT_EQ(Text(form.EnterButton), "");
    form.OnEnterButton();
    EXPECT_TRUE(form.StopRequested);
    EXPECT_EQ(Text(form.InfoText), ""); // the form was not read
    EXPECT_FALSE(form.OdeLoaded);
}

// An accepted Enter turns on Save, Save As and the delete-solutions command, all off at start.
TEST(EnterButton, AcceptedInputEnablesTheSaveAndDeleteCommands) {
    TMainForm form;
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    EXPECT_TRUE(form.EFO->isChecked());
    EXPECT_TRUE(form.Save1->isEnabled());
    EXPECT_TRUE(form.SaveAs1->isEnabled());
    EXPECT_TRUE(form.DeleteSolCurves->isEnabled());
}

// quitOnLastWindowClosed is off and another window stays open, so the program ends only because
// closing the main form ends it. Exit code 0 rather than the hang timer's 7 shows that path was
// taken, and the old setting is restored afterwards.
TEST(MainForm, ClosingItEndsTheProgramWhileAnotherWindowIsOpen) {
    TMainForm form;
    form.show();
    QWidget other;
    other.show();
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, &form, [&] { form.close(); });
    // Only if it hangs; gone with the test, so that it ends no later test's loop.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    hang.start(5000);
    const int result = QCoreApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(form.isVisible());
}

// At (u, v) = (1, 2): p u + v with p = 3 gives 3 + 2 = 5, and q v² - u with q = -0.5 gives -2 - 1
// = -3.
TEST(ReadForm, LoadsBothEvaluatorsWithTheParameters) {
    TMainForm form;
    form.f1Memo->setPlainText("p u + v");
    form.f2Memo->setPlainText("q v^2 - u");
    form.pEdit->setText("3");
    form.qEdit->setText("-0.5");
    ASSERT_TRUE(form.ReadForm(false));
    const double point[2] = {1, 2};
    EXPECT_DOUBLE_EQ(EvaluatorF->ValueFunction(point), 5);
    EXPECT_DOUBLE_EQ(EvaluatorG->ValueFunction(point), -3);

    // A refused second formula leaves both as they were.
    form.f1Memo->setPlainText("u - v");
    form.f2Memo->setPlainText("u +");
    EXPECT_FALSE(form.ReadForm(false));
    EXPECT_DOUBLE_EQ(EvaluatorF->ValueFunction(point), 5);
    EXPECT_DOUBLE_EQ(EvaluatorG->ValueFunction(point), -3);
}

// Each change of kind makes a new equation object of the matching class in CurrentOde, checked by
// dynamic_cast.
TEST(EquationObject, EachChangeOfKindMakesANewObjectOfThatKind) {
    TMainForm form;
    ASSERT_NE(CurrentOde, nullptr);
    EXPECT_NE(dynamic_cast<TOdeEf*>(CurrentOde.get()), nullptr);
    form.ChangeODEType(form.Ham);
    EXPECT_NE(dynamic_cast<TOdeH*>(CurrentOde.get()), nullptr);
    form.ChangeODEType(form.Lag);
    EXPECT_NE(dynamic_cast<TOdeL*>(CurrentOde.get()), nullptr);
    form.ChangeODEType(form.ESO);
    EXPECT_NE(dynamic_cast<TOdeEs*>(CurrentOde.get()), nullptr);
    form.ChangeODEType(form.IFO);
    EXPECT_NE(dynamic_cast<TOdeIf*>(CurrentOde.get()), nullptr);
}

TEST(EquationObject, AnAcceptedEnterDropsEveryCurveAndSetsTheDomainARefusedOneKeepsThem) {
    TMainForm form;
    // Adds one solution curve and one auxiliary curve of two points each: the first point starts a
    // curve and the second continues it, so each list's Last becomes 0.
    auto addCurves = [] {
        const double a[2] = {0.1, 0.2}, b[2] = {0.3, 0.4};
        CurrentOde->AddCurvePoint(a, true);
        CurrentOde->AddCurvePoint(b, false);
        CurrentOde->AddAuxCurvePoint(a, true);
        CurrentOde->AddAuxCurvePoint(b, false);
        ASSERT_EQ(CurrentOde->SolutionCurves.Last, 0);
        ASSERT_EQ(CurrentOde->AuxCurves.Last, 0);
    };
    SetInputs(form, "-1", "3", "-2", "5");
    addCurves();
    // An accepted Enter empties both curve lists (Last -1) and copies the typed domain into the
    // equation object's corners.
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, -1);
    EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
    EXPECT_EQ(CurrentOde->MinCorner[0], -1);
    EXPECT_EQ(CurrentOde->MaxCorner[0], 3);
    EXPECT_EQ(CurrentOde->MinCorner[1], -2);
    EXPECT_EQ(CurrentOde->MaxCorner[1], 5);

    // A refused Enter keeps them, the domain and the caption as they were.
    addCurves();
    form.uMinEdit->setText("-4");
    // "u w" does not fit kind 0, so this Enter is refused and the curves, the domain and the
    // caption all stay as they were.
    form.f1Memo->setPlainText("u w");
    ASSERT_EQ(Text(form.EnterButton), resstrings::eenter);
    form.OnEnterButton();
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_FALSE(form.NotPrepared);
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, 0);
    EXPECT_EQ(CurrentOde->AuxCurves.Last, 0);
    EXPECT_EQ(CurrentOde->MinCorner[0], -1);
    EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
    EXPECT_EQ(form.EnterBack, TButtonBack::InfoBk);
}

// Every kind item and every command listed is enabled on a fresh form.
TEST(EquationObject, EveryKindAndCommandIsOffered) {
    TMainForm form;
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(form.KindItem(k)->isEnabled()) << k;
    for (QAction* a : {form.Manual1, form.Open1, form.SaveImages1, form.Quit1, form.DropLastCurve2DItem,
                       form.DropLastCurve3DItem, form.DeleteDiscriminant1, form.DeleteAuxCurves,
                       form.Palettes1, form.AddParamCurve})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST(EnterButton, ImplicitKindTracesItsDiscriminantAndInputDuringItOnlyStops) {
    TMainForm form;
    // Kind 2 traces its discriminant during Enter. Last + 1 curves are printed, and at least two
    // are expected.
    form.ChangeODEType(form.IFO);
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get());
    ASSERT_NE(implicit, nullptr);
    const std::int32_t full = implicit->Discriminant.Last;
    std::printf("discriminant of the default implicit equation: %d curves\n", full + 1);
    EXPECT_GE(full, 1);

    // Enter and a change of kind arrive at the tracer's first stop poll.
    std::string captionInside;
    bool polled = false;
    // The queued call runs at the tracer's first stop poll. There the caption is the stop text,
    // the Enter click only asks for the stop, and the change to ESO is refused.
    QMetaObject::invokeMethod(
        &form,
        [&] {
            polled = true;
            captionInside = Text(form.EnterButton);
            form.EnterButton->click();
            form.ESO->trigger();
        },
        Qt::QueuedConnection);
    form.OnEnterButton();
    ASSERT_TRUE(polled);
    EXPECT_EQ(captionInside, resstrings::estop);
    // The kind, its mark and the equation object are unchanged, and the discriminant is shorter
    // than the full trace, because the stop cut the trace short.
    EXPECT_EQ(form.OdeKind, 2);
    EXPECT_TRUE(form.IFO->isChecked());
    EXPECT_FALSE(form.ESO->isChecked());
    EXPECT_EQ(CurrentOde.get(), implicit);
    EXPECT_LT(implicit->Discriminant.Last, full);
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_EQ(Text(form.EnterButton), "");
    // StopRequested is clear again once the computation has stopped.
    EXPECT_FALSE(form.StopRequested);
}

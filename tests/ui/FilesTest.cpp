/*
 * Tests how the main form saves and opens equation files, asks whether to save before unsaved work
 * is discarded, keeps its Saved flag and caption, and refuses files it cannot read. The Files
 * fixture swaps the form's FileUi callbacks for recorders: AskSave pops prepared answers,
 * AskFileName logs each request and returns `chosen`, ShowError collects message boxes and
 * Terminate counts quits. Tests fire the menu actions (SaveAs1, Open1, Save1, Quit1), then check
 * the form, the global CurrentOde and what ParseEquationFile reads back from disk. A few tests run
 * the real QFileDialog, answered from a timer, and RawFile builds files byte by byte for inputs
 * the program never writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InputTyping.h"
#include "core/ChildProcess.h"
#include "core/FileBytes.h"
#include "equations/FOde.h"
#include "equations/FOdeFile.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/FGPicker.h"
#include "windows/FMainForm.h"
#include "windows/FMainFormFiles.h"
#include "windows/FParametricCurve.h"
#include "windows/FYesNotCancel.h"
#include "windows/TCanvasPanel.h"
#include "windows/core/resstrings.h"

namespace {

// The codes the save-question callback returns; the SaveQuestion test shows AskYesNotCancel giving
// 6 for Yes, 7 for No, and 2 both for Cancel and for a dialog closed by its frame.
constexpr int Yes = 6, No = 7, Cancel = 2;

// Each cast is tried in turn, and qobject_cast yields null for any other type, so a widget of none
// of these four types gives an empty string rather than failing.
std::string Text(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText().toStdString();
    if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text().toStdString();
    return {};
}

// The same curves, a curve of one point counting as empty (the file keeps no
// curve of fewer than two points).
bool NoCurves(const cv2DArray& a) {
    // An item counts as holding something once its Last is 0 or more, so a single curve of one
    // point already makes the list non-empty; a list with Last -1 has no items and gives true.
    for (int i = 0; i <= a.Last; ++i)
        if (a.Items[i].Last >= 0) return false;
    return true;
}

// Equal lists need the same Last, and then each pair of items is compared. An item of zero or one
// point (Last below 1) is taken as -1, so a one-point curve matches an empty one (Last 0 against
// -1 gives -1 against -1); colour and points are compared only for curves of two or more points,
// with exact equality on both coordinates.
bool SameList(const cv2DArray& a, const cv2DArray& b) {
    if (a.Last != b.Last) return false;
    for (int i = 0; i <= a.Last; ++i) {
        const cv2D &x = a.Items[i], &y = b.Items[i];
        // The normalisation matches a saved list, which drops curves of fewer than two points,
        // against the list in memory that may still hold them.
        if ((x.Last < 1 ? -1 : x.Last) != (y.Last < 1 ? -1 : y.Last)) return false;
        if (x.Last < 1) continue;
        if (x.Color != y.Color) return false;
        for (int j = 0; j <= x.Last; ++j)
            if (x.Points[j][0] != y.Points[j][0] || x.Points[j][1] != y.Points[j][1]) return false;
    }
    return true;
}

// A file written byte by byte, for files the program never writes.
std::vector<std::uint8_t> RawFile(const char* Signature, std::int32_t Version, const std::string& Kind,
                                  const std::string& F = "u", const std::string& UMax = "2") {
    // Signature must hold at least seven characters, since exactly seven bytes are copied. After
    // it come the version, the kind text and the formula F, then eight more texts, and two int32
    // values of -1 end the file.
    std::vector<std::uint8_t> b(Signature, Signature + 7);
    WriteFileInt32(b, Version);
    WriteFileString(b, Kind);
    WriteFileString(b, F);
    // These eight texts fill positions 2 to 9 of the file's text list after the kind (0) and F
    // (1), so UMax is text 3; the long-field test reads it back as Texts[3].
    for (const char* t : {"-2", UMax.c_str(), "-2", "2", "5", "2", "2", "v"})
        WriteFileString(b, t);
    WriteFileInt32(b, -1);
    WriteFileInt32(b, -1);
    return b;
}

// Each test gets a new form and a new temporary folder. Every dialog the form would show goes
// through the recorders set in SetUp, so a test prepares `answers` and `chosen` before the action
// and checks `questions`, `requests`, `boxes` and `terminations` afterwards.
class Files : public ::testing::Test {
protected:
    TMainForm form;
    QTemporaryDir dir;
    // Answers are used in order, so one action that asks twice takes two entries.
    std::deque<int> answers; // of the save question, in order
    int questions = 0;
    // Every file dialog request, in order; tests read the title, proposed name, folder and filters
    // from these.
    std::vector<TFileDialogRequest> requests;
    std::optional<std::string> chosen; // what the file dialog returns
    // A message box leaves the string here; a message in the status bar leaves form.StatusText
    // instead.
    std::vector<std::string> boxes;    // messages shown in a message box
    int terminations = 0;

    // A failed ASSERT in SetUp stops the test before it runs, so no test writes outside a valid
    // temporary folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form.FileUi.AskSave = [this] {
            ++questions;
            // An unexpected question fails the test, and Cancel is returned so the form discards
            // nothing when that happens.
            if (answers.empty()) {
                ADD_FAILURE() << "no answer prepared";
                return Cancel;
            }
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
        // The request is kept even when `chosen` is empty; an empty optional plays the part of a
        // cancelled dialog.
        form.FileUi.AskFileName = [this](const TFileDialogRequest& r) {
            requests.push_back(r);
            return chosen;
        };
        form.FileUi.ShowError = [this](const std::string& m) { boxes.push_back(m); };
        // Quitting only counts here, so the form stays alive and the test goes on after Quit1.
        form.FileUi.Terminate = [this] { ++terminations; };
    }

    // Name may hold a subfolder, as in "no such folder/asked.qzt", which a failed write relies on.
    std::string Path(const char* Name) const { return (dir.path() + "/" + Name).toStdString(); }

    // Selects the kind (an unsaved equation goes unsaved), types and presses Enter.
    void Load(std::int32_t Kind, const char* F, const char* G = "0") {
        // A change of kind asks the save question while something is unsaved; one No is queued so
        // the old equation is dropped. Clearing afterwards makes sure an answer the form did not
        // use cannot be taken by a later question.
        if (form.OdeKind != Kind) {
            answers.push_back(No);
            form.ChangeODEType(form.KindItem(Kind));
            answers.clear();
        }
        // Without F the kind's own formulas stay.
        if (F) form.f1Memo->setPlainText(F);
        // A null G keeps whatever the second box holds; the default "0" overwrites it.
        if (G) form.f2Memo->setPlainText(G);
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
    }
    // A left click on the curve panel starts a solution curve at that point, which tests see as
    // SolutionCurves.Last growing.
    void Click(int X, int Y) { QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(X, Y)); }

    // Saves under P through "Save as".
    void SaveAs(const std::string& P) {
        // `chosen` is set only while the action runs, so any later dialog the test does not expect
        // returns nothing and counts as cancelled.
        chosen = P;
        form.SaveAs1->trigger();
        // Resetting here is what makes Open1 in OpenCancelled and the bare SaveAs1 in
        // SaveAsProposes behave as cancelled dialogs.
        chosen.reset();
    }
    void Open(const std::string& P) {
        chosen = P;
        form.Open1->trigger();
        chosen.reset();
    }

    // Quits and answers Yes to the save question: one question, and the program ends with
    // the equation saved.
    void QuitAnsweringYes() {
        // Both counters are reset so the checks below count only this quit. The form must already
        // have a file name, or Yes would open the name dialog and `chosen` would be empty.
        questions = 0;
        terminations = 0;
        answers = {Yes};
        form.Quit1->trigger();
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(form.Saved);
    }

    // "Save as" through the real dialog: Return in its name field, and Yes to the question
    // it then asks, whose text is returned (empty when none was asked).
    std::string SaveAsByReturnInTheRealDialog() {
        // The stub is restored at the end so later SaveAs calls in the same test use `chosen`
        // again.
        const auto stub = form.FileUi.AskFileName;
        // The request is still logged, so callers can check the name the real dialog was given.
        form.FileUi.AskFileName = [this](const TFileDialogRequest& r) {
            requests.push_back(r);
            return RunFileDialog(r);
        };
        // The key is sent from the event loop: the timer does not fire again while its slot
        // waits.
        bool returned = false;
        // Filled only when the overwrite question appears; an empty result means no question was
        // asked.
        std::string question;
        // This timer handles every modal window that appears while SaveAs1 runs, every 20 ms.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // A message box here is the overwrite question: its text is kept for the caller and
            // Yes is clicked.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text().toStdString();
                box->button(QMessageBox::Yes)->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // A dialog that Return did not close is cancelled.
                if (returned) {
                    // A second sight of the file dialog means Return did not close it, so the
                    // dialog is rejected and the save ends cancelled instead of hanging.
                    dialog->reject();
                    return;
                }
                returned = true;
                // The lookup uses the object name of the line edit inside Qt's own file dialog; a
                // failed ASSERT here returns only from the slot.
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                // The key press is posted instead of sent directly, so it is handled by the event
                // loop after this slot returns; with `name` as context, the call is dropped if the
                // edit is gone by then.
                QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
            }
        });
        answerer.start(20);
        // The trigger returns only after the dialogs have closed; while it runs, the timer's
        // timeouts find those dialogs as the active modal widget.
        form.SaveAs1->trigger();
        answerer.stop();
        form.FileUi.AskFileName = stub;
        return question;
    }

    // Counts pixels of the panel image that are not opaque white over its top-left 500 by 500
    // pixels; 0 means nothing is drawn.
    int NonWhite() const {
        int n = 0;
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x)
                n += form.CurvesCanvas->Image.pixel(x, y) != 0xFFFFFFFFu;
        return n;
    }
};

} // namespace

// A full save and open: texts, limits, the p value, solution and auxiliary curves, the dialog
// requests, the caption and the Saved flag must all come back, and the reopened equation must take
// clicks.
TEST_F(Files, SavedAndOpenedAgainTheEquationComesBackWithItsCurves) {
    Load(0, "u - v^2", "sin(u) v");
    form.uMinEdit->setText("-3");
    form.pEdit->setText("1.5");
    form.OnEnterButton();
    // Two clicks at different places give two solution curves, checked at 454.
    Click(375, 125);
    Click(125, 300);
    // These two calls build one auxiliary curve of two points; the edit-menu test sees
    // AuxCurves.Last 0 after the same pair of calls.
    CurrentOde->AddAuxCurvePoint(std::array<double, 2>{0, 0}, true);
    CurrentOde->AddAuxCurvePoint(std::array<double, 2>{1, 1}, false);
    ASSERT_GE(CurrentOde->SolutionCurves.Last, 1);
    // Copies are taken before saving, so the comparison after the open checks what the file gave
    // back.
    const cv2DArray solutions = CurrentOde->SolutionCurves;
    const cv2DArray aux = CurrentOde->AuxCurves;
    ASSERT_FALSE(form.Saved);

    SaveAs(Path("round.qzt"));
    ASSERT_EQ(requests.size(), 1u);
    const TFileDialogRequest& save = requests[0];
    EXPECT_TRUE(save.Save);
    EXPECT_EQ(save.Title, "Save File");
    // With no file yet, the request proposes the program's default name and no folder; 611 and 612
    // show that a second Save as proposes the current file and its folder instead.
    EXPECT_EQ(save.FileName, "Velmora");
    EXPECT_EQ(save.DefaultSuffix, "qzt");
    EXPECT_EQ(save.Directory, "");
    EXPECT_EQ(save.NameFilters, resstrings::NameFilters(resstrings::evelmorafilter));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form.Saved);
    // After Save as the caption is the whole file name with its ending; after Open, at 495, the
    // ".qzt" is dropped.
    EXPECT_EQ(form.windowTitle().toStdString(), "round.qzt");
    EXPECT_EQ(form.FileName, Path("round.qzt"));

    // Elsewhere: another kind with other texts.
    form.ChangeODEType(form.Ham);
    // Kind 4 is the one the Ham action selects; no question was asked since the save had just been
    // made.
    ASSERT_EQ(form.OdeKind, 4);
    EXPECT_EQ(questions, 0); // it was saved

    // gPicker is the global colour window; it is hidden first so that 481 shows the open brought
    // it up.
    ASSERT_NE(gPicker, nullptr);
    gPicker->hide();
    Open(Path("round.qzt"));
    EXPECT_TRUE(gPicker->isVisible()); // opening shows the colour window
    ASSERT_EQ(requests.size(), 2u);
    const TFileDialogRequest& open = requests[1];
    EXPECT_FALSE(open.Save);
    // The open dialog's title comes from resstrings::eopenfile, as TheRealFileDialogs checks for
    // the prepared dialog too.
    EXPECT_EQ(open.Title, "Abrir archivo");
    EXPECT_EQ(open.FileName, "");
    EXPECT_EQ(open.NameFilters, resstrings::NameFilters(resstrings::evelmorafilter));
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(form.OdeKind, 0);
    EXPECT_TRUE(form.EFO->isChecked());
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_TRUE(form.Saved);
    EXPECT_FALSE(form.NotPrepared);
    // Compare 470: opening drops ".qzt" from the caption.
    EXPECT_EQ(form.windowTitle().toStdString(), "round");
    EXPECT_EQ(Text(form.f1Memo), "u - v^2");
    EXPECT_EQ(Text(form.f2Memo), "sin(u) v");
    EXPECT_EQ(Text(form.uMinEdit), "-3");
    EXPECT_EQ(Text(form.pEdit), "1.5");
    EXPECT_EQ(Text(form.F1Label), "     u'= F(u,v) = ");
    // The reopened texts are also evaluated: MinCorner[0] comes from uMin and pValue from the p
    // field.
    EXPECT_EQ(form.MinCorner[0], -3);
    EXPECT_EQ(form.pValue, 1.5);
    EXPECT_TRUE(SameList(CurrentOde->SolutionCurves, solutions));
    EXPECT_TRUE(SameList(CurrentOde->AuxCurves, aux));
    EXPECT_TRUE(form.Save1->isEnabled());
    EXPECT_TRUE(form.SaveAs1->isEnabled());
    // Its curves are on the panel and it takes clicks again.
    EXPECT_GT(NonWhite(), 100);
    // The reopened equation takes a new click, and that click makes it unsaved again.
    Click(250, 400);
    EXPECT_GT(CurrentOde->SolutionCurves.Last, solutions.Last);
    EXPECT_FALSE(form.Saved);
}

TEST_F(Files, AnOpenedDiscriminantIsShownWithoutTracingItAgain) {
    // Null F and G keep kind 2's own formulas, whose discriminant traces at least one curve
    // (checked at 518).
    Load(2, nullptr, nullptr);
    auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get());
    ASSERT_NE(implicit, nullptr);
    ASSERT_GE(implicit->Discriminant.Last, 0);
    // A mark that a new trace would not give.
    implicit->Discriminant.Items[0].Points[0] = Vector2{0.125, 0.25};
    // The copy holds the altered first point, so an open that retraced the discriminant would not
    // match it.
    const cv2DArray stored = implicit->Discriminant;
    SaveAs(Path("disc.qzt"));
    form.ChangeODEType(form.EFO);
    Open(Path("disc.qzt"));
    ASSERT_EQ(form.OdeKind, 2);
    implicit = dynamic_cast<TOdeIf*>(CurrentOde.get());
    ASSERT_NE(implicit, nullptr);
    EXPECT_TRUE(SameList(implicit->Discriminant, stored));
    // This label text belongs to kind 2; the bound's edit is enabled for it.
    EXPECT_EQ(Text(form.F1Label), "    0= F(u,v,u',v')=");
    EXPECT_TRUE(form.wMaxEdit->isEnabled());
}

// Kind 6 keeps curves in space, colour-window settings and the surface camera; each is set, saved,
// changed and then expected back after the open.
TEST_F(Files, ASurfaceEquationComesBackWithItsCameraColoursAndSpaceCurves) {
    Load(6, "w - 0.5", nullptr);
    ASSERT_TRUE(form.SurfaceReady);
    auto* ode = dynamic_cast<TOdeNf*>(CurrentOde.get());
    ASSERT_NE(ode, nullptr);
    // One call from this point yields two space curves (Curves3D.Last 1), checked on the next
    // line.
    ode->DrawSolution3D({0.5, 0.5, 0.5});
    ASSERT_EQ(ode->Curves3D.Last, 1);
    const cv3DArray curves = ode->Curves3D;
    ASSERT_NE(gPicker, nullptr);
    // Slider 3, the curves meter and the zoom are all changed before the save, so the file holds
    // values that differ from the defaults.
    gPicker->Sliders[3].Value = 17;
    gPicker->CurvesMeterX = 60;
    Surface->Zoom *= 1.5;
    const double zoom = Surface->Zoom;
    const Vector3 eye = Surface->Eye;
    SaveAs(Path("surface.qzt"));
    EXPECT_TRUE(boxes.empty());

    // Another kind, other colours, another camera: the file brings them back.
    form.ChangeODEType(form.EFO);
    // Other values are set before the open, so the equalities that follow prove the file restored
    // them.
    gPicker->Sliders[3].Value = 90;
    gPicker->CurvesMeterX = 141;
    Surface->Zoom = 1;
    Open(Path("surface.qzt"));
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(form.OdeKind, 6);
    ASSERT_TRUE(form.OdeLoaded);
    EXPECT_EQ(gPicker->Sliders[3].Value, 17);
    EXPECT_EQ(gPicker->CurvesMeterX, 60);
    EXPECT_EQ(Surface->Zoom, zoom);
    EXPECT_EQ(Surface->Eye, eye);
    ode = dynamic_cast<TOdeNf*>(CurrentOde.get());
    ASSERT_NE(ode, nullptr);
    // Only each curve's length and its first point are compared; that is enough to tell these
    // curves from a new trace.
    ASSERT_EQ(ode->Curves3D.Last, curves.Last);
    for (std::int32_t i = 0; i <= curves.Last; ++i) {
        ASSERT_EQ(ode->Curves3D.Items[i].Last, curves.Items[i].Last);
        EXPECT_EQ(ode->Curves3D.Items[i].Points[0], curves.Items[i].Points[0]);
    }
    // Rendered with the stored camera.
    EXPECT_TRUE(form.SurfaceReady);
    // The surface image is scanned over 364 by 364 pixels; more than 1000 pixels that differ from
    // SurfaceBackColor show that the surface was drawn with the stored camera.
    int surface = 0;
    for (int y = 0; y < 364; ++y)
        for (int x = 0; x < 364; ++x)
            surface += form.SurfaceBack->Pixel(x, y) != SurfaceBackColor;
    EXPECT_GT(surface, 1000);
}

// The caption after Open drops a final ".qzt" in any letter case and only the last one, leaving
// "Mixed" from "Mixed.QzT" and "two.dots" from "two.dots.qzt"; other endings stay.
TEST_F(Files, CaptionAfterOpenDropsOnlyTheQztEndingAfterSaveAsKeepsTheWholeName) {
    struct Case {
        const char* name;
        const char* opened;
    };
    // "other.txt" and "bare" keep their whole names after the open, since neither ends in ".qzt".
    const std::vector<Case> cases = {
        {"plain.qzt", "plain"}, {"Mixed.QzT", "Mixed"},       {"other.txt", "other.txt"},
        {"bare", "bare"},       {"two.dots.qzt", "two.dots"},
    };
    Load(0, "u", "v");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved is cleared so Save as has something to write each round.
        form.Saved = false;
        SaveAs(Path(c.name));
        EXPECT_EQ(form.windowTitle().toStdString(), c.name);
        Open(Path(c.name));
        EXPECT_EQ(form.windowTitle().toStdString(), c.opened);
        // A plain save keeps the caption.
        form.Saved = false;
        // Save1 writes only when something is unsaved, hence the reset just before; the caption
        // stays the one the open gave.
        form.Save1->trigger();
        EXPECT_TRUE(form.Saved);
        EXPECT_EQ(form.windowTitle().toStdString(), c.opened);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Files, SaveAsProposesTheCurrentFileInItsFolder) {
    Load(0, "u", "v");
    SaveAs(Path("first.qzt"));
    form.Saved = false;
    SaveAs(Path("second.qzt"));
    ASSERT_EQ(requests.size(), 2u);
    // The second request proposes the file of the first save by its name alone, with its folder in
    // Directory.
    EXPECT_EQ(requests[1].FileName, "first.qzt");
    EXPECT_EQ(requests[1].Directory, dir.path().toStdString());

    // Cancelled: nothing is written and nothing changes.
    form.Saved = false;
    // `chosen` is empty here, so the dialog returns nothing and the save is cancelled: file name,
    // caption and the unsaved state stay as they were.
    form.SaveAs1->trigger();
    EXPECT_FALSE(form.Saved);
    EXPECT_EQ(form.FileName, Path("second.qzt"));
    EXPECT_EQ(form.windowTitle().toStdString(), "second.qzt");
}

// After an open, the real save dialog proposes the opened file itself, though the caption
// lacks its ".qzt" and the name has another dot: Return saves over that file once the
// overwrite question is answered Yes.
TEST_F(Files, ReturnInSaveAsAfterAnOpenSavesOverTheOpenedFile) {
    // The name has a second dot, and the caption after the open ("eq.v2") lacks the ending; the
    // real dialog must still propose the opened file itself.
    Load(0, "u", "v");
    const std::string p = Path("eq.v2.qzt");
    SaveAs(p);
    Open(p);
    ASSERT_EQ(form.windowTitle().toStdString(), "eq.v2");
    // A file just saved from a fresh Load holds no solution curve, so the click at 632 gives the
    // only one, and 645 can tell whether the overwrite wrote it.
    ASSERT_EQ(CurrentOde->SolutionCurves.Last, -1);
    Click(375, 125);
    const std::int32_t curves = CurrentOde->SolutionCurves.Last;
    ASSERT_GE(curves, 0);

    // Runs the real dialog: Return in its name field, then Yes to the overwrite question, whose
    // text should name the file.
    const std::string question = SaveAsByReturnInTheRealDialog();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().FileName, "eq.v2.qzt");
    EXPECT_NE(question.find("eq.v2.qzt"), std::string::npos) << question;
    EXPECT_EQ(form.FileName, p);
    EXPECT_TRUE(form.Saved);
    // No file named without the ending may appear beside the opened one.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("eq.v2"))));
    // The file holds the new curve.
    Open(p);
    // The reopened file holds the curve the click added, so the save really wrote over the opened
    // file.
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, curves);
}

// After the folder of the equation's file was removed, the real save dialog opens in the
// nearest folder that exists, and Return saves there, not in the working folder.
TEST_F(Files, ReturnInSaveAsAfterTheFilesFolderWasRemovedSavesWhereTheDialogShows) {
    // The equation is saved into a subfolder, which is then removed; the click at 656 makes it
    // unsaved so Save as has something to write.
    Load(0, "u", "v");
    const QString gone = dir.path() + "/gone";
    ASSERT_TRUE(QDir().mkpath(gone));
    SaveAs((gone + "/eq.qzt").toStdString());
    ASSERT_TRUE(QDir(gone).removeRecursively());
    Click(375, 125);

    // The working folder is moved into a fresh empty folder, so a save that fell back to it would
    // leave a file there; it is put back right after the dialog.
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const std::string question = SaveAsByReturnInTheRealDialog();
    QDir::setCurrent(before);

    // The working folder stays empty, Hidden included, so nothing was written there.
    EXPECT_TRUE(QDir(working.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // No overwrite question was asked, since no eq.qzt existed yet in the folder the dialog fell
    // back to.
    EXPECT_EQ(question, "");
    // The nearest folder that still exists is the test's temporary folder, the parent of the
    // removed one.
    EXPECT_EQ(form.FileName, Path("eq.qzt"));
    EXPECT_TRUE(form.Saved);
    EXPECT_TRUE(boxes.empty());
    TEquationFile saved;
    // ParseEquationFile returns 0 for a file it reads whole; every test here counts on that.
    EXPECT_EQ(ParseEquationFile(ReadFileBytes(Path("eq.qzt")), saved), 0);
}

// PrepareFileDialog takes a request to a QFileDialog: Save gives AcceptSave with the overwrite
// confirmation left on, and an open gives AcceptOpen for an existing file only, with no default
// suffix.
TEST_F(Files, TheRealFileDialogsAreSetUpAsAsked) {
    TFileDialogRequest r;
    r.Save = true;
    r.Title = "Save File";
    r.NameFilters = resstrings::NameFilters(resstrings::evelmorafilter);
    r.FileName = "Velmora";
    r.Directory = dir.path().toStdString();
    r.DefaultSuffix = "qzt";
    QFileDialog save;
    PrepareFileDialog(save, r);
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.windowTitle(), "Save File");
    EXPECT_EQ(save.defaultSuffix(), "qzt");
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save.nameFilters(), r.NameFilters);
    EXPECT_EQ(save.directory().absolutePath(), dir.path());

    TFileDialogRequest o;
    o.Title = resstrings::eopenfile;
    o.NameFilters = r.NameFilters;
    QFileDialog open;
    PrepareFileDialog(open, o);
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open.windowTitle().toStdString(), "Abrir archivo");
    EXPECT_EQ(open.defaultSuffix(), "");
}

TEST_F(Files, AFileThatCannotBeReadLeavesEverythingAsItWas) {
    Load(0, "u + v", "u v");
    // Click, save, click: the file then has one curve while the equation in memory has two and is
    // unsaved, so any open that changed state would show in the checks below.
    Click(375, 125);
    SaveAs(Path("good.qzt"));
    Click(125, 125);
    ASSERT_FALSE(form.Saved);
    ASSERT_EQ(form.windowTitle().toStdString(), "good.qzt");

    // The bytes of a good file, whose first half makes the truncated case.
    QFile good(QString::fromStdString(Path("good.qzt")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    const std::vector<std::uint8_t> whole(bytes.begin(), bytes.end());

    // A kind-6 file built through EncodeEquationFile with every text sound, except that one slider
    // value is out of range.
    TEquationFile kind6;
    kind6.Kind = 6;
    kind6.Texts = {"6", "w u", "-2", "2", "-2", "2", "1", "2", "2", UnusedFormulaText};
    kind6.HasSurfaceSettings = true;
    kind6.Kind6.Settings.Sliders[0] = 200; // beyond what a slider holds

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> box; // the message box; none: a message in the status bar
    };
    // Each case states the message box it expects; std::nullopt means no box and a message in the
    // status bar instead. Both long-text cases rely on SumOf(x, n) yielding n characters, as the
    // full-box tests use it.
    const std::vector<Case> cases = {
        {"signature", RawFile("QelVoxx", 3, "0"), resstrings::ebadfiletype},
        {"version", RawFile("QelVoxi", 4, "0"), resstrings::eversiontoonew},
        {"old version", RawFile("QelVoxi", 1, "0"), resstrings::eunknownsurfacetype},
        {"kind 9", RawFile("QelVoxi", 3, "9"), resstrings::eunknownsurfacetype},
        {"kind 6 with a slider out of range", EncodeEquationFile(kind6), resstrings::eerroronreadingfile},
        {"kind not a number", RawFile("QelVoxi", 3, "x"), std::nullopt},
        {"formula over the bound", RawFile("QelVoxi", 3, "0", std::string(MaxFormulaLength + 1, 'u')),
         "Error al leer el fichero\nUna fórmula no puede pasar de 10000 caracteres"},
        {"number field longer than its box",
         RawFile("QelVoxi", 3, "0", "u", SumOf("1", MaxFieldLength + 1).toStdString()),
         "Error al leer el fichero\nUn campo numérico no puede pasar de 32767 caracteres"},
        {"truncated", std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2),
         resstrings::eerroronreadingfile},
        {"empty", {}, resstrings::ebadfiletype},
    };
    // The same TOde object, its curves, kind, file name, caption and first formula must survive
    // every bad file.
    const TOde* before = CurrentOde.get();
    const cv2DArray solutions = CurrentOde->SolutionCurves;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // The status text is cleared so a case reported in the status bar is known to have set it.
        form.Inform("", false);
        const std::string p = Path("bad.qzt");
        ASSERT_TRUE(WriteFileBytes(p, c.bytes));
        // The equation is unsaved, so the save question may come before the file dialog; No lets
        // the open go on to the bad file.
        answers = {No};
        Open(p);
        // A message box case must show exactly one box, with the expected text.
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], *c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_NE(form.StatusText, "");
        }
        EXPECT_EQ(CurrentOde.get(), before);
        EXPECT_TRUE(SameList(CurrentOde->SolutionCurves, solutions));
        EXPECT_EQ(form.OdeKind, 0);
        EXPECT_TRUE(form.OdeLoaded);
        EXPECT_FALSE(form.Saved);
        EXPECT_EQ(form.FileName, Path("good.qzt"));
        EXPECT_EQ(form.windowTitle().toStdString(), "good.qzt");
        EXPECT_EQ(Text(form.f1Memo), "u + v");
        // InputTexts[1] is the first formula as loaded, kept apart from the box's own text.
        EXPECT_EQ(form.InputTexts[1], "u + v");
    }
    // A file that is not there.
    boxes.clear();
    // No message box for a missing file, only the status bar; the old equation stays loaded and
    // takes clicks.
    answers = {No};
    Open(Path("missing.qzt"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(form.StatusText, "");
    EXPECT_TRUE(form.OdeLoaded);
    EXPECT_EQ(CurrentOde.get(), before);
    // Still the old equation: a click adds to its curves.
    Click(250, 400);
    // The click before this adds to the old equation's curves, so it is still the one loaded.
    EXPECT_GT(CurrentOde->SolutionCurves.Last, solutions.Last);
}

// A number field as long as its box takes opens whole, and is saved whole again.
TEST_F(Files, ANumberFieldAsLongAsItsBoxTakesOpensWhole) {
    // A field of exactly MaxFieldLength characters is accepted whole, while one more is refused in
    // the bad-file test; the save writes it whole back as text 3.
    const QString full = SumOf("1", MaxFieldLength);
    ASSERT_TRUE(WriteFileBytes(Path("long.qzt"), RawFile("QelVoxi", 3, "0", "u", full.toStdString())));
    Open(Path("long.qzt"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
    EXPECT_EQ(form.uMaxEdit->text(), full);
    SaveAs(Path("again.qzt"));
    TEquationFile saved;
    ASSERT_EQ(ParseEquationFile(ReadFileBytes(Path("again.qzt")), saved), 0);
    EXPECT_EQ(saved.Texts[3], full.toStdString());
}

// A file's formula is counted as its box counts it: a formula of as many characters as the
// box takes, one of them a line break "\r\n" or "\r", opens, and the box is then full.
TEST_F(Files, AFormulaWithALineBreakAsLongAsItsBoxTakesOpensAndFillsIt) {
    // Each round writes a formula of MaxFormulaLength characters with the line break taken as one;
    // it must open, fill the box, and then refuse one more character.
    for (const char* lineBreak : {"\r\n", "\r"}) {
        // lineBreak[1] is '\n' for CR LF and the terminating zero for a lone CR.
        SCOPED_TRACE(lineBreak[1] ? "CR LF" : "CR");
        // One "u", the line break, then MaxFormulaLength - 2 more characters, since SumOf(..., Max
        // - 1) loses its first character to mid(1); for example, Max 10 gives 1 + 1 + 8 = 10.
        const std::string formula =
            "u" + std::string(lineBreak) + SumOf("u", MaxFormulaLength - 1).mid(1).toStdString();
        ASSERT_TRUE(WriteFileBytes(Path("breaks.qzt"), RawFile("QelVoxi", 3, "0", formula)));
        answers = {No};
        Open(Path("breaks.qzt"));
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
        // characterCount includes the document's final paragraph separator, hence the minus one.
        EXPECT_EQ(form.f1Memo->document()->characterCount() - 1, MaxFormulaLength);
        form.Inform("", false);
        form.f1Memo->setFocus();
        form.f1Memo->moveCursor(QTextCursor::End);
        const QString before = form.f1Memo->toPlainText();
        // A key typed at the end of a full box leaves the text as it was and puts FormulaTooLong
        // in the status bar.
        QTest::keyClick(form.f1Memo, Qt::Key_U);
        EXPECT_EQ(form.f1Memo->toPlainText(), before);
        EXPECT_EQ(form.StatusText, FormulaTooLong());
    }
}

// A full box stays full whatever an input method commits, so the formula Enter accepts is
// saved in a file that opens again. A box given more than it takes past its own guards
// is refused at Enter, so that a save writes the equation loaded before.
TEST_F(Files, WhatAFullBoxAcceptsIsSavedInAFileThatOpens) {
    // A box filled to MaxFormulaLength; an input-method commit of "+u" at its end must not grow
    // it, so the formula Enter loads is the one the box holds and the file reopens with exactly
    // that text.
    const QString full = SumOf("u", MaxFormulaLength);
    Load(0, full.toUtf8().constData(), "u");
    form.f1Memo->setFocus();
    form.f1Memo->moveCursor(QTextCursor::End);
    CommitInput(form.f1Memo, "+u");
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
    SaveAs(Path("full.qzt"));
    ASSERT_TRUE(form.Saved);
    answers = {No};
    Open(Path("full.qzt"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form.OdeLoaded) << form.StatusText;
    EXPECT_EQ(form.f1Memo->toPlainText(), full);

    // For each formula box, a text one character over the limit, set past the box's typing guards,
    // must be refused at Enter; the following Save as then writes the texts loaded before, checked
    // at texts 1 and 9.
    for (QPlainTextEdit* box : {form.f1Memo, form.f2Memo}) {
        SCOPED_TRACE(box->objectName().toStdString());
        const std::array<std::string, 10> loaded = form.InputTexts;
        box->setPlainText(SumOf("u", MaxFormulaLength + 1));
        form.OnEnterButton();
        EXPECT_EQ(form.StatusText, FormulaTooLong());
        SaveAs(Path("over.qzt"));
        TEquationFile saved;
        ASSERT_EQ(ParseEquationFile(ReadFileBytes(Path("over.qzt")), saved), 0);
        EXPECT_EQ(saved.Texts[1], loaded[1]);
        EXPECT_EQ(saved.Texts[9], loaded[9]);
        // Blanks around a formula are no part of it.
        box->setPlainText("  " + full + "\n");
        // Surrounding blanks and a trailing line break do not count toward the limit, so a full
        // formula padded with them is accepted.
        form.OnEnterButton();
        EXPECT_TRUE(form.OdeLoaded) << form.StatusText;
    }
}

// A name that stands for no regular file (a named pipe, a folder) is refused at once:
// the reason in the status bar, the loaded equation as it was.
TEST_F(Files, ANameThatIsNoRegularFileIsRefusedAtOnce) {
    Load(0, "u + v", "u v");
    Click(375, 125);
    ASSERT_FALSE(form.Saved);
    // Opening a named pipe for reading blocks until a writer appears, so the opens run in a child
    // process with an alarm.
    ASSERT_EQ(mkfifo(Path("pipe.qzt").c_str(), 0644), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.qzt"));
    const TOde* before = CurrentOde.get();
    const int curves = CurrentOde->SolutionCurves.Last;
    for (const char* name : {"pipe.qzt", "folder.qzt"}) {
        SCOPED_TRACE(name);
        // The child folds everything it checks into one string, the value RunInChild gives back;
        // an empty result means the child never returned.
        const auto outcome = RunInChild([&] {
            alarm(10); // an open that blocks ends the child, not the test run
            // The save question may come first, since the equation is unsaved; No lets the open go
            // on.
            answers = {No};
            form.Inform("", false);
            Open(Path(name));
            Click(250, 400); // still the old equation: the click adds a curve
            // The expected string at 880 holds the status message, then whether the equation is
            // still loaded, still the same object, took a new curve, and how many boxes appeared.
            return form.StatusText + " | loaded " + (form.OdeLoaded ? "yes" : "no") + ", same object " +
                   (CurrentOde.get() == before ? "yes" : "no") + ", new curve " +
                   (CurrentOde->SolutionCurves.Last > curves ? "yes" : "no") + ", boxes " +
                   std::to_string(boxes.size());
        });
        ASSERT_TRUE(outcome.has_value()) << "opening did not return";
        EXPECT_EQ(*outcome,
                  "Cannot open file \"" + Path(name) +
                      "\": not a regular file | loaded yes, same object yes, new curve yes, boxes 0");
    }
}

// Texts that pass file reading but fail at Enter ("u +" is incomplete) appear in the boxes while
// nothing is loaded: Save as is disabled and the caption returns to the default name. Fixing the
// formula and pressing Enter loads it.
TEST_F(Files, AFileWhoseTextsAreRejectedIsShownButNotLoaded) {
    TEquationFile bad;
    bad.Kind = 0;
    bad.Texts = {"0", "u +", "-2", "2", "-2", "2", "5", "2", "2", "v"};
    ASSERT_TRUE(WriteFileBytes(Path("badtext.qzt"), EncodeEquationFile(bad)));
    Open(Path("badtext.qzt"));
    EXPECT_FALSE(form.OdeLoaded);
    EXPECT_EQ(form.StatusText, resstrings::eerroronreadingfile);
    EXPECT_EQ(Text(form.f1Memo), "u +");
    EXPECT_FALSE(form.SaveAs1->isEnabled());
    EXPECT_EQ(form.windowTitle().toStdString(), "Velmora");
    // Fixed in the panel, Enter loads it.
    form.f1Memo->setPlainText("u + 1");
    form.OnEnterButton();
    EXPECT_TRUE(form.OdeLoaded);
}

TEST_F(Files, OpenCancelledLeavesTheOldEquationUnloaded) {
    Load(0, "u", "v");
    Click(375, 125);
    form.Saved = true;
    // Saved was set by hand, so no question is asked, and the empty `chosen` cancels the dialog;
    // the old equation then stays unloaded.
    form.Open1->trigger(); // no question: nothing unsaved; the dialog is cancelled
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(form.OdeLoaded);
    // With nothing loaded the panel paints blank, and a click adds no curve.
    form.PaintCurves();
    EXPECT_EQ(NonWhite(), 0);
    const std::int32_t last = CurrentOde->SolutionCurves.Last;
    Click(125, 125);
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, last);
}

// The save question before an equation with unsaved changes is discarded.
TEST_F(Files, SaveQuestionAnswersForEveryWayOfDiscarding) {
    // Every way of discarding an equation (change of kind, Open, Quit, closing the window) is
    // paired with every answer. goesOn says whether the discarding goes ahead: Yes that writes, or
    // No.
    enum Trigger { Kind, OpenFile, Quit, Close };
    enum Answer { YesWritten, YesFailed, YesNoName, AnswerNo, AnswerCancel };
    struct Case {
        Answer answer;
        bool goesOn;
    };
    const std::vector<Case> cases = {
        {YesWritten, true}, {YesFailed, false}, {YesNoName, false}, {AnswerNo, true}, {AnswerCancel, false},
    };
    for (Trigger t : {Kind, OpenFile, Quit, Close}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "trigger " << t << ", answer " << c.answer);
            // A fresh form for each case, given the fixture's callbacks so its questions and
            // requests land in the fixture's recorders.
            TMainForm f;
            f.FileUi = form.FileUi;
            // The form is shown so that close() has a visible window to hide, checked at 995.
            f.show();
            // Enter with the form's starting texts loads an unsaved equation, so the question must
            // come.
            f.OnEnterButton();
            ASSERT_TRUE(f.OdeLoaded);
            ASSERT_FALSE(f.Saved);
            requests.clear();
            boxes.clear();
            questions = 0;
            terminations = 0;
            // Every Yes case queues 6; the three Yes cases differ only in the file name set below.
            answers = {c.answer == AnswerNo ? No : c.answer == AnswerCancel ? Cancel : Yes};
            // YesWritten writes into the temporary folder; YesFailed points into a folder that
            // does not exist, so the write fails with a box. YesNoName keeps no name, so Yes opens
            // the name dialog, which the empty `chosen` cancels.
            if (c.answer == YesWritten) f.FileName = Path("asked.qzt");
            if (c.answer == YesFailed) f.FileName = Path("no such folder/asked.qzt");
            // Without a name Yes asks for one; cancelling that saves nothing.

            const TOde* ode = CurrentOde.get();
            // close() reports whether the window accepted closing.
            bool closed = false;
            switch (t) {
            case Kind:
                f.ChangeODEType(f.Ham);
                break;
            case OpenFile:
                f.Open1->trigger();
                break;
            case Quit:
                f.Quit1->trigger();
                break;
            case Close:
                closed = f.close();
                break;
            }
            // Exactly one question in every case, the answer included.
            EXPECT_EQ(questions, 1);
            // A change of kind that goes on starts a new, saved equation.
            EXPECT_EQ(f.Saved, c.answer == YesWritten || (t == Kind && c.goesOn));
            // A failed write shows exactly one box, the writing error.
            if (c.answer == YesFailed) {
                EXPECT_EQ(boxes, std::vector<std::string>{resstrings::eerroronwritingfile});
            }
            if (c.answer == YesNoName) {
                ASSERT_FALSE(requests.empty());
                EXPECT_TRUE(requests[0].Save);
            }
            switch (t) {
            case Kind:
                // Kind 4 is the Ham kind; when the discarding does not go ahead, the form keeps
                // kind 0, its equation object and its loaded state.
                EXPECT_EQ(f.OdeKind, c.goesOn ? 4 : 0);
                EXPECT_EQ(f.OdeLoaded, !c.goesOn);
                EXPECT_EQ(CurrentOde.get() == ode, !c.goesOn);
                EXPECT_EQ(f.EFO->isChecked(), !c.goesOn);
                if (!c.goesOn) {
                    EXPECT_TRUE(f.SaveAs1->isEnabled());
                }
                break;
            case OpenFile: {
                // Going on shows the open dialog (cancelled here).
                const bool opened = !requests.empty() && !requests.back().Save;
                // The open dialog comes only when the discarding goes ahead; it is cancelled,
                // leaving nothing loaded.
                EXPECT_EQ(opened, c.goesOn);
                EXPECT_EQ(f.OdeLoaded, !c.goesOn);
                break;
            }
            case Quit:
                EXPECT_EQ(terminations, c.goesOn ? 1 : 0);
                break;
            case Close:
                EXPECT_EQ(closed, c.goesOn);
                // A close that goes ahead hides the window; one that does not leaves it shown.
                EXPECT_EQ(f.isVisible(), !c.goesOn);
                break;
            }
            // The file is removed so the next YesWritten case writes it afresh.
            QFile::remove(QString::fromStdString(Path("asked.qzt")));
        }
    }
}

TEST_F(Files, NoQuestionWhenNothingIsUnsavedOrNothingLoaded) {
    // Nothing loaded yet: quitting goes at once.
    form.Quit1->trigger();
    // With nothing loaded, Quit terminates without a question.
    EXPECT_EQ(terminations, 1);
    Load(0, "u", "v");
    // Choosing the kind already selected changes nothing and asks nothing.
    form.ChangeODEType(form.EFO); // the kind already chosen: no change, no question
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(form.OdeLoaded);
    // With nothing unsaved, quitting and changing kind ask no question.
    form.Saved = true;
    form.Quit1->trigger();
    EXPECT_EQ(terminations, 2);
    form.ChangeODEType(form.ESO);
    EXPECT_EQ(form.OdeKind, 1);
    EXPECT_EQ(questions, 0);
    // Busy: quitting and the question do nothing.
    Load(1, "u", "v");
    {
        // While the scope lives the form counts as busy: Quit does nothing, CloseCurrentODE
        // refuses, and the close query leaves canClose true without asking.
        WatchScope bracket(form);
        form.Quit1->trigger();
        EXPECT_FALSE(form.CloseCurrentODE());
        bool canClose = true;
        form.OnCloseQueryClick(canClose);
        EXPECT_TRUE(canClose);
    }
    EXPECT_EQ(terminations, 2);
    EXPECT_EQ(questions, 0);
}

TEST_F(Files, SavedFlagFollowsWhatChangesTheEquation) {
    // A fresh form counts as saved; an accepted Enter makes it unsaved, a save makes it saved, and
    // a new curve unsaved again.
    EXPECT_TRUE(form.Saved);
    Load(0, "u", "v");
    EXPECT_FALSE(form.Saved); // accepted Enter
    SaveAs(Path("flag.qzt"));
    EXPECT_TRUE(form.Saved);
    Click(375, 125);
    EXPECT_FALSE(form.Saved); // a curve
    form.Save1->trigger();
    EXPECT_TRUE(form.Saved);
    // Save1 is disabled while nothing is unsaved.
    EXPECT_FALSE(form.Save1->isEnabled());

    // Save with nothing unsaved writes nothing.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Path("flag.qzt"))));
    // Save1 is enabled by hand after the file is removed, so the file staying absent shows that a
    // save with nothing unsaved writes nothing.
    form.Save1->setEnabled(true);
    form.Save1->trigger();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("flag.qzt"))));

    // Deleting or dropping from empty lists changes nothing.
    form.OnEnterButton();
    // After this Enter and save, each list command below finds an empty list and leaves Saved as
    // it was, so quitting asks nothing.
    form.Save1->trigger();
    ASSERT_TRUE(form.Saved);
    for (QAction* a : {form.DropLastCurve2DItem, form.DeleteSolCurves, form.DeleteDiscriminant1,
                       form.DeleteAuxCurves, form.DropLastCurve3DItem})
        a->trigger();
    EXPECT_TRUE(form.Saved);
    EXPECT_FALSE(form.Save1->isEnabled());
    form.Quit1->trigger();
    EXPECT_EQ(questions, 0);

    // A failed write.
    Click(375, 125);
    // A folder that does not exist makes the write fail: the equation stays unsaved, one
    // writing-error box appears, and Save1 stays enabled.
    form.FileName = Path("no such folder/flag.qzt");
    form.Save1->trigger();
    EXPECT_FALSE(form.Saved);
    EXPECT_EQ(boxes, std::vector<std::string>{resstrings::eerroronwritingfile});
    EXPECT_TRUE(form.Save1->isEnabled()); // to try again

    // A change of kind (the question answered No).
    answers = {No};
    // No discards the unsaved equation; the new kind starts saved and keeps the old file name, so
    // its next save goes there.
    form.ChangeODEType(form.ESO);
    EXPECT_TRUE(form.Saved);
    // The file name stays across it: a save writes the new kind there.
    EXPECT_EQ(form.FileName, Path("no such folder/flag.qzt"));
}

// Every change to the curves that a save writes, after a "Guardar": the equation is
// unsaved, "Guardar" is offered again, and quitting asks; Yes writes the change.
TEST_F(Files, EveryChangeToTheCurvesAsksBeforeItIsLost) {
    // What the file holds of the curves: solutions, discriminant (kinds 2 and 6), auxiliary
    // and space curves, a curve of fewer than two points counting as none.
    using Counts = std::array<int, 4>;
    // Counts the curves of two or more points, the ones a file keeps; the lambda takes either an
    // in-memory list or a file's list, both indexed through Last and Items.
    const auto held = [](const auto& List) {
        int n = 0;
        for (int i = 0; i <= List.Last; ++i)
            n += List.Items[i].Last >= 1;
        return n;
    };
    // Index 1 holds the discriminant: the planar one for implicit equations, the space one for
    // TOdeNf; index 3 holds the space curves.
    const auto inMemory = [&] {
        Counts c{held(CurrentOde->SolutionCurves), 0, held(CurrentOde->AuxCurves), 0};
        if (auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get())) c[1] = held(implicit->Discriminant);
        if (auto* nf = dynamic_cast<TOdeNf*>(CurrentOde.get())) {
            c[1] = held(nf->Discriminant3D);
            c[3] = held(nf->Curves3D);
        }
        return c;
    };
    // For kind 6 the file's discriminant entry is replaced by its space discriminant, matching
    // inMemory for that kind.
    const auto inFile = [&](const std::string& P) {
        TEquationFile f;
        EXPECT_EQ(ParseEquationFile(ReadFileBytes(P), f), 0);
        Counts c{held(f.SolutionCurves), held(f.Discriminant), held(f.AuxCurves), 0};
        if (f.Kind == 6) {
            c[1] = 0;
            for (const TFileCurve3D& k : f.Kind6.Discriminant3D)
                c[1] += k.Points.size() >= 2;
            for (const TFileCurve3D& k : f.Kind6.Curves3D)
                c[3] += k.Points.size() >= 2;
        }
        return c;
    };
    const auto clickSurface = [this] {
        // A click in the middle of the 364-pixel surface box starts a curve on the surface.
        QTest::mouseClick(form.SurfaceBox, Qt::LeftButton, Qt::NoModifier, {182, 182});
    };
    // Opens the parametric-curve window, draws with its current settings and hides it again; the
    // ASSERT returns only from this lambda.
    const auto drawParametric = [this] {
        form.AddParamCurve->trigger();
        ASSERT_NE(ParametricCurve, nullptr);
        ParametricCurve->DrawButton->click();
        ParametricCurve->hide();
    };
    struct Case {
        const char* what;
        std::int32_t kind;
        const char* f; // the kind's own formula where null
        std::function<void()> change;
        bool onlySpaceCurves = false; // the surface's curves are the only ones
    };
    const std::vector<Case> cases = {
        {"Eliminar Curvas Solucion", 0, "u - v", [&] { form.DeleteSolCurves->trigger(); }},
        {"Eliminar ultima Curva 2D", 0, "u - v", [&] { form.DropLastCurve2DItem->trigger(); }},
        {"Eliminar Curvas Auxiliares", 0, "u - v", [&] { form.DeleteAuxCurves->trigger(); }},
        {"a parametric curve", 0, "u - v", drawParametric},
        {"Eliminar Discriminante", 2, nullptr, [&] { form.DeleteDiscriminant1->trigger(); }},
        {"a curve on the surface", 6, "w - 0.5", clickSurface},
        {"Eliminar ultima Curva 3D", 6, "w - 0.5", [&] { form.DropLastCurve3DItem->trigger(); }},
        {"Eliminar Curvas Solucion of the surface kind", 6, "w - 0.5",
         [&] { form.DeleteSolCurves->trigger(); }},
        {"Eliminar Curvas Solucion of the surface kind, its only curves", 6, "w - 0.5",
         [&] { form.DeleteSolCurves->trigger(); }, true},
        {"Eliminar Discriminante of the surface kind", 6, "u^2 + v^2 - 1 + w^2",
         [&] { form.DeleteDiscriminant1->trigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.kind, c.f, nullptr);
        // Something for every command to take: curves in the panel, an auxiliary one and,
        // for the surface kind, curves on the surface.
        if (!c.onlySpaceCurves) {
            // Two solution curves and a parametric curve give every panel command something to
            // remove; onlySpaceCurves skips them so the surface's curves are the only ones.
            Click(375, 125);
            Click(125, 375);
            drawParametric();
        }
        if (c.kind == 6) clickSurface();
        const std::string path = Path("changes.qzt");
        // The name is set directly so Save1 writes without a dialog.
        form.FileName = path;
        ASSERT_TRUE(form.Save1->isEnabled());
        form.Save1->trigger();
        ASSERT_TRUE(form.Saved);
        ASSERT_FALSE(form.Save1->isEnabled());
        const Counts before = inMemory();
        // Before the change, the file must hold exactly what memory holds.
        ASSERT_EQ(inFile(path), before);

        c.change();
        const Counts after = inMemory();
        // A command that removed nothing would make the checks that follow prove nothing.
        ASSERT_NE(after, before) << "the command changed nothing";
        EXPECT_FALSE(form.Saved);
        EXPECT_TRUE(form.Save1->isEnabled());

        // Quitting with Yes must write the changed counts.
        QuitAnsweringYes();
        EXPECT_EQ(inFile(path), after);
        EXPECT_TRUE(boxes.empty());
    }
}

// After a pan or a rescale with the mouse, however it ends, "Guardar" is offered again and
// writes the limits the edits show.
TEST_F(Files, ASaveWritesTheDomainTheEditsShowAfterAPanOrARescale) {
    enum End { KeyReleased, PointerLeft };
    struct Case {
        const char* what;
        std::int32_t kind;
        const char* f;
        const char* g;
        Qt::KeyboardModifier key;
        End end;
    };
    const std::vector<Case> cases = {
        {"pan, first order", 0, "v", "-u", Qt::ControlModifier, KeyReleased},
        {"rescale, first order", 0, "v", "-u", Qt::ShiftModifier, PointerLeft},
        {"pan, second order", 1, "-u", "-v", Qt::ControlModifier, PointerLeft},
        {"rescale, second order", 1, "-u", "-v", Qt::ShiftModifier, KeyReleased},
        {"pan, implicit", 2, "u'", "v'", Qt::ControlModifier, PointerLeft},
    };
    // Mouse moves with Control held pan and with Shift rescale; the change ends when the key is
    // released or the pointer leaves the panel.
    const auto move = [this](QPoint At, Qt::KeyboardModifiers Keys) {
        SendMouse(form.Curves, QEvent::MouseMove, At, Qt::NoButton, Qt::NoButton, Keys);
    };
    // Texts 2 to 5 are the four domain limits, the same ones the u and v edits show.
    const auto limits = [](const std::array<std::string, 10>& Texts) {
        return std::array<std::string, 4>{Texts[2], Texts[3], Texts[4], Texts[5]};
    };
    const auto saved = [](const std::string& P) {
        TEquationFile f;
        EXPECT_EQ(ParseEquationFile(ReadFileBytes(P), f), 0);
        return f.Texts;
    };
    const std::string path = Path("domain.qzt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.kind, c.f, c.g);
        form.FileName = path;
        form.Save1->trigger();
        ASSERT_TRUE(form.Saved);
        ASSERT_FALSE(form.Save1->isEnabled());
        const std::array<std::string, 4> before = limits(saved(path));

        // Two moves 28 and 47 pixels apart give a change large enough to alter all the limits
        // shown.
        move({200, 200}, c.key);
        move({228, 247}, c.key);
        if (c.end == KeyReleased) {
            QTest::keyRelease(&form, c.key == Qt::ControlModifier ? Qt::Key_Control : Qt::Key_Shift);
        } else {
            // The panel is sent a Leave event, the second way the change can end.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(form.Curves, &leave);
        }
        // ChangingFrame is false once the change has ended, by either route.
        ASSERT_FALSE(form.ChangingFrame);
        const std::array<std::string, 4> shown = {Text(form.uMinEdit), Text(form.uMaxEdit),
                                                  Text(form.vMinEdit), Text(form.vMaxEdit)};
        // The edits show new limits and the equation is unsaved; the save then writes exactly
        // these texts.
        ASSERT_NE(shown, before);
        EXPECT_FALSE(form.Saved);
        EXPECT_TRUE(form.Save1->isEnabled());

        form.Save1->trigger();
        EXPECT_TRUE(form.Saved);
        EXPECT_EQ(limits(saved(path)), shown);
        EXPECT_TRUE(boxes.empty());
    }
}

// On the surface kind the colour window's settings and the camera are saved with the
// equation: each change is unsaved, offers "Guardar", and is written as the window shows it.
TEST_F(Files, OnTheSurfaceKindTheColoursAndTheViewAreSavedAsShown) {
    Load(6, "u^2 + v^2 + w^2 - 2.5", nullptr);
    ASSERT_TRUE(form.SurfaceReady);
    ASSERT_NE(gPicker, nullptr);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a slider",
         [&] {
             // The click lands at 20 or 21, whichever differs from slider 4's current value, so
             // every round changes it.
             const int x = gPicker->Sliders[4].Value == 20 ? 21 : 20;
             QTest::mouseClick(gPicker->PLGreen, Qt::LeftButton, {}, QPoint(x, 3));
         }},
        {"the hue box", [&] { QTest::mouseClick(gPicker->HSBox, Qt::RightButton, {}, QPoint(10, 150)); }},
        {"a meter", [&] { QTest::mouseClick(gPicker->ccBox, Qt::LeftButton, {}, QPoint(60, 6)); }},
        {"a turn of the surface",
         [&] {
             // A right-button press, move and release on the surface view turn the camera.
             QWidget* view = form.SurfaceBox;
             SendMouse(view, QEvent::MouseButtonPress, {100, 180}, Qt::RightButton, Qt::RightButton);
             SendMouse(view, QEvent::MouseMove, {140, 190}, Qt::NoButton, Qt::RightButton);
             SendMouse(view, QEvent::MouseButtonRelease, {140, 190}, Qt::RightButton, Qt::NoButton);
         }},
    };
    // One save before the loop; each round ends saved, which the next round asserts.
    const std::string path = Path("settings.qzt");
    form.FileName = path;
    form.Save1->trigger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(form.Saved);
        ASSERT_FALSE(form.Save1->isEnabled());
        // The file bytes before the change, so a save that wrote the same bytes is caught.
        const std::vector<std::uint8_t> before = ReadFileBytes(path);
        c.change();
        EXPECT_FALSE(form.Saved);
        EXPECT_TRUE(form.Save1->isEnabled());

        form.Save1->trigger();
        EXPECT_TRUE(form.Saved);
        EXPECT_TRUE(ReadFileBytes(path) != before) << "the save wrote nothing new";
        TEquationFile f;
        ASSERT_EQ(ParseEquationFile(ReadFileBytes(path), f), 0);
        ASSERT_TRUE(f.HasSurfaceSettings);
        const TSurfaceSettings& s = f.Kind6.Settings;
        // Every setting in the file must equal what the colour window and the camera hold after
        // the change.
        for (std::size_t j = 0; j < s.Sliders.size(); ++j)
            EXPECT_EQ(s.Sliders[j], gPicker->Sliders[j].Value) << j;
        EXPECT_EQ(s.CurvesHSPoint, gPicker->CurvesHSPoint);
        EXPECT_EQ(s.BackHSPoint, gPicker->BackHSPoint);
        EXPECT_EQ(s.CurvesMeterX, gPicker->CurvesMeterX);
        EXPECT_EQ(s.BackMeterX, gPicker->BackMeterX);
        EXPECT_EQ(s.U, Surface->U);
        EXPECT_EQ(s.V, Surface->V);
        EXPECT_EQ(s.W, Surface->W);
        EXPECT_EQ(s.Eye, Surface->Eye);
        EXPECT_EQ(s.Light, Surface->Light);
        EXPECT_EQ(s.Zoom, Surface->Zoom);
    }
    EXPECT_TRUE(boxes.empty());
}

// A refused Enter shows why and changes nothing: the edits keep what was typed, and the
// equation loaded before keeps its texts and its curves, unsaved as it was, and takes
// clicks; quitting asks, and Yes writes that equation with every curve shown.
TEST_F(Files, ARefusedEnterKeepsTheLoadedEquationAndItsUnsavedCurves) {
    struct Case {
        const char* what;
        std::int32_t kind;
        const char* f;
        const char* g;
    };
    // For kinds 0 and 1, an Enter that fails must leave the loaded equation, its unsaved curves
    // and its texts untouched.
    for (const Case& c : {Case{"first order", 0, "v", "-u"}, Case{"second order", 1, "-u", "-v"}}) {
        SCOPED_TRACE(c.what);
        Load(c.kind, c.f, c.g);
        // The n-th curve, started as the kind starts one: a click, or a drag that gives
        // the velocity.
        const auto curve = [&](int n) {
            // Curve n starts 90 pixels further right and 70 higher than curve n - 1, so the curves
            // do not overlap; kind 0 starts one with a click, kind 1 with a drag of 40 by 15 that
            // gives the starting velocity.
            const QPoint at(120 + 90 * n, 380 - 70 * n), to = at + QPoint(40, 15);
            if (c.kind == 0) {
                Click(at.x(), at.y());
                return;
            }
            QTest::mousePress(form.Curves, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseMove(form.Curves, to);
            QTest::mouseRelease(form.Curves, Qt::LeftButton, Qt::NoModifier, to);
        };
        // Curve 0 is saved; curve 1 makes the equation unsaved again.
        curve(0);
        const std::string path = Path("refused.qzt");
        form.FileName = path;
        form.Save1->trigger();
        ASSERT_FALSE(form.Save1->isEnabled());
        curve(1);
        EXPECT_FALSE(form.Saved);
        EXPECT_TRUE(form.Save1->isEnabled());
        const cv2DArray shown = CurrentOde->SolutionCurves;
        const std::array<std::string, 10> texts = form.InputTexts;
        // The ink count before the refused Enter; an equal count after shows nothing was cleared
        // or redrawn differently.
        const int ink = NonWhite();

        // An unclosed parenthesis is refused with echeckparentheses; the box keeps what was typed,
        // the button keeps its text, and InputTexts keep the loaded formulas.
        form.f1Memo->setPlainText("u+(");
        QTest::mouseClick(form.EnterButton, Qt::LeftButton);
        EXPECT_EQ(form.StatusText, echeckparentheses);
        EXPECT_EQ(Text(form.f1Memo), "u+(");
        EXPECT_EQ(Text(form.EnterButton), resstrings::eenter);
        EXPECT_TRUE(form.OdeLoaded);
        EXPECT_FALSE(form.Saved);
        EXPECT_TRUE(form.Save1->isEnabled());
        EXPECT_EQ(form.InputTexts, texts);
        EXPECT_TRUE(SameList(CurrentOde->SolutionCurves, shown));
        EXPECT_EQ(NonWhite(), ink);
        // Clicks go on tracing the loaded equation.
        curve(2);
        // A click after the refused Enter still traces the loaded equation.
        EXPECT_GT(CurrentOde->SolutionCurves.Last, shown.Last);
        const cv2DArray all = CurrentOde->SolutionCurves;

        // Yes writes the formulas that were loaded, not the refused one, with all three curves.
        QuitAnsweringYes();
        TEquationFile f;
        ASSERT_EQ(ParseEquationFile(ReadFileBytes(path), f), 0);
        EXPECT_EQ(f.Texts[1], c.f);
        EXPECT_EQ(f.Texts[9], c.g);
        EXPECT_TRUE(SameList(f.SolutionCurves, all));
        EXPECT_TRUE(boxes.empty());
    }
}

// A file of the arc-length second-order kind, opened from a kind without a bound, shows
// its bound in the bound's edit and is loaded with it.
TEST_F(Files, AnOpenedFileShowsItsBoundInItsEdit) {
    TEquationFile f;
    f.Kind = 7;
    // Text 6 is the bound; kind 7 uses it, so opening this file from kind 0 must enable the
    // bound's edit and load 7.5 into MaxCorner[2].
    f.Texts = {"7", "x - u", "-2", "2", "-2", "2", "7.5", "2", "2", UnusedFormulaText};
    ASSERT_TRUE(WriteFileBytes(Path("bound.qzt"), EncodeEquationFile(f)));
    ASSERT_EQ(form.OdeKind, 0);
    Open(Path("bound.qzt"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
    EXPECT_EQ(Text(form.wMaxEdit), "7.5");
    EXPECT_TRUE(form.wMaxEdit->isEnabled());
    EXPECT_EQ(form.MaxCorner[2], 7.5);
}

// On the surface kind, dropping from a list that holds no curve leaves the equation saved.
TEST_F(Files, OnTheSurfaceKindDroppingASpaceCurveThatIsNotThereLeavesItSaved) {
    Load(6, "w - 0.5", nullptr);
    Click(375, 125);
    auto* ode = dynamic_cast<TOdeNf*>(CurrentOde.get());
    ASSERT_NE(ode, nullptr);
    ASSERT_GE(ode->SolutionCurves.Last, 0);
    // No space curve exists, so the drop below has nothing to remove and the equation stays saved.
    ASSERT_EQ(ode->Curves3D.Last, -1);
    form.FileName = Path("nothing.qzt");
    form.Save1->trigger();
    ASSERT_TRUE(form.Saved);
    form.DropLastCurve3DItem->trigger();
    EXPECT_TRUE(form.Saved);
    EXPECT_FALSE(form.Save1->isEnabled());
}

TEST_F(Files, SaveWithoutAFileNameIsSaveAs) {
    Load(0, "u", "v");
    // Without a file name Save asks for one through the save dialog, and then saves under the
    // returned name.
    chosen = Path("named.qzt");
    form.Save1->trigger();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].Save);
    EXPECT_TRUE(form.Saved);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("named.qzt"))));
    EXPECT_EQ(form.windowTitle().toStdString(), "named.qzt");
}

TEST_F(Files, FileCommandsDoNothingWhileComputing) {
    Load(0, "u", "v");
    form.FileName = Path("busy.qzt");
    // While the scope lives the form counts as busy: open, save and Save as ask nothing, write
    // nothing, and leave the equation unsaved.
    WatchScope bracket(form);
    form.Open1->trigger();
    form.Save1->trigger();
    form.SaveAs1->trigger();
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("busy.qzt"))));
    EXPECT_FALSE(form.Saved);
}

TEST(SaveQuestion, LayoutTextsAndAnswers) {
    TYesNotCancel d;
    // The question dialog's size, position, flags, texts, fonts and button geometry are fixed; it
    // has no parent and stays on top.
    EXPECT_EQ(d.size(), QSize(339, 125));
    EXPECT_EQ(d.pos(), QPoint(538, 418));
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d.parent(), nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), "Confirmar");
    EXPECT_EQ(Text(d.MessageLabel), "¿Desea guardar esta EDO?");
    EXPECT_EQ(d.MessageLabel->pos(), QPoint(28, 20));
    EXPECT_TRUE(d.MessageLabel->font().bold());
    EXPECT_EQ(d.MessageLabel->font().pixelSize(), 13);
    EXPECT_EQ(Text(d.YesButton), "Sí");
    EXPECT_EQ(Text(d.NoButton), "No");
    EXPECT_EQ(Text(d.CancelButton), "Cancelar");
    EXPECT_EQ(d.YesButton->geometry(), QRect(28, 60, 75, 25));
    EXPECT_EQ(d.NoButton->geometry(), QRect(132, 60, 75, 25));
    EXPECT_EQ(d.CancelButton->geometry(), QRect(232, 60, 75, 25));
    EXPECT_TRUE(d.YesButton->isDefault());

    // Each question is its own modal window; the answer is its modal result.
    struct Case {
        const char* button; // null: closed by its frame
        int result;
    };
    // Each answer maps to its modal result: the three buttons give 6, 7 and 2, and closing the
    // window also gives 2.
    for (const Case& c :
         std::vector<Case>{{"YesButton", 6}, {"NoButton", 7}, {"CancelButton", 2}, {nullptr, 2}}) {
        SCOPED_TRACE(c.button ? c.button : "closed");
        // The single shot fires once AskYesNotCancel's dialog is running, finds it as the active
        // modal widget and answers it by button object name or by closing it.
        QTimer::singleShot(0, [&] {
            auto* q = qobject_cast<TYesNotCancel*>(QApplication::activeModalWidget());
            ASSERT_NE(q, nullptr);
            if (c.button)
                q->findChild<QPushButton*>(c.button)->click();
            else
                q->close();
        });
        EXPECT_EQ(AskYesNotCancel(), c.result);
    }
    // Enter takes the default answer.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    // Return presses the default button, Yes, giving 6.
    EXPECT_EQ(AskYesNotCancel(), 6);
}

TEST_F(Files, CurveCommandsOfTheEditMenu) {
    // Kind 2 is used so the discriminant command has a discriminant to delete.
    Load(2, nullptr, nullptr);
    auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get());
    ASSERT_NE(implicit, nullptr);
    ASSERT_GE(implicit->Discriminant.Last, 0);
    Click(375, 125);
    const std::int32_t afterOne = CurrentOde->SolutionCurves.Last;
    Click(375, 375);
    const std::int32_t afterTwo = CurrentOde->SolutionCurves.Last;
    ASSERT_GT(afterTwo, afterOne);
    CurrentOde->AddAuxCurvePoint(std::array<double, 2>{-1, -1}, true);
    CurrentOde->AddAuxCurvePoint(std::array<double, 2>{1, -1}, false);
    // Saved is set by hand so the deletions below can be seen to unsave it.
    form.Saved = true;

    // Ctrl+2 drops one pass at a time.
    form.DropLastCurve2DItem->trigger();
    // One drop lowers SolutionCurves.Last by exactly one, and the action is bound to Ctrl+2.
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, afterTwo - 1);
    EXPECT_EQ(form.DropLastCurve2DItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
    // Not while a computation runs.
    {
        // While busy, neither the drop nor the delete changes the list.
        WatchScope bracket(form);
        form.DropLastCurve2DItem->trigger();
        form.DeleteSolCurves->trigger();
        EXPECT_EQ(CurrentOde->SolutionCurves.Last, afterTwo - 1);
    }

    // Each deletion must lower the panel's ink: first solutions, then the discriminant, then the
    // auxiliary curve, after which the panel is blank.
    const int withAll = NonWhite();
    form.DeleteSolCurves->trigger();
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, -1);
    // Deleting solutions leaves the discriminant and the auxiliary curve as they were.
    EXPECT_FALSE(NoCurves(implicit->Discriminant));
    EXPECT_EQ(CurrentOde->AuxCurves.Last, 0);
    const int withoutSolutions = NonWhite();
    EXPECT_LT(withoutSolutions, withAll);

    form.DeleteDiscriminant1->trigger();
    EXPECT_TRUE(NoCurves(implicit->Discriminant));
    EXPECT_EQ(CurrentOde->AuxCurves.Last, 0);
    const int auxOnly = NonWhite();
    EXPECT_LT(auxOnly, withoutSolutions);
    EXPECT_GT(auxOnly, 0);

    form.DeleteAuxCurves->trigger();
    EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
    EXPECT_EQ(NonWhite(), 0);
    EXPECT_FALSE(form.Saved);
    // A drop on an empty list changes nothing.
    form.Saved = true;
    // Dropping from an empty list changes nothing and leaves the equation saved; the discriminant
    // and auxiliary commands stay enabled with empty lists.
    form.DropLastCurve2DItem->trigger();
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, -1);
    EXPECT_TRUE(form.Saved);
    EXPECT_TRUE(form.DeleteDiscriminant1->isEnabled());
    EXPECT_TRUE(form.DeleteAuxCurves->isEnabled());
}

TEST_F(Files, ALongPathIsSavedUnderTheWholeNameChosen) {
    Load(0, "u", "v");
    // Five folder names of 60 characters push the full path past 255 bytes, asserted at 1517.
    const QString folder = dir.path() + "/" + QString(60, 'a') + "/" + QString(60, 'b') + "/" +
                           QString(60, 'c') + "/" + QString(60, 'd') + "/" + QString(60, 'e');
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string p = (folder + "/long.qzt").toStdString();
    ASSERT_GT(p.size(), 255u);
    SaveAs(p);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form.Saved);
    EXPECT_EQ(form.FileName, p);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(p)));
    // The caption is only the last part of the path, whatever the path's length.
    EXPECT_EQ(form.windowTitle().toStdString(), "long.qzt");
}

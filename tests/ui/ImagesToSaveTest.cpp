#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "InputTyping.h"
#include "ModalAnswerer.h"
#include "core/ChildProcess.h"
#include "core/FileBytes.h"
#include "core/TestDisks.h"
#include "equations/FOde.h"
#include "equations/FSurface.h"
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/FunctionParserBytes_64_Linux.h"
#include "platform/TPageBitmap.h"
#include "windows/FGPicker.h"
#include "windows/FImagesToSave.h"
#include "windows/FMainForm.h"
#include "windows/core/ColourTables.h"
#include "windows/core/resstrings.h"

namespace {

using FGPicker::SwapRedBlue;

constexpr TColor32 White = 0xFFFFFFFFu;
constexpr TColor32 FrameGrey = 0xFF646464u;

// A saved page read back with its words in page order (0xAABBGGRR).
QImage LoadPage(const std::string& path) {
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA8888);
}
TColor32 Word(const QImage& page, int x, int y) {
    return reinterpret_cast<const TColor32*>(page.constScanLine(y))[x];
}
bool Dark(TColor32 w) {
    return (w & 0xFF) < 128 && ((w >> 8) & 0xFF) < 128 && ((w >> 16) & 0xFF) < 128;
}
int ChannelDistance(TColor32 a, TColor32 b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d,
                     std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

// The one-pixel grey frame two pixels outside r, and white just inside it.
void ExpectFrame(const QImage& page, const TRect& r) {
    for (int x = r.Left - 2; x <= r.Right + 1; ++x) {
        ASSERT_EQ(Word(page, x, r.Top - 2), FrameGrey) << x;
        ASSERT_EQ(Word(page, x, r.Bottom + 1), FrameGrey) << x;
    }
    for (int y = r.Top - 2; y <= r.Bottom + 1; ++y) {
        ASSERT_EQ(Word(page, r.Left - 2, y), FrameGrey) << y;
        ASSERT_EQ(Word(page, r.Right + 1, y), FrameGrey) << y;
    }
    EXPECT_NE(Word(page, r.Left - 1, r.Top + 10), FrameGrey);
    EXPECT_NE(Word(page, r.Left - 3, r.Top + 10), FrameGrey);
}

// The main window with its default equation accepted and the export window of
// start-up opened from the File menu, its dialogs replaced.
struct ExportFixture : ::testing::Test {
    TMainForm form;
    TImagesToSave* win = nullptr;
    QTemporaryDir dir;
    std::optional<std::string> chosen;
    int dialogs = 0;
    std::vector<std::string> messages;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        win = ImagesToSave;
        ASSERT_NE(win, nullptr);
        win->ExecuteSaveDialog = [this] {
            ++dialogs;
            return chosen;
        };
        win->ShowMessage = [this](const QString& m) { messages.push_back(m.toStdString()); };
        // Options as at start-up.
        win->CheckImages->SetItemIndex(0);
        win->CheckTexts->item(0)->setCheckState(Qt::Checked);
        win->CheckTexts->item(1)->setCheckState(Qt::Unchecked);
        win->SubTextEdit->clear();
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded);
    }
    void TearDown() override {
        win->ExecuteSaveDialog = nullptr;
        win->ShowMessage = nullptr;
        win->hide();
    }

    std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    void Open() {
        ASSERT_TRUE(form.SaveImages1->isEnabled());
        form.SaveImages1->trigger();
        ASSERT_TRUE(win->isVisible());
    }

    // Exports to Name in Folder, in a child, under the file-size limit Limit (0: none) and
    // with the real message box: whether the window stayed shown, and the boxes seen.
    std::optional<std::string> RefusedExport(const QString& Folder, const std::string& Name, rlim_t Limit) {
        Open();
        chosen = (Folder + "/" + QString::fromStdString(Name)).toStdString();
        return RunInChild([&] {
            win->ShowMessage = nullptr;
            if (Limit > 0 && !LimitFileSize(Limit)) return std::string("no limit");
            ModalAnswerer answerer;
            QTest::mouseClick(win->OKButton, Qt::LeftButton);
            return (win->isVisible() ? "shown" : "hidden") + answerer.Seen();
        });
    }
    void Choose(int item) { QTest::mouseClick(win->CheckImages->Items[item], Qt::LeftButton); }
    // OK with Page chosen, clicked once the event loop runs, as at a computation's poll:
    // Polled tells whether a computation ran then; Then runs right after the click.
    void ClickOKWhenPolled(const QString& Page, bool& Polled, const std::function<void()>& Then = nullptr) {
        QMetaObject::invokeMethod(
            &form,
            [this, Page, &Polled, Then] {
                Polled = form.Computing();
                chosen = Page.toStdString();
                QTest::mouseClick(win->OKButton, Qt::LeftButton);
                if (Then) Then();
            },
            Qt::QueuedConnection);
    }
    void Check(int item, bool on) {
        win->CheckTexts->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    // The unit sphere of the arc-length first-order kind in [-2, 2]^3 on the view.
    void SphereOnTheView() {
        TFunctionParserBytes_64 parser;
        parser.Parse("u^2+v^2+w^2-1", "UVW", "PQ", 6, false);
        EvaluatorF->LoadFunction(parser);
        form.OdeKind = 6;
        Surface->Init(form.SurfaceBack.get(), {-2, -2, -2}, {2, 2, 2}, 1);
        Surface->Render(false);
    }
};

} // namespace

TEST_F(ExportFixture, WindowLayoutAndCaptions) {
    using namespace resstrings;
    EXPECT_FALSE(win->isVisible()); // hidden from start-up until the command
    Open();
    EXPECT_TRUE(win->isWindow());
    EXPECT_EQ(win->size(), QSize(569, 286));
    EXPECT_EQ(win->pos(), QPoint(364, 35));
    EXPECT_EQ(win->windowTitle().toStdString(), esaveimages);

    struct Case {
        QWidget* w;
        QRect r; // width 0: the size is the text's own
        std::string text;
        bool bold;
    };
    const std::vector<Case> cases = {
        {win->Label2, {140, 4, 0, 0}, eselectthings, true},
        {win->Label5, {16, 24, 0, 0}, etit, true},
        {win->TitleEdit, {36, 40, 526, 23}, "", false},
        {win->Label3, {164, 76, 0, 0}, emarkimages, true},
        {win->CheckImages, {208, 92, 89, 68}, "", false},
        {win->Label4, {12, 172, 0, 0}, eepilog, true},
        {win->CheckTexts, {12, 188, 130, 48}, "", false},
        {win->SubTextEdit, {142, 213, 420, 23}, "", false},
        {win->OKButton, {132, 253, 79, 28}, evalidar, false},
        {win->CancelButton, {340, 256, 75, 25}, ecancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.w->geometry().topLeft(), c.r.topLeft());
        if (c.r.width() > 0) {
            EXPECT_EQ(c.w->size(), c.r.size());
        }
        if (auto* l = qobject_cast<QLabel*>(c.w)) {
            EXPECT_EQ(l->text().toStdString(), c.text);
            EXPECT_EQ(l->font().bold(), c.bold);
        }
        if (auto* b = qobject_cast<QPushButton*>(c.w)) {
            EXPECT_EQ(b->text().toStdString(), c.text);
        }
    }
    const char* items[] = {ecurves, esurface, eboth};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(win->CheckImages->Items[i]->text().toStdString(), items[i]);
    EXPECT_TRUE(win->CheckImages->Items[0]->isChecked());
    ASSERT_EQ(win->CheckTexts->count(), 2);
    EXPECT_EQ(win->CheckTexts->item(0)->text().toStdString(), einput);
    EXPECT_EQ(win->CheckTexts->item(1)->text().toStdString(), ethistext);
    EXPECT_EQ(win->CheckTexts->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(win->CheckTexts->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(win->CheckTexts->item(0)->sizeHint().height(), 20);
    // The command opened no lasting busy bracket.
    EXPECT_FALSE(form.Computing());
    EXPECT_FALSE(form.Busy);
}

TEST_F(ExportFixture, OptionsFollowTheControlsAndShowingAgainEmptiesTheTitle) {
    Open();
    const std::vector<std::pair<int, std::array<bool, 3>>> choices = {
        {2, {false, false, true}}, {1, {false, true, false}}, {0, {true, false, false}}};
    for (const auto& [item, expected] : choices) {
        Choose(item);
        EXPECT_EQ(win->SaveOptions.Curves, expected[0]) << item;
        EXPECT_EQ(win->SaveOptions.Surface, expected[1]) << item;
        EXPECT_EQ(win->SaveOptions.Both, expected[2]) << item;
    }
    Check(1, true);
    EXPECT_TRUE(win->SaveOptions.UserText);
    Check(0, false);
    EXPECT_FALSE(win->SaveOptions.InputData);

    win->TitleEdit->setText("Un título");
    win->SubTextEdit->setText("nota");
    win->hide();
    Open();
    EXPECT_TRUE(win->TitleEdit->text().isEmpty());
    // The free text and the marks stay.
    EXPECT_EQ(win->SubTextEdit->text().toStdString(), "nota");
    EXPECT_FALSE(win->SaveOptions.InputData);
    EXPECT_TRUE(win->SaveOptions.UserText);
}

TEST_F(ExportFixture, CancelCloseAndCancelledDialogReportInTheStatusBarAndHide) {
    using namespace resstrings;
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"cancel", [&] { QTest::mouseClick(win->CancelButton, Qt::LeftButton); }},
        {"close", [&] { win->close(); }},
        {"dialog",
         [&] {
             chosen.reset();
             QTest::mouseClick(win->OKButton, Qt::LeftButton);
         }},
    };
    for (const auto& [name, act] : ways) {
        SCOPED_TRACE(name);
        form.Inform("", false);
        Open();
        act();
        EXPECT_EQ(form.StatusText, ecancelledbyuser);
        EXPECT_FALSE(win->isVisible());
    }
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ExportFixture, SurfaceIsRefusedForOtherKinds) {
    Open();
    for (int item : {1, 2}) {
        Choose(item);
        QTest::mouseClick(win->OKButton, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], resstrings::eonlyforalfo);
        messages.clear();
        EXPECT_EQ(dialogs, 0);
        EXPECT_TRUE(win->isVisible());
    }
}

TEST(ImagesToSave, PageFileNameGetsPngUnlessItHasAThreeLetterExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp/figura", "/tmp/figura.png"},     {"/tmp/figura.png", "/tmp/figura.png"},
        {"/tmp/figura.jpg", "/tmp/figura.jpg"}, {"/tmp/figura.jpeg", "/tmp/figura.jpeg.png"},
        {"/tmp/figura.b", "/tmp/figura.b.png"}, {"/tmp/fig.tiff", "/tmp/fig.tiff.png"},
        {"/tmp/figura.xyz", "/tmp/figura.xyz"}, {"a", "a.png"},
        {"/tmp/año.bmp", "/tmp/año.bmp"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TImagesToSave::PageFileNameFor(in), out) << in;
}

// A page of the curves: the title centred in bold, the grey frame, the solution
// curve in its colour at the page's scale, the data lines below.
TEST_F(ExportFixture, CurvesPageHasTitleFrameCurvesAndData) {
    CurrentOde->DrawSolution({0.5, 0.5}, {0, 0});
    ASSERT_GE(CurrentOde->SolutionCurves.Last, 0);
    const cv2D& curve = CurrentOde->SolutionCurves.Items[0];
    ASSERT_GT(curve.Last, 5);
    Open();
    win->TitleEdit->setText("Campo de prueba");
    chosen = Path("curvas");
    QTest::mouseClick(win->OKButton, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(win->PageFileName, Path("curvas.png"));

    // One title line: T = Round(1.5 x 25) = 38 (halves to even); four data lines:
    // B = Round(4.5 x 25) = 112.
    const std::vector<std::string> expected = {
        "Campo de prueba",
        "u' = " + form.f1Memo->toPlainText().toStdString(),
        "v' = " + form.f2Memo->toPlainText().toStdString(),
        "Dominio: -2 < u < 2 ,  -2 < v <  2",
        "Parámetros:  p = " + form.pEdit->text().toStdString() + ",  q = " + form.qEdit->text().toStdString(),
    };
    EXPECT_EQ(win->PageLines, expected);
    EXPECT_EQ(win->TitleLines, 1);
    const QImage page = LoadPage(win->PageFileName);
    ASSERT_EQ(page.size(), QSize(1012, 38 + 1012 + 112));
    const TRect r{6, 44, 1006, 1044};
    EXPECT_EQ(win->ImageRect1.Left, r.Left);
    EXPECT_EQ(win->ImageRect1.Top, r.Top);
    EXPECT_EQ(win->ImageRect1.Right, r.Right);
    EXPECT_EQ(win->ImageRect1.Bottom, r.Bottom);
    ExpectFrame(page, r);

    // The curve's points at the page's scale, (u, v) in [-2, 2]^2 onto 1000 x 1000.
    int onCurve = 0, points = 0;
    for (int i = 0; i <= curve.Last; ++i) {
        const double x = r.Left + (curve.Points[i][0] + 2) * 250;
        const double y = r.Top + (2 - curve.Points[i][1]) * 250;
        if (!(x > r.Left + 2 && x < r.Right - 3 && y > r.Top + 2 && y < r.Bottom - 3)) continue;
        ++points;
        const TColor32 w = Word(page, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        onCurve += ChannelDistance(w, curve.Color) < 60;
    }
    ASSERT_GT(points, 5);
    EXPECT_GE(onCurve, points * 9 / 10);
    // Away from the curve the page is white inside the frame.
    int coloured = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            coloured += Word(page, x, y) != White;
    EXPECT_GT(coloured, 500);
    EXPECT_LT(coloured, 1000 * 1000 / 20);

    // Title: dark pixels only in its band, centred on the page.
    int minX = 10000, maxX = -1, titleRows = 0;
    for (int y = 0; y < 38; ++y) {
        bool any = false;
        for (int x = 0; x < 1012; ++x)
            if (Dark(Word(page, x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                any = true;
            }
        titleRows += any;
        if (y < 12) {
            ASSERT_FALSE(any) << y;
        }
    }
    EXPECT_GT(titleRows, 10);
    EXPECT_NEAR((minX + maxX) / 2.0, 506, 3);
    // Four data lines from the left edge, one per 25 rows below the frame.
    for (int j = 0; j < 4; ++j) {
        int dark = 0, left = 10000;
        for (int y = 1044 + 12 + 25 * j; y < 1044 + 12 + 25 * (j + 1); ++y)
            for (int x = 0; x < 1012; ++x)
                if (Dark(Word(page, x, y))) {
                    ++dark;
                    left = std::min(left, x);
                }
        EXPECT_GT(dark, 30) << j;
        EXPECT_LT(left, 6) << j;
    }
}

// Both images side by side without texts: exactly 1224 x 612, two frames, the
// curves at the left and the sphere, rendered through the real surface in the
// export colours, at the right.
TEST_F(ExportFixture, BothImagesPageWithoutTextsHasTheCurvesAndTheSurface) {
    CurrentOde->DrawSolution({0.5, 0.5}, {0, 0});
    SphereOnTheView();
    // Whatever the export table held, the export refreshes it from the screen table.
    ExportGamut = TGamut{};
    ExportBackColor = SwapRedBlue(SurfaceBackColor);
    Open();
    Choose(2);
    Check(0, false);
    chosen = Path("ambas.png");
    QTest::mouseClick(win->OKButton, Qt::LeftButton);
    ASSERT_TRUE(messages.empty()) << messages[0];
    const QImage page = LoadPage(win->PageFileName);
    ASSERT_EQ(page.size(), QSize(1224, 612));
    const TRect left{6, 6, 606, 606}, right{614, 6, 1214, 606};
    ExpectFrame(page, left);
    ExpectFrame(page, right);
    EXPECT_TRUE(win->PageLines.empty());

    // Centre of the right rectangle: the same ray as the view's centre.
    EXPECT_EQ(Word(page, (614 + 1214) / 2, (6 + 606) / 2), SwapRedBlue(form.SurfaceBack->Pixel(182, 182)));
    EXPECT_EQ(Word(page, 620, 12), ExportBackColor);
    // The disc: the view's disc scaled by 600/364.
    int viewDisc = 0, pageDisc = 0;
    for (int y = 0; y < 364; ++y)
        for (int x = 0; x < 364; ++x)
            viewDisc += Surface->Info[x][y].Side != 0;
    for (int y = right.Top; y < right.Bottom; ++y)
        for (int x = right.Left; x < right.Right; ++x)
            pageDisc += Word(page, x, y) != ExportBackColor;
    const double scale = 600.0 / 364;
    EXPECT_NEAR(pageDisc, viewDisc * scale * scale, 0.02 * viewDisc * scale * scale);
    // The curves stay in their own rectangle: no surface background there.
    int curves = 0;
    for (int y = left.Top; y < left.Bottom; ++y)
        for (int x = left.Left; x < left.Right; ++x) {
            ASSERT_NE(Word(page, x, y), ExportBackColor);
            curves += Word(page, x, y) != White;
        }
    EXPECT_GT(curves, 300);
}

// A surface page alone: 1012 x 1012 without title and texts, the sphere filling
// its share of the 1000-pixel rectangle.
TEST_F(ExportFixture, SurfacePageIsTheSurfaceInExportColours) {
    SphereOnTheView();
    Open();
    Choose(1);
    Check(0, false);
    chosen = Path("superficie");
    QTest::mouseClick(win->OKButton, Qt::LeftButton);
    ASSERT_TRUE(messages.empty()) << messages[0];
    const QImage page = LoadPage(win->PageFileName);
    ASSERT_EQ(page.size(), QSize(1012, 1012));
    ExpectFrame(page, {6, 6, 1006, 1006});
    EXPECT_EQ(Word(page, 506, 506), SwapRedBlue(form.SurfaceBack->Pixel(182, 182)));
    EXPECT_EQ(Word(page, 10, 10), ExportBackColor);
    // Every surface pixel is an entry of the export table with the view's camera.
    const ShadeInfo& c = Surface->Info[182][182];
    EXPECT_EQ(Word(page, 506, 506), ExportGamut(c.Side, c.Ambient, c.PointLight));
}

// "Parar" in the main window, or "Cancelar", pressed while the surface is rendered for the
// page stops it: nothing is saved, the status bar says so and the window goes. OK pressed
// again meanwhile asks for no second export.
TEST_F(ExportFixture, StoppedWhileTheSurfaceIsRenderedThePageIsNotSaved) {
    SphereOnTheView();
    for (QWidget* stop :
         {static_cast<QWidget*>(form.EnterButton), static_cast<QWidget*>(win->CancelButton)}) {
        SCOPED_TRACE(stop == form.EnterButton ? "Parar" : "Cancelar");
        form.Inform("", false);
        Open();
        Choose(1);
        chosen = Path("parada.png");
        PostClick(win->OKButton);
        PostClick(stop);
        QTest::mouseClick(win->OKButton, Qt::LeftButton);
        EXPECT_FALSE(form.Computing());
        EXPECT_EQ(form.StatusText, resstrings::ecancelledbyuser);
        EXPECT_FALSE(win->isVisible());
        QTest::qWait(20);
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
    EXPECT_EQ(dialogs, 2);
}

// The window comes back to the front when its file dialog closes; that must not
// empty the title the page is about to carry.
TEST_F(ExportFixture, TitleSurvivesTheReturnFromTheFileDialog) {
    Open();
    win->TitleEdit->setText("Retrato de fase");
    win->ExecuteSaveDialog = [this] {
        win->hide();
        win->show();
        return std::optional<std::string>(Path("titulo.png"));
    };
    QTest::mouseClick(win->OKButton, Qt::LeftButton);
    ASSERT_FALSE(win->PageLines.empty());
    EXPECT_EQ(win->PageLines[0], "Retrato de fase");
    EXPECT_EQ(win->TitleLines, 1);
}

// OK pressed while a surface is being computed waits, the window open, for the
// computation's end: the page then written is the finished one, pixel for pixel the page of
// an export made afterwards.
TEST_F(ExportFixture, AnExportAskedDuringAComputationWaitsForItsEnd) {
    form.FileUi.AskSave = [] { return 7; }; // the equation of the start goes unsaved
    TypeInput(form, 6, "w^2 - u", nullptr, "2");
    form.OnEnterButton();
    ASSERT_TRUE(form.SurfaceReady);
    Open();
    Choose(1);
    Check(0, false);
    // Another box: the next Enter renders another surface.
    form.wMaxEdit->setText("1");
    const QString during = QString::fromStdString(Path("durante.png"));
    bool polled = false, writtenMeanwhile = true, shownMeanwhile = false;
    ClickOKWhenPolled(during, polled, [&] {
        writtenMeanwhile = QFile::exists(during);
        shownMeanwhile = win->isVisible();
    });
    form.OnEnterButton();
    ASSERT_TRUE(polled);
    ASSERT_TRUE(form.SurfaceReady);
    EXPECT_FALSE(writtenMeanwhile);
    EXPECT_TRUE(shownMeanwhile);
    for (int i = 0; i < 100 && !QFile::exists(during); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(win->isVisible());
    const QImage waited = LoadPage(during.toStdString());
    ASSERT_EQ(waited.size(), QSize(1012, 1012));

    Open();
    chosen = Path("despues.png");
    QTest::mouseClick(win->OKButton, Qt::LeftButton);
    EXPECT_TRUE(waited == LoadPage(win->PageFileName));

    // Cancelled while it waits, the export is dropped.
    Open();
    form.wMaxEdit->setText("2");
    QMetaObject::invokeMethod(
        &form,
        [&] {
            QTest::mouseClick(win->OKButton, Qt::LeftButton);
            QTest::mouseClick(win->CancelButton, Qt::LeftButton);
        },
        Qt::QueuedConnection);
    form.OnEnterButton();
    QTest::qWait(50);
    EXPECT_EQ(dialogs, 2);
}

// Every export asked during a computation waits for that computation's end: one asked
// during a later computation is made as well.
TEST_F(ExportFixture, AnExportAskedDuringEachOfTwoComputationsIsMadeAfterEach) {
    form.FileUi.AskSave = [] { return 7; }; // the equation of the start goes unsaved
    TypeInput(form, 6, "w^2 - u", nullptr, "2");
    for (const char* name : {"primera.png", "segunda.png"}) {
        SCOPED_TRACE(name);
        Open();
        Choose(1);
        const QString page = QString::fromStdString(Path(name));
        bool polled = false;
        ClickOKWhenPolled(page, polled);
        form.OnEnterButton();
        ASSERT_TRUE(polled);
        for (int i = 0; i < 100 && !QFile::exists(page); ++i)
            QTest::qWait(10);
        EXPECT_TRUE(QFile::exists(page));
        EXPECT_FALSE(win->isVisible());
    }
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ExportFixture, FormatFollowsTheExtension) {
    struct Case {
        const char* name;
        QByteArray magic;
    };
    for (const Case& c : {Case{"a.png", QByteArray("\x89PNG", 4)},
                          Case{"a.jpg", QByteArray("\xFF\xD8\xFF", 3)}, Case{"a.bmp", QByteArray("BM", 2)}}) {
        SCOPED_TRACE(c.name);
        Open();
        Check(0, false);
        chosen = Path(c.name);
        QTest::mouseClick(win->OKButton, Qt::LeftButton);
        ASSERT_TRUE(messages.empty()) << messages[0];
        QFile f(QString::fromStdString(Path(c.name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(c.magic.size()), c.magic);
        EXPECT_EQ(QImage(f.fileName()).size(), QSize(1012, 1012));
    }
}

// A folder that does not exist and an extension without an image format give a
// message naming the file; the window stays open and nothing is written.
TEST_F(ExportFixture, UnwritablePathOrUnknownFormatGivesAClearMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Path("no-such-folder/pagina.png"), "pagina.png"},
        {Path("pagina.xyz"), "xyz"},
    };
    for (const auto& [path, mention] : cases) {
        SCOPED_TRACE(path);
        messages.clear();
        Open();
        chosen = path;
        QTest::mouseClick(win->OKButton, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(mention), std::string::npos) << messages[0];
        EXPECT_TRUE(win->isVisible());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
}

// The disk refuses the page part way (its last byte, or all but its first 4 KiB): the
// real message box names the file and the system's reason, the window stays shown, an
// earlier image of that name keeps every byte and a new name leaves nothing behind.
// The same on a disk that is really full.
TEST_F(ExportFixture, RefusedPageIsReportedAndKeepsTheEarlierImage) {
    const std::vector<std::uint8_t> earlier(6000, 0x5A);
    const std::string tooLarge = std::make_error_code(std::errc::file_too_large).message();

    for (const char* format : {"png", "jpg", "bmp"}) {
        // The size of this page in this format, written where nothing limits it.
        const std::string probe = std::string("probe.") + format;
        Open();
        chosen = Path(probe.c_str());
        QTest::mouseClick(win->OKButton, Qt::LeftButton);
        ASSERT_TRUE(messages.empty()) << messages[0];
        const std::size_t size = ReadFileBytes(*chosen).size();
        ASSERT_GT(size, 4097u);
        QFile::remove(QString::fromStdString(*chosen));

        for (const bool withEarlier : {true, false}) {
            for (const rlim_t limit : {static_cast<rlim_t>(size - 1), rlim_t{4096}}) {
                const std::string name = std::string("pagina.") + format;
                SCOPED_TRACE(name + (withEarlier ? " over an earlier file" : " under a new name") +
                             ", limit " + std::to_string(limit));
                if (withEarlier) {
                    ASSERT_TRUE(WriteFileBytes(Path(name.c_str()), earlier));
                }
                EXPECT_EQ(RefusedExport(dir.path(), name, limit),
                          "shown [Cannot write " + Path(name.c_str()) + ": " + tooLarge + "]");
                if (withEarlier) {
                    EXPECT_TRUE(ReadFileBytes(Path(name.c_str())) == earlier) << "the earlier file changed";
                }
                EXPECT_EQ(FolderListing(dir.path()), withEarlier ? name : "");
                QFile::remove(QString::fromStdString(Path(name.c_str())));
            }
        }
    }

    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    const SmallDisk disk(Path("disk"), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    ASSERT_TRUE(WriteFileBytes(Path("disk/pagina.png"), earlier));
    ASSERT_TRUE(disk.FillUp("filler"));
    EXPECT_EQ(RefusedExport(dir.path() + "/disk", "pagina.png", 0),
              "shown [Cannot write " + Path("disk/pagina.png") + ": " +
                  std::make_error_code(std::errc::no_space_on_device).message() + "]");
    EXPECT_TRUE(ReadFileBytes(Path("disk/pagina.png")) == earlier) << "the earlier file changed";
    EXPECT_EQ(FolderListing(dir.path() + "/disk"), "filler pagina.png");
}

// A page refused in a folder of a long name, one wider than half the screen and one wider
// than the screen: the real message box lies on the screen and shows its line whole where
// it fits, otherwise broken only between folders; it can be copied whole.
TEST_F(ExportFixture, RefusedPageInAFolderOfALongNameIsReportedWhole) {
    const std::string tooLarge = std::make_error_code(std::errc::file_too_large).message();
    for (const qreal share : {0.5, 1.0}) {
        const QString folder = NameWiderThan(dir.path(), share);
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(RefusedExport(folder, "pagina.png", 4096),
                  "shown [Cannot write " + folder.toStdString() + "/pagina.png: " + tooLarge + "]");
    }
}

// The data lines of each kind: the formula prefixes, the second formula of kinds
// 0 to 3, the bound of the kinds that have one, the parameter line never broken.
TEST_F(ExportFixture, InputDataLinesFollowTheKind) {
    using namespace resstrings;
    form.f1Memo->setPlainText("F\nx");
    form.f2Memo->setPlainText("G");
    form.uMinEdit->setText("-1");
    form.uMaxEdit->setText("1");
    form.vMinEdit->setText("-3");
    form.vMaxEdit->setText("3");
    form.wMaxEdit->setText("9");
    form.pEdit->setText(QString(300, QLatin1Char('7')));
    form.qEdit->setText("0");
    const std::string domain = "Dominio: -1 < u < 1 ,  -3 < v <  3";
    const std::string params = std::string(eparameters) + "p = " + std::string(300, '7') + ",  q = 0";
    struct Case {
        int kind;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {0, {"u' = F x", "v' = G", domain, params}},
        {1, {"u\" = F x", "v\" = G", domain, params}},
        {2, {"0 = F x", "0 = G", domain + ",  max |vel| = 9", params}},
        {3, {"0 = F x", "0 = G", domain + ",  max |accel| = 9", params}},
        {4, {std::string(ehamiltonian) + "F x", domain, params}},
        {5, {std::string(elagrangian) + "F x", domain, params}},
        {6, {"0 = F x", domain + ",  max |w| = 9", params}},
        {7, {"0 = F x", domain + ",  max |x| = 9", params}},
    };
    Open();
    Check(1, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        form.OdeKind = c.kind;
        win->PrepareTextsBitmapAndRects();
        EXPECT_EQ(win->PageLines, c.lines);
    }
    // The user's text below the data, with the free text box empty: nothing more.
    win->SubTextEdit->setText("Nota final");
    form.OdeKind = 0;
    win->PrepareTextsBitmapAndRects();
    ASSERT_EQ(win->PageLines.size(), 5u);
    EXPECT_EQ(win->PageLines.back(), "Nota final");
    EXPECT_EQ(win->theBm->Height(), 1012 + 138); // B = Round(5.5 x 25) = 138 (137.5, halves to even)
}

// Breaking long texts to 1000 pixels in the page's font.
struct LongFormula : ::testing::Test {
    TPageBitmap page;
    std::vector<std::string> lines;
    void SetUp() override { page.SetFont("DejaVu Serif", 25, false, false); }
    void Break(const std::string& text, int indent) {
        lines.clear();
        TImagesToSave::ComputeLongFormula(lines, page, text, 1000, indent);
    }
    // Every line but the last fits.
    void ExpectFit() const {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_LE(page.TextWidth(lines[i]), 1000) << lines[i];
    }
};

TEST_F(LongFormula, ShortTextIsOneCleanedLine) {
    Break("", 5);
    EXPECT_TRUE(lines.empty());
    Break("\n\t", 5);
    EXPECT_TRUE(lines.empty());
    Break("a  b\r\nc\x1b", 5);
    EXPECT_EQ(lines, std::vector<std::string>{"a  b c "});
}

TEST_F(LongFormula, OperatorsBeginTheNextLineAndDecimalPointsAreNeverBroken) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "1.5x+2.25y+";
    text += "1";
    Break(text, 5);
    ASSERT_GE(lines.size(), 2u);
    ExpectFit();
    std::string joined = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, 6), "     +") << lines[i];
        joined += lines[i].substr(5);
    }
    EXPECT_EQ(joined, text);
}

TEST_F(LongFormula, MarksStayAtTheEndBlanksAreDroppedAndUnbreakableTextIsCut) {
    std::string commas;
    for (int i = 0; i < 40; ++i)
        commas += "ab,";
    Break(commas, 4);
    ASSERT_GE(lines.size(), 2u);
    ExpectFit();
    EXPECT_EQ(lines[0].back(), ',');
    EXPECT_EQ(lines[1].substr(0, 5), "    a");

    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "palabra ";
    Break(words, 5);
    ASSERT_GE(lines.size(), 2u);
    ExpectFit();
    EXPECT_NE(lines[0].back(), ' ');
    EXPECT_EQ(lines[1].substr(0, 6), "     p"); // the blank at the break is gone

    const std::string solid(200, 'm');
    Break(solid, 5);
    ASSERT_GE(lines.size(), 2u);
    ExpectFit();
    std::string joined = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i)
        joined += lines[i].substr(5);
    EXPECT_EQ(joined, solid);
    // Cut only where the next character would not fit.
    EXPECT_GT(page.TextWidth(lines[0] + "m"), 1000);
}

// The main window while a computation runs: what the user sees and can do from
// the handlers that the stop polls dispatch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>

#include "InputTyping.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "platform/TBitmap32.h"
#include "windows/FGPicker.h"
#include "windows/FImagesToSave.h"
#include "windows/FMainForm.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"
#include "windows/core/FGPickerGlobals.h"
#include "windows/core/resstrings.h"

namespace {

// What the window system shows of a widget: the pixels its window has painted,
// not what the widget would paint if asked now.
QImage OnScreen(QWidget* w) {
    QWidget* window = w->window();
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}

int RedPixels(const QImage& Image) {
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QColor c = Image.pixelColor(x, y);
            n += c.red() >= 200 && c.green() <= 90 && c.blue() <= 90;
        }
    return n;
}

int DarkPixels(const QImage& Image) {
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            n += qGray(Image.pixel(x, y)) < 100;
    return n;
}

// Lets the event loop paint whatever is pending.
void Settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Runs Work once a modal widget of type T is up, from a timer of the modal loop.
template <typename T> void WhenModal(std::function<void(T*)> Work) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, Work] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            Work(w);
        }
    });
    timer->start(5);
}

class Busy : public ::testing::Test {
protected:
    TMainForm form;

    void SetUp() override {
        form.FileUi.AskSave = [] { return 7; }; // the earlier equation goes unsaved
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        Settle();
    }
    void TearDown() override { TApplication::ShowException = nullptr; }

    void Load(std::int32_t Kind, const char* F, const char* G = "0", const char* Bound = "2") {
        TypeInput(form, Kind, F, G, Bound);
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
        Settle();
    }

    // A click in the curves panel whose curve polls many times; AtPoll runs at its
    // first poll.
    void ClickWhileCurveRuns(const std::function<void()>& AtPoll, QPoint At = QPoint(10, 250)) {
        bool polled = false;
        QMetaObject::invokeMethod(
            &form,
            [&] {
                polled = form.Computing();
                AtPoll();
            },
            Qt::QueuedConnection);
        QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, At);
        ASSERT_TRUE(polled);
        ASSERT_FALSE(form.Computing());
    }
};

TEST_F(Busy, TheEnterButtonShowsPararInRedOnScreenWhileTheCurveRuns) {
    Load(0, "1", "sin(20u)");
    ASSERT_EQ(RedPixels(OnScreen(form.EnterButton)), 0);
    int redInside = 0;
    ClickWhileCurveRuns([&] { redInside = RedPixels(OnScreen(form.EnterButton)); });
    EXPECT_GT(redInside, 20);
    // Afterwards blank.
    Settle();
    EXPECT_EQ(RedPixels(OnScreen(form.EnterButton)), 0);
}

// An export asked at a poll opens its save dialog once the computation has ended, and the
// dialog paints what is typed as it does when nothing runs.
TEST_F(Busy, TheSaveDialogOfAnExportAskedAtAPollOpensAfterTheComputationAndPaintsWhatIsTyped) {
    Load(0, "1", "sin(20u)");
    TImagesToSave* export_ = ImagesToSave;
    ASSERT_NE(export_, nullptr);
    // The curves panel, the one picture of this kind, whatever an earlier test chose.
    export_->CheckImages->SetItemIndex(0);
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a steady text cursor

    // Types a name into the export's save dialog and takes what the screen shows
    // of the name field; then cancels.
    const auto typeAndCancel = [](QImage& Shown) {
        WhenModal<QFileDialog>([&Shown](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) {
                ADD_FAILURE() << "no name field";
                dialog->reject();
                return;
            }
            // The dialog is on screen before anything is typed.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            QTest::qWait(20);
            QTest::keyClicks(name, "pagina");
            QTest::qWait(50);
            Shown = OnScreen(name);
            dialog->reject();
        });
    };

    QImage idle, busy;
    form.SaveImages1->trigger();
    typeAndCancel(idle);
    export_->OKButton->click();
    ASSERT_FALSE(idle.isNull());

    ClickWhileCurveRuns([&] {
        form.SaveImages1->trigger();
        typeAndCancel(busy);
        export_->OKButton->click();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    });
    EXPECT_TRUE(busy.isNull());
    for (int i = 0; i < 200 && busy.isNull(); ++i)
        QTest::qWait(10);
    QApplication::setCursorFlashTime(flashTime);
    ASSERT_FALSE(busy.isNull());
    EXPECT_EQ(busy, idle);
    // The typed name is there, in dark letters.
    EXPECT_GT(DarkPixels(idle), 20);
    EXPECT_FALSE(export_->isVisible());
}

TEST_F(Busy, AColourChangedAtAPollRecoloursTheSurfaceWhenTheComputationEnds) {
    Load(6, "w^2 - u");
    ASSERT_TRUE(form.SurfaceReady);
    ASSERT_NE(gPicker, nullptr);
    const TColor32 entry = ScreenGamut(1, 200, 100);
    ClickWhileCurveRuns(
        [&] {
            for (TPaintBox32* slider : {gPicker->OReflRed, gPicker->OReflGreen, gPicker->RReflRed})
                QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(0, 3));
            QTest::mouseClick(gPicker->ALRed, Qt::LeftButton, Qt::NoModifier, QPoint(127, 3));
        },
        QPoint(300, 250));
    ASSERT_NE(ScreenGamut(1, 200, 100), entry);
    const QImage after = form.SurfaceBox->Buffer.Image.copy();

    // The same recolouring made when nothing runs.
    gPicker->UpdateAll();
    EXPECT_EQ(after, form.SurfaceBox->Buffer.Image);
}

int BackgroundPixels(const TBitmap32& Image) {
    int n = 0;
    for (int y = 0; y < Image.Height(); ++y)
        for (int x = 0; x < Image.Width(); ++x)
            n += Image.Pixel(x, y) == SurfaceBackColor;
    return n;
}

// "Parar" pressed while the surface renders is read while it renders, as a request to
// stop, and not afterwards as "Cargar": the rendering ends there, the view shows nothing
// half-made, and a release in the view renders the surface again.
TEST_F(Busy, EnterPressedWhileTheSurfaceRendersStopsItInsteadOfLoadingAgain) {
    Load(6, "w^2 - u");
    ASSERT_TRUE(form.SurfaceReady);
    const std::string loaded = form.InputTexts[1];
    // Read as "Cargar", the press would load this.
    form.f1Memo->setPlainText("w - 0.5");
    PostClick(form.EnterButton);
    // A right click in the view: its release renders the surface.
    QTest::mouseClick(form.SurfaceBox, Qt::RightButton, Qt::NoModifier, QPoint(182, 182));
    Settle();
    EXPECT_EQ(form.InputTexts[1], loaded);
    EXPECT_FALSE(form.SurfaceReady);
    EXPECT_EQ(BackgroundPixels(form.SurfaceBox->Buffer), 364 * 364);
    EXPECT_EQ(BackgroundPixels(*form.SurfaceBack), 364 * 364);
    EXPECT_FALSE(form.Computing());

    QTest::mouseClick(form.SurfaceBox, Qt::RightButton, Qt::NoModifier, QPoint(182, 182));
    EXPECT_TRUE(form.SurfaceReady);
    EXPECT_LT(BackgroundPixels(form.SurfaceBox->Buffer), 364 * 364 - 10000);
}

// The release of a right drag, read while the drag's preview renders, still ends the drag in
// the full rendering, once the preview is done.
TEST_F(Busy, TheReleaseOfADragReadDuringItsPreviewEndsTheDragInAFullRendering) {
    Load(6, "u^2 + v^2 + w^2 - 2.5");
    QWidget* view = form.SurfaceBox;
    SendMouse(view, QEvent::MouseButtonPress, QPoint(100, 180), Qt::RightButton, Qt::RightButton);
    ASSERT_TRUE(form.RotatingSurface);
    bool readDuringPreview = false;
    QMetaObject::invokeMethod(
        &form, [&] { readDuringPreview = form.Computing(); }, Qt::QueuedConnection);
    PostMouse(view, QEvent::MouseButtonRelease, QPoint(140, 190), Qt::RightButton);
    SendMouse(view, QEvent::MouseMove, QPoint(140, 190), Qt::NoButton, Qt::RightButton);
    EXPECT_TRUE(readDuringPreview);
    EXPECT_FALSE(form.RotatingSurface);
    for (int i = 0; i < 100 && Surface->RenderStep != 1; ++i)
        QTest::qWait(10);
    Settle();
    EXPECT_TRUE(form.SurfaceReady);
    EXPECT_EQ(Surface->RenderStep, 1);
    // The picture is the full rendering of the turned view.
    const QImage shown = form.SurfaceBack->Image.copy();
    ASSERT_TRUE(form.ComputeSurface());
    EXPECT_EQ(shown, form.SurfaceBack->Image);
    EXPECT_FALSE(form.Computing());
}

TEST_F(Busy, TheCollapseMessageLeavesTheChangeOfDomainArmed) {
    // The kind's own equations, which have a discriminant.
    form.ChangeODEType(form.IFO);
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    auto* ode = dynamic_cast<TOdeIf*>(CurrentOde.get());
    ASSERT_NE(ode, nullptr);
    const auto discriminantPoints = [&] {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i <= ode->Discriminant.Last; ++i)
            n += ode->Discriminant.Items[i].Last + 1;
        return n;
    };
    ode->Clear(false, true, false);

    // The pointer moves over the panel with Shift held, as the window system
    // delivers it.
    QWindow* window = form.windowHandle();
    const auto move = [&](QPoint InPanel, Qt::KeyboardModifiers Keys) {
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, Keys, form.Curves->mapTo(&form, InPanel));
    };
    // The pointer enters the window, as the window system reports it.
    QCursor::setPos(form.Curves->mapToGlobal(QPoint(90, 100)));
    Settle();
    move({100, 100}, Qt::ShiftModifier);
    ASSERT_TRUE(form.ChangingFrame);

    // The real message box, answered by a timer.
    QString message;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    move({270, 100}, Qt::ShiftModifier);
    EXPECT_EQ(message.toStdString(), resstrings::edomorbm);
    EXPECT_TRUE(form.ChangingFrame);
    EXPECT_EQ(discriminantPoints(), 0);
    EXPECT_EQ(form.MaxCorner[0], 2);

    // The next move goes on from the kept corners.
    move({275, 100}, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(form.MaxCorner[0], 2 * 0.97);
    EXPECT_TRUE(form.ChangingFrame);
    // The pointer really leaving the panel ends the change.
    move({520, 600}, Qt::ShiftModifier);
    EXPECT_FALSE(form.ChangingFrame);
    EXPECT_GT(discriminantPoints(), 0);
}

} // namespace

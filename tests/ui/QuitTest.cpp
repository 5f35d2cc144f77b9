#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "ModalAnswerer.h"
#include "windows/FMainForm.h"
#include "windows/FMainFormFiles.h"
#include "windows/FYesNotCancel.h"
#include "windows/core/resstrings.h"

namespace {

// What the event loop returns when the program was still running a while after the
// command.
constexpr int StillRunning = 99;

// Runs the program's event loop, as main does, with Act as its first event. Returns the
// loop's result: 0 when the program ended, StillRunning when it was still running.
int RunProgram(QObject* Context, const std::function<void()>& Act) {
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, Context, Act);
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [] { QCoreApplication::exit(StillRunning); });
    later.start(700);
    const int result = QCoreApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    return result;
}

// Quit and closing the main window with unsaved changes, through the real question, the
// real message box and the real end of the program: one question, and its answer acts
// once.
TEST(QuitAndClose, AskTheSaveQuestionOnceAndActOnTheAnswer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    enum Trigger { Quit, Close };
    enum Answer { No, YesWritten, YesFailed, Cancel };
    for (Trigger trigger : {Quit, Close}) {
        for (Answer answer : {No, YesWritten, YesFailed, Cancel}) {
            SCOPED_TRACE(testing::Message() << (trigger == Quit ? "quit" : "close") << ", answer " << answer);
            TMainForm form;
            form.FileUi.AskSave = AskYesNotCancel;
            form.FileUi.ShowError = ShowFileErrorBox;
            form.FileUi.Terminate = TerminateProgram;
            form.show();
            form.OnEnterButton();
            ASSERT_TRUE(form.OdeLoaded);
            ASSERT_FALSE(form.Saved);
            const QString path = dir.filePath("quit.qzt");
            QFile::remove(path);
            form.FileName =
                (answer == YesFailed ? dir.filePath("no such folder/quit.qzt") : path).toStdString();

            ModalAnswerer answerer({answer == No       ? "NoButton"
                                    : answer == Cancel ? "CancelButton"
                                                       : "YesButton"});
            const int result = RunProgram(&form, [&] {
                if (trigger == Quit)
                    form.Quit1->trigger();
                else
                    form.close();
            });

            const bool ends = answer == No || answer == YesWritten;
            EXPECT_EQ(answerer.Questions, 1);
            EXPECT_EQ(result, ends ? 0 : StillRunning);
            EXPECT_EQ(form.Saved, answer == YesWritten);
            EXPECT_EQ(QFile::exists(path), answer == YesWritten);
            EXPECT_EQ(answerer.Boxes, answer == YesFailed
                                          ? std::vector<std::string>{resstrings::eerroronwritingfile}
                                          : std::vector<std::string>{});
            if (trigger == Close) {
                EXPECT_EQ(form.isVisible(), !ends);
            }
        }
    }
}

} // namespace

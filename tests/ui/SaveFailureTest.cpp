#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ModalAnswerer.h"
#include "core/ChildProcess.h"
#include "core/FileBytes.h"
#include "core/TestDisks.h"
#include "equations/FOde.h"
#include "equations/FOdeFile.h"
#include "windows/FMainForm.h"
#include "windows/FMainFormFiles.h"
#include "windows/TCanvasPanel.h"
#include "windows/core/resstrings.h"

namespace {

// "Save as" with every message box answered as a user would: whether the equation ended
// saved, and the boxes seen.
std::string SaveAsAnswered(TMainForm& Form) {
    ModalAnswerer answerer;
    Form.SaveAs1->trigger();
    return std::string("saved ") + (Form.Saved ? "true" : "false") + ", boxes" + answerer.Seen();
}

// "Save as" over the file the equation came from, with the disk refusing bytes part way:
// the real message box appears, the equation stays unsaved and the file keeps every
// byte it had, for a file written in one piece at the end and for one written as it goes.
// With one name the file is replaced by a new one. With two it is written in place, under
// a limit that leaves room for the copy of its earlier bytes but not for the new ones:
// the earlier bytes are put back, and the box names no copy either.
TEST(SaveAsRefused, KeepsTheEarlierFileAndLeavesTheEquationUnsaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("curves.qzt");
    const QString twin = dir.filePath("twin.qzt");
    for (const auto& [large, twoNames] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(std::string(large ? "large file" : "small file") +
                     (twoNames ? ", two names" : ", one name"));
        TMainForm form;
        std::optional<std::string> chosen;
        form.FileUi.AskFileName = [&](const TFileDialogRequest&) { return chosen; };
        form.FileUi.ShowError = ShowFileErrorBox;
        form.show();
        form.OnEnterButton();
        ASSERT_TRUE(form.OdeLoaded);
        const auto click = [&](int X, int Y) {
            QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(X, Y));
        };
        click(375, 125);
        click(125, 375);
        if (large)
            for (int i = 0; i < 3000; ++i)
                CurrentOde->AddAuxCurvePoint(std::array<double, 2>{i * 1e-4, 0.5}, i == 0);
        chosen = path.toStdString();
        form.SaveAs1->trigger();
        ASSERT_TRUE(form.Saved);
        const std::vector<std::uint8_t> earlier = ReadFileBytes(path.toStdString());
        // Both sizes on either side of what the file layer keeps in memory before writing.
        if (large)
            ASSERT_GT(earlier.size(), 32768u);
        else
            ASSERT_LT(earlier.size(), 12000u);
        ASSERT_GT(earlier.size(), 4096u);
        if (twoNames) {
            ASSERT_EQ(link(path.toLocal8Bit().constData(), twin.toLocal8Bit().constData()), 0);
        }

        click(375, 375); // a third curve: unsaved again
        ASSERT_FALSE(form.Saved);
        const auto outcome = RunInChild([&] {
            if (!LimitFileSize(twoNames ? earlier.size() : 4096)) return std::string("no limit");
            return SaveAsAnswered(form);
        });
        EXPECT_EQ(outcome, std::string("saved false, boxes [") + resstrings::eerroronwritingfile + "]");
        const std::vector<std::uint8_t> now = ReadFileBytes(path.toStdString());
        EXPECT_EQ(now.size(), earlier.size());
        EXPECT_TRUE(now == earlier) << "the earlier file changed";
        if (twoNames) {
            EXPECT_TRUE(ReadFileBytes(twin.toStdString()) == earlier) << "the second name changed";
            struct stat one = {};
            struct stat other = {};
            ASSERT_EQ(stat(path.toLocal8Bit().constData(), &one), 0);
            ASSERT_EQ(stat(twin.toLocal8Bit().constData(), &other), 0);
            EXPECT_EQ(one.st_ino, other.st_ino) << "the names are no longer one file";
        }
        EXPECT_EQ(FolderListing(dir.path()), twoNames ? "curves.qzt twin.qzt" : "curves.qzt");
        QFile::remove(path);
        QFile::remove(twin);
    }
}

// A folder that takes no new file, on a full copy-on-write disk: the earlier file cannot be
// put back, and the real message box says that the file is damaged and where its contents
// are kept.
TEST(SaveAsRefused, LockedFolderOnAFullCopyOnWriteDiskNamesTheCopyInTheBox) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LockedFolderOnAFullDisk place(dir.path().toStdString());
    if (!place.Mounted()) GTEST_SKIP() << place.Why();
    const std::string file = place.Locked() + "/curves.qzt";

    TMainForm form;
    form.FileUi.AskFileName = [&](const TFileDialogRequest&) { return std::optional<std::string>(file); };
    form.FileUi.ShowError = ShowFileErrorBox;
    form.show();
    form.OnEnterButton();
    ASSERT_TRUE(form.OdeLoaded);
    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(375, 125));
    for (int i = 0; i < 70000; ++i)
        CurrentOde->AddAuxCurvePoint(std::array<double, 2>{i * 1e-5, 0.5}, i == 0);
    form.SaveAs1->trigger();
    ASSERT_TRUE(form.Saved);
    const std::vector<std::uint8_t> earlier = ReadFileBytes(file);
    ASSERT_GT(earlier.size(), 1u << 20);
    ASSERT_TRUE(place.Lock(file));

    QTest::mouseClick(form.Curves, Qt::LeftButton, Qt::NoModifier, QPoint(125, 375));
    ASSERT_FALSE(form.Saved);
    const auto outcome = RunInChild([&] {
        if (!place.EnterAsItsUser()) return std::string("still root");
        return SaveAsAnswered(form);
    });
    const std::string copy = place.LeftInTemporary();
    EXPECT_EQ(outcome, "saved false, boxes [Error al escribir en el fichero\nEl propio fichero ha quedado "
                       "dañado.\nSu contenido anterior está en:\n" +
                           copy + "]");
    EXPECT_TRUE(ReadFileBytes(copy) == earlier) << "the copy does not hold the earlier file";
    EXPECT_EQ(FolderListing(QString::fromStdString(place.Locked())), "curves.qzt");
}

// The real box of a save that left the file damaged, for copies in folders of long names:
// one wider than half the screen, which Qt's box would break at a slash, dot or hyphen,
// and one wider than the screen. The copy's name is on a line of its own, whole where it
// fits the screen and otherwise broken only between folders, and can be copied whole.
TEST(SaveAsRefused, TheBoxShowsTheCopysLongNameWhole) {
    for (const qreal share : {0.5, 1.0}) {
        const std::string copy = NameWiderThan("/home/usuario", share).toStdString() + "/.velmora-Ab12Cd.tmp";
        SCOPED_TRACE(copy);
        ModalAnswerer answerer;
        ShowFileErrorBox(FileErrorText(feWriting, copy));
        EXPECT_EQ(answerer.Seen(), " [Error al escribir en el fichero\nEl propio fichero ha quedado dañado.\n"
                                   "Su contenido anterior está en:\n" +
                                       copy + "]");
    }
}

} // namespace

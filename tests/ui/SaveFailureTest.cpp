#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "ModalAnswerer.h"
#include "core/ChildProcess.h"
#include "core/FileBytes.h"
#include "equations/FOde.h"
#include "windows/FMainForm.h"
#include "windows/FMainFormFiles.h"
#include "windows/TCanvasPanel.h"
#include "windows/core/resstrings.h"

namespace {

// "Save as" over the file the equation came from, with the disk refusing bytes part way:
// the real message box appears, the equation stays unsaved and the file keeps every
// byte it had, for a file written in one piece at the end and for one written as it goes.
TEST(SaveAsRefused, KeepsTheEarlierFileAndLeavesTheEquationUnsaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("curves.qzt");
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large file" : "small file");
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

        click(375, 375); // a third curve: unsaved again
        ASSERT_FALSE(form.Saved);
        const auto outcome = RunInChild([&] {
            if (!LimitFileSize(4096)) return std::string("no limit");
            ModalAnswerer answerer;
            form.SaveAs1->trigger();
            std::string out = std::string("saved ") + (form.Saved ? "true" : "false") + ", boxes";
            for (const std::string& b : answerer.Boxes)
                out += " [" + b + "]";
            return out;
        });
        EXPECT_EQ(outcome, std::string("saved false, boxes [") + resstrings::eerroronwritingfile + "]");
        const std::vector<std::uint8_t> now = ReadFileBytes(path.toStdString());
        EXPECT_EQ(now.size(), earlier.size());
        EXPECT_TRUE(now == earlier) << "the earlier file changed";
        EXPECT_EQ(FolderListing(dir.path()), "curves.qzt");
        QFile::remove(path);
    }
}

} // namespace

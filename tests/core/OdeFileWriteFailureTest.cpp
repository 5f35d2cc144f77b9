#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FileBytes.h"
#include "OdeKindFixture.h"
#include "TestDisks.h"
#include "equations/FOdeFile.h"
#include "platform/FileWriter.h"

namespace {

class OdeFileWriteFailure : public OdeKindTest {
protected:
    void TearDown() override {
        CurrentOde.reset();
        OdeKindTest::TearDown();
    }

    std::string PathOf(const char* Name) const { return Dir.filePath(Name).toStdString(); }

    // A Lagrangian equation with one solution curve of Points points.
    void MakeEquation(int Points, const char* Formula = "L") {
        Form.OdeKind = 5;
        Form.InputTexts = {"", Formula, "-1", "1", "-1", "1", "2", "0", "0", "G"};
        CurrentOde = CreateOde(5);
        for (int i = 0; i < Points; ++i) {
            const double p[2] = {i * 1e-3, -i * 1e-3};
            CurrentOde->AddCurvePoint(p, i == 0);
        }
    }

    // What SaveEquation reports in the child: its code and the flag.
    static std::string Outcome(const std::string& Path) {
        const std::int32_t code = SaveEquation(Path);
        return "code " + std::to_string(code) + ", saved " + (MainForm->Saved ? "true" : "false");
    }

    QTemporaryDir Dir;
};

// The disk refuses bytes part way through the new file: the earlier file stays as it
// was and the equation stays unsaved, whether the file is small enough to be written in
// one piece at the end or large enough to be written as it goes.
TEST_F(OdeFileWriteFailure, RefusedWriteKeepsTheEarlierFileAndReportsIt) {
    ASSERT_TRUE(Dir.isValid());
    struct Case {
        const char* name;
        int points;
        bool earlierFile;
        // Bytes the disk takes of the new file; negative counts from its full size.
        long long limit;
    };
    const std::vector<Case> cases = {
        {"small file, refused after 4 KiB", 400, true, 4096},
        {"small file, last byte refused", 400, true, -1},
        {"small file, nothing taken", 400, true, 0},
        {"large file, refused after 4 KiB", 4000, true, 4096},
        {"large file, last byte refused", 4000, true, -1},
        {"small file, no earlier file", 400, false, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size of the new file, written where nothing limits it.
        MakeEquation(c.points);
        const std::string probe = PathOf("probe.qzt");
        ASSERT_EQ(SaveEquation(probe), 0);
        const std::vector<std::uint8_t> whole = ReadFileBytes(probe);
        ASSERT_TRUE(QFile::remove(QString::fromStdString(probe)));
        if (c.points == 400)
            ASSERT_LT(whole.size(), 16384u);
        else
            ASSERT_GT(whole.size(), 32768u);
        const auto limit = static_cast<rlim_t>(c.limit < 0 ? whole.size() + c.limit : c.limit);

        // The earlier file: another equation, saved intact.
        const std::string path = PathOf("equation.qzt");
        std::vector<std::uint8_t> earlier;
        if (c.earlierFile) {
            MakeEquation(300, "L + 1");
            ASSERT_EQ(SaveEquation(path), 0);
            earlier = ReadFileBytes(path);
            ASSERT_FALSE(earlier.empty());
        }

        MakeEquation(c.points);
        Form.Saved = true;
        const auto outcome = RunInChild([&] {
            IgnoreFileSizeSignal(); // as the program does at start-up
            if (!LimitFileSize(limit)) return std::string("no limit");
            return Outcome(path);
        });
        EXPECT_EQ(outcome, "code -4, saved false");
        EXPECT_EQ(QFile::exists(QString::fromStdString(path)), c.earlierFile);
        if (c.earlierFile) {
            const std::vector<std::uint8_t> now = ReadFileBytes(path);
            EXPECT_EQ(now.size(), earlier.size());
            EXPECT_TRUE(now == earlier) << "the earlier file changed";
        }
        // Nothing of the refused file is left behind.
        EXPECT_EQ(FolderListing(Dir.path()), c.earlierFile ? "equation.qzt" : "");

        // Where the disk takes every byte, the same equation is written.
        ASSERT_EQ(SaveEquation(path), 0);
        EXPECT_TRUE(ReadFileBytes(path) == whole);
        QFile::remove(QString::fromStdString(path));
    }
}

// A folder that takes no new file: the writable file there is saved all the same.
TEST_F(OdeFileWriteFailure, FolderWithoutRoomForANewFileStillTakesTheSave) {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir(Dir.path()).mkdir("locked"));
    const std::string path = PathOf("locked/equation.qzt");
    MakeEquation(400);
    ASSERT_EQ(SaveEquation(PathOf("probe.qzt")), 0);
    const std::vector<std::uint8_t> whole = ReadFileBytes(PathOf("probe.qzt"));
    MakeEquation(300, "L + 1");
    ASSERT_EQ(SaveEquation(path), 0);
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(chmod(PathOf("locked").c_str(), 0555), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);

    MakeEquation(400);
    Form.Saved = false;
    const auto outcome = RunInChild([&] {
        // The superuser writes into any folder; the test runs as an ordinary user.
        if (geteuid() == 0 && !BecomeUser()) return std::string("still root");
        if (access(PathOf("locked").c_str(), W_OK) == 0) return std::string("folder writable");
        if (access(path.c_str(), W_OK) != 0) return std::string("file not writable");
        return Outcome(path);
    });
    chmod(PathOf("locked").c_str(), 0755);
    EXPECT_EQ(outcome, "code 0, saved true");
    EXPECT_TRUE(ReadFileBytes(path) == whole);
}

// A disk that is really full: the message, the equation unsaved, the earlier file as it
// was and nothing left beside it.
TEST_F(OdeFileWriteFailure, FullDiskKeepsTheEarlierFile) {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const SmallDisk disk(PathOf("disk"), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = PathOf("disk/equation.qzt");
    MakeEquation(300, "L + 1");
    ASSERT_EQ(SaveEquation(path), 0);
    const std::vector<std::uint8_t> earlier = ReadFileBytes(path);
    ASSERT_TRUE(disk.FillUp("filler"));

    MakeEquation(4000);
    Form.Saved = true;
    EXPECT_EQ(Outcome(path), "code -4, saved false");
    EXPECT_TRUE(ReadFileBytes(path) == earlier) << "the earlier file changed";
    EXPECT_EQ(FolderListing(QString::fromStdString(PathOf("disk"))), "equation.qzt filler");
}

// A folder that takes no new file, on a full copy-on-write disk: the one case where the
// earlier file cannot be put back. Its contents survive in a copy, and the message says,
// after the usual one, that the file is damaged and where the copy is.
TEST_F(OdeFileWriteFailure, LockedFolderOnAFullCopyOnWriteDiskSaysWhereTheEarlierFileIs) {
    ASSERT_TRUE(Dir.isValid());
    const LockedFolderOnAFullDisk place(Dir.path().toStdString());
    if (!place.Mounted()) GTEST_SKIP() << place.Why();
    const std::string path = place.Locked() + "/equation.qzt";
    MakeEquation(100000, "L + 1");
    ASSERT_EQ(SaveEquation(path), 0);
    const std::vector<std::uint8_t> earlier = ReadFileBytes(path);
    ASSERT_GT(earlier.size(), 1u << 20);
    ASSERT_TRUE(place.Lock(path));

    MakeEquation(100000);
    Form.Saved = true;
    const auto outcome = RunInChild([&] {
        if (!place.EnterAsItsUser()) return std::string("still root");
        std::string kept;
        const std::int32_t code = SaveEquation(path, nullptr, &kept);
        return std::to_string(code) + (MainForm->Saved ? " saved" : " unsaved") + "|" +
               FileErrorText(code, kept);
    });
    const std::string kept = place.LeftInTemporary();
    EXPECT_EQ(outcome, "-4 unsaved|Error al escribir en el fichero\nEl propio fichero ha quedado dañado.\n"
                       "Su contenido anterior está en:\n" +
                           kept);
    EXPECT_TRUE(ReadFileBytes(kept) == earlier) << "the copy does not hold the earlier file";
    EXPECT_EQ(FolderListing(QString::fromStdString(place.Locked())), "equation.qzt");
}

} // namespace

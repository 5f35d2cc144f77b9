#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "ChildProcess.h"
#include "FileBytes.h"
#include "platform/FileWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that differ from those of another seed at almost every place.
Bytes Pattern(std::size_t Size, unsigned Seed) {
    Bytes b(Size);
    for (std::size_t i = 0; i < Size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 131 + Seed * 17 + i / 251) & 0xFF);
    return b;
}

struct stat StatOf(const std::string& Path) {
    struct stat st {};
    EXPECT_EQ(lstat(Path.c_str(), &st), 0) << Path;
    return st;
}

std::string Octal(mode_t Mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(Mode & 07777));
    return text;
}

std::string Outcome(const std::error_code& Error) {
    return Error ? Error.message() : std::string("written");
}

// How the file stands on disk before it receives new contents.
enum class Layout { NoFile, OneName, SecondLink };

const char* NameOf(Layout L) {
    switch (L) {
    case Layout::NoFile:
        return "no earlier file";
    case Layout::OneName:
        return "one name";
    case Layout::SecondLink:
        return "a second hard link";
    }
    return "";
}

class FileWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    std::string PathOf(const char* Name) const { return Dir.filePath(Name).toStdString(); }

    // The file "f" (and its second name "g") as the layout asks, holding Old.
    void Prepare(Layout L, const Bytes& Old, mode_t Mode = 0644) {
        if (L == Layout::NoFile) return;
        ASSERT_TRUE(WriteFileBytes(PathOf("f"), Old));
        ASSERT_EQ(chmod(PathOf("f").c_str(), Mode), 0);
        if (L == Layout::SecondLink) {
            ASSERT_EQ(link(PathOf("f").c_str(), PathOf("g").c_str()), 0);
        }
    }
    void Clean() {
        unlink(PathOf("f").c_str());
        unlink(PathOf("g").c_str());
    }

    QTemporaryDir Dir;
};

// A new file takes the mode the folder gives new files, whatever the umask.
TEST_F(FileWriter, NewFileGetsTheUsualMode) {
    const Bytes data = Pattern(5000, 1);
    for (const mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(Octal(mask));
        const auto outcome = RunInChild([&] {
            umask(mask);
            return Outcome(ReplaceFileContents(PathOf("f"), data));
        });
        EXPECT_EQ(outcome, "written");
        EXPECT_EQ(Octal(StatOf(PathOf("f")).st_mode), Octal(0666 & ~mask));
        EXPECT_TRUE(ReadFileBytes(PathOf("f")) == data);
        EXPECT_EQ(FolderListing(Dir.path()), "f");
        Clean();
    }
}

// New contents, larger and then smaller, keep the file's mode and every name it has: a
// second hard link sees them as well, and a symbolic link stays a link to the file.
TEST_F(FileWriter, ReplacedFileKeepsItsModeAndItsLinks) {
    struct Case {
        const char* name;
        Layout layout;
        mode_t mode;
        const char* through; // the name written to
    };
    ASSERT_TRUE(QDir(Dir.path()).mkdir("sub"));
    for (const Case& c : {Case{"private file", Layout::OneName, 0600, "f"},
                          Case{"file of mode 0754", Layout::OneName, 0754, "f"},
                          Case{"second hard link, written through the first", Layout::SecondLink, 0640, "f"},
                          Case{"second hard link, written through the second", Layout::SecondLink, 0640, "g"},
                          Case{"relative symbolic link", Layout::OneName, 0640, "l"},
                          Case{"symbolic link from another folder", Layout::OneName, 0640, "sub/l"}}) {
        SCOPED_TRACE(c.name);
        Prepare(c.layout, Pattern(3000, 2), c.mode);
        if (std::string(c.through) == "l") {
            ASSERT_EQ(symlink("f", PathOf("l").c_str()), 0);
        }
        if (std::string(c.through) == "sub/l") {
            ASSERT_EQ(symlink("../f", PathOf("sub/l").c_str()), 0);
        }
        const ino_t inode = StatOf(PathOf("f")).st_ino;
        for (const std::size_t size : {9000u, 700u}) {
            const Bytes data = Pattern(size, 3);
            EXPECT_EQ(Outcome(ReplaceFileContents(PathOf(c.through), data)), "written");
            EXPECT_TRUE(ReadFileBytes(PathOf("f")) == data);
            EXPECT_EQ(Octal(StatOf(PathOf("f")).st_mode), Octal(c.mode));
            if (c.layout == Layout::SecondLink) {
                EXPECT_TRUE(ReadFileBytes(PathOf("g")) == data);
                EXPECT_EQ(StatOf(PathOf("f")).st_ino, inode);
                EXPECT_EQ(StatOf(PathOf("f")).st_nlink, 2u);
            }
        }
        if (std::string(c.through) == "l") {
            EXPECT_TRUE(S_ISLNK(StatOf(PathOf("l")).st_mode));
            unlink(PathOf("l").c_str());
        }
        if (std::string(c.through) == "sub/l") {
            EXPECT_TRUE(S_ISLNK(StatOf(PathOf("sub/l")).st_mode));
            EXPECT_EQ(FolderListing(Dir.path() + "/sub"), "l");
            unlink(PathOf("sub/l").c_str());
        }
        EXPECT_EQ(FolderListing(Dir.path()), c.layout == Layout::SecondLink ? "f g sub" : "f sub");
        Clean();
    }
    // A link to a file not yet there makes the file and stays a link.
    ASSERT_EQ(symlink("f", PathOf("l").c_str()), 0);
    const Bytes data = Pattern(100, 4);
    EXPECT_EQ(Outcome(ReplaceFileContents(PathOf("l"), data)), "written");
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("l")).st_mode));
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == data);
}

// The modes of the files of the test folder open for writing, noted from inside the first
// write of contents: under a file-size limit of 0 its signal arrives right there.
mode_t SeenModes[8];
volatile sig_atomic_t SeenCount = 0;
char WatchedFolder[PATH_MAX];

extern "C" void NoteFilesBeingWritten(int) {
    for (int fd = 3; fd < 1024 && SeenCount < 8; ++fd) {
        const int flags = fcntl(fd, F_GETFL);
        struct stat st {};
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        char link[32] = "/proc/self/fd/";
        char digits[12];
        int n = 0;
        for (int v = fd; v > 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        for (std::size_t at = std::strlen(link); n > 0; ++at)
            link[at] = digits[--n];
        char target[PATH_MAX];
        const ssize_t length = readlink(link, target, sizeof target);
        const std::size_t folder = std::strlen(WatchedFolder);
        if (length <= static_cast<ssize_t>(folder) || std::memcmp(target, WatchedFolder, folder) != 0)
            continue;
        SeenModes[SeenCount] = st.st_mode;
        SeenCount = SeenCount + 1;
    }
}

// Contents meant for a private file are never in a file that others may read, not even
// for a moment: every file the writer puts bytes into has no wider mode than the file
// will have at the end.
TEST_F(FileWriter, NoFileTakesContentsUnderAWiderModeThanItEndsWith) {
    struct Case {
        const char* name;
        Layout layout;
        mode_t mode; // of the earlier file
        mode_t umask;
    };
    const Bytes data = Pattern(20000, 5);
    for (const Case& c : {Case{"private file, open umask", Layout::OneName, 0600, 0},
                          Case{"private file, usual umask", Layout::OneName, 0600, 022},
                          Case{"group-readable file with a second link", Layout::SecondLink, 0640, 0},
                          Case{"new file, umask 027", Layout::NoFile, 0, 027}}) {
        SCOPED_TRACE(c.name);
        Prepare(c.layout, Pattern(1000, 6), c.mode);
        const auto seen = RunInChild([&] {
            umask(c.umask);
            std::snprintf(WatchedFolder, sizeof WatchedFolder, "%s/",
                          QDir(Dir.path()).canonicalPath().toLocal8Bit().constData());
            struct sigaction action {};
            action.sa_handler = NoteFilesBeingWritten;
            if (sigaction(SIGXFSZ, &action, nullptr) != 0) return std::string("no handler");
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 0;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            const std::error_code error = ReplaceFileContents(PathOf("f"), data);
            if (error != std::errc::file_too_large) return "unexpected outcome: " + Outcome(error);
            std::string modes;
            for (int i = 0; i < SeenCount; ++i)
                modes += Octal(SeenModes[i]) + " ";
            return modes;
        });
        ASSERT_TRUE(seen.has_value());
        ASSERT_FALSE(seen->empty()) << "no write was seen";
        ASSERT_EQ(seen->find("unexpected"), std::string::npos) << *seen;

        // The mode the file ends with, written where nothing is limited.
        const auto outcome = RunInChild([&] {
            umask(c.umask);
            return Outcome(ReplaceFileContents(PathOf("f"), data));
        });
        ASSERT_EQ(outcome, "written");
        const mode_t final = StatOf(PathOf("f")).st_mode & 07777;
        EXPECT_EQ(Octal(final), Octal(c.layout == Layout::NoFile ? 0666 & ~c.umask : c.mode));
        for (std::size_t at = 0; at + 5 <= seen->size(); at += 5) {
            const auto mode = static_cast<mode_t>(std::stoul(seen->substr(at, 4), nullptr, 8));
            EXPECT_EQ(mode & ~final, 0u)
                << "contents written under mode " << Octal(mode) << ", final " << Octal(final);
        }
        Clean();
    }
}

// The disk refuses bytes part way (a file-size limit): the writer says so in the system's
// words, and the file, under every name it has, holds exactly what it held; a new name
// leaves nothing behind.
TEST_F(FileWriter, RefusedWriteLeavesTheFileAsItWasAndSaysWhy) {
    struct Case {
        Layout layout;
        std::size_t oldSize, newSize;
        rlim_t limit;
    };
    const std::vector<Case> cases = {
        {Layout::OneName, 20000, 30000, 4096},    {Layout::OneName, 20000, 30000, 29999},
        {Layout::SecondLink, 20000, 30000, 4096}, {Layout::SecondLink, 20000, 30000, 25000},
        {Layout::SecondLink, 30000, 20000, 4096}, {Layout::SecondLink, 20000, 30000, 0},
        {Layout::NoFile, 0, 30000, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.layout)) + ", " + std::to_string(c.oldSize) + " to " +
                     std::to_string(c.newSize) + " bytes, limit " + std::to_string(c.limit));
        const Bytes old = Pattern(c.oldSize, 7);
        Prepare(c.layout, old);
        const std::string before = FolderListing(Dir.path());
        const auto outcome = RunInChild([&] {
            IgnoreFileSizeSignal(); // as the program does at start-up
            if (!LimitFileSize(c.limit)) return std::string("no limit");
            return Outcome(ReplaceFileContents(PathOf("f"), Pattern(c.newSize, 8)));
        });
        EXPECT_EQ(outcome, std::make_error_code(std::errc::file_too_large).message());
        EXPECT_EQ(FolderListing(Dir.path()), before);
        if (c.layout != Layout::NoFile) {
            EXPECT_TRUE(ReadFileBytes(PathOf("f")) == old) << "the file changed";
        }
        if (c.layout == Layout::SecondLink) {
            EXPECT_TRUE(ReadFileBytes(PathOf("g")) == old) << "the link changed";
        }
        Clean();
    }
}

// A file the user may write, in a folder where he may not create files, takes the new
// contents in place; when the disk refuses them it keeps its own.
TEST_F(FileWriter, FolderThatTakesNoNewFileIsWrittenInPlace) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("locked"));
    const std::string path = PathOf("locked/f");
    const Bytes old = Pattern(20000, 9);
    ASSERT_TRUE(WriteFileBytes(path, old));
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(PathOf("locked").c_str(), 0555), 0);
    const ino_t inode = StatOf(path).st_ino;

    // The superuser creates files anywhere: the writer runs as an ordinary user.
    const auto asUser = [&](rlim_t Limit, const Bytes& Data) {
        return RunInChild([&] {
            if (geteuid() == 0 && !BecomeUser()) return std::string("still root");
            if (access(PathOf("locked").c_str(), W_OK) == 0) return std::string("folder writable");
            IgnoreFileSizeSignal(); // as the program does at start-up
            if (Limit > 0 && !LimitFileSize(Limit)) return std::string("no limit");
            return Outcome(ReplaceFileContents(path, Data));
        });
    };
    EXPECT_EQ(asUser(4096, Pattern(30000, 10)), std::make_error_code(std::errc::file_too_large).message());
    EXPECT_TRUE(ReadFileBytes(path) == old);
    for (const std::size_t size : {30000u, 500u}) {
        const Bytes data = Pattern(size, 11);
        EXPECT_EQ(asUser(0, data), "written");
        EXPECT_TRUE(ReadFileBytes(path) == data);
    }
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(Octal(StatOf(path).st_mode), "0666");
    EXPECT_EQ(FolderListing(Dir.path() + "/locked"), "f");
    chmod(PathOf("locked").c_str(), 0755);
}

// Another user's file keeps its owner and group, whoever saves it: the superuser, or a
// user of a shared folder who may write the file but not give a new one its owner. A
// file the user may not write is refused, although the folder would let it be replaced.
TEST_F(FileWriter, AnotherUsersFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make files of other owners";
    const uid_t owner = 12345;
    const gid_t group = 23456;
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0777), 0);
    struct Case {
        const char* name;
        mode_t mode;
        bool asUser;
        const char* outcome;
    };
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    for (const Case& c : {Case{"saved by the superuser", 0640, false, "written"},
                          Case{"saved by a user of the shared folder", 0666, true, "written"},
                          Case{"not writable by that user", 0644, true, denied.c_str()}}) {
        SCOPED_TRACE(c.name);
        const Bytes old = Pattern(4000, 12);
        Prepare(Layout::OneName, old, c.mode);
        ASSERT_EQ(chown(PathOf("f").c_str(), owner, group), 0);
        ASSERT_EQ(chmod(PathOf("f").c_str(), c.mode), 0);
        const Bytes data = Pattern(6000, 13);
        const auto outcome = RunInChild([&] {
            if (c.asUser && !BecomeUser()) return std::string("still root");
            return Outcome(ReplaceFileContents(PathOf("f"), data));
        });
        EXPECT_EQ(outcome, c.outcome);
        const struct stat st = StatOf(PathOf("f"));
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(Octal(st.st_mode), Octal(c.mode));
        EXPECT_TRUE(ReadFileBytes(PathOf("f")) == (std::string(c.outcome) == "written" ? data : old));
        EXPECT_EQ(FolderListing(Dir.path()), "f");
        Clean();
    }
}

// On a disk that is really full the file keeps every byte and nothing is left beside it;
// contents that fit in the place the file already takes are written in place.
TEST_F(FileWriter, FullDiskLeavesTheFileAsItWas) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const SmallDisk disk(PathOf("disk"), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << "a file system of its own needs the superuser";
    const QString folder = Dir.path() + "/disk";
    const std::string f = PathOf("disk/f"), g = PathOf("disk/g");
    const std::string full = std::make_error_code(std::errc::no_space_on_device).message();
    struct Case {
        Layout layout;
        std::size_t newSize;
        const char* outcome;
    };
    for (const Case& c :
         {Case{Layout::OneName, 50000, full.c_str()}, Case{Layout::SecondLink, 50000, full.c_str()},
          Case{Layout::SecondLink, 8000, "written"}, Case{Layout::NoFile, 5000, full.c_str()}}) {
        SCOPED_TRACE(std::string(NameOf(c.layout)) + ", " + std::to_string(c.newSize) + " bytes");
        const Bytes old = Pattern(20000, 14);
        if (c.layout != Layout::NoFile) {
            ASSERT_TRUE(WriteFileBytes(f, old));
        }
        if (c.layout == Layout::SecondLink) {
            ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
        }
        ASSERT_TRUE(disk.FillUp("filler"));
        const std::string before = FolderListing(folder);

        const Bytes data = Pattern(c.newSize, 15);
        EXPECT_EQ(Outcome(ReplaceFileContents(f, data)), c.outcome);
        EXPECT_EQ(FolderListing(folder), before);
        const Bytes& expected = std::string(c.outcome) == "written" ? data : old;
        if (c.layout != Layout::NoFile) {
            EXPECT_TRUE(ReadFileBytes(f) == expected);
        }
        if (c.layout == Layout::SecondLink) {
            EXPECT_TRUE(ReadFileBytes(g) == expected);
        }
        for (const std::string& p : {f, g, PathOf("disk/filler")})
            unlink(p.c_str());
    }
}

// Names that stand for no file that could take contents are refused at once.
TEST_F(FileWriter, FolderPipeOrMissingFolderIsRefused) {
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0644), 0);
    const Bytes data = Pattern(10, 16);
    EXPECT_EQ(ReplaceFileContents(Dir.path().toStdString(), data), std::errc::is_a_directory);
    EXPECT_EQ(ReplaceFileContents(PathOf("missing/f"), data), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ReplaceFileContents(PathOf("pipe"), data), std::errc::invalid_argument);
    EXPECT_EQ(FolderListing(Dir.path()), "pipe");
}

} // namespace

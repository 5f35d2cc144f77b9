#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/xattr.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "FileBytes.h"
#include "TestDisks.h"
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

// What the writer says of saving Data as File, and the copy it names after a bar:
// "written|", "reason|" where it names none, "reason|copy".
std::string OutcomeAndCopy(const std::string& File, const std::vector<std::uint8_t>& Data) {
    std::string kept;
    const std::error_code error = ReplaceFileContents(File, Data, &kept);
    return Outcome(error) + "|" + kept;
}

// When the file's bytes last changed, in nanoseconds.
std::int64_t ModifiedAt(const std::string& Path) {
    const struct stat st = StatOf(Path);
    return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// In a child: the system answers every call of these numbers with Error, as a disk or a
// kernel without them would.
bool RefuseCalls(std::initializer_list<long> Numbers, int Error) {
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    const auto count = static_cast<unsigned char>(Numbers.size());
    for (const long number : Numbers) {
        // Past the jumps still to come and the allowing return, to the refusing one.
        const auto still = static_cast<unsigned char>(count - (filter.size() - 1));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), still, 0));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<__u32>(Error)));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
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

    // The file "f" (and its second name "g") as the layout asks, holding Old, in the test's
    // folder or in Folder.
    void Prepare(Layout L, const Bytes& Old, mode_t Mode = 0644, const std::string& Folder = {}) {
        if (L == Layout::NoFile) return;
        const std::string f = Folder.empty() ? PathOf("f") : Folder + "/f";
        ASSERT_TRUE(WriteFileBytes(f, Old));
        ASSERT_EQ(chmod(f.c_str(), Mode), 0);
        if (L == Layout::SecondLink) {
            ASSERT_EQ(link(f.c_str(), (Folder.empty() ? PathOf("g") : Folder + "/g").c_str()), 0);
        }
    }
    void Clean() {
        unlink(PathOf("f").c_str());
        unlink(PathOf("g").c_str());
    }

    // The file "own/f" holding Old with Mode, in the folder "own": both belong to user 65534
    // where the test runs as the superuser, else to the test's own user.
    void PrepareUsersOwnFile(const Bytes& Old, mode_t Mode) {
        const std::string folder = PathOf("own"), f = PathOf("own/f");
        ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_TRUE(QDir(Dir.path()).mkpath("own"));
        ASSERT_TRUE(WriteFileBytes(f, Old));
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(f.c_str(), Mode), 0);
    }
    // What the writer says when that user saves Data as "own/f", in the folder he may write,
    // under a file-size limit where one is given.
    std::string SavedByTheUser(const Bytes& Data, rlim_t Limit = RLIM_INFINITY) const {
        return RunInChild([&] {
                   if (geteuid() == 0 && !BecomeUser()) return std::string("still root");
                   if (access(PathOf("own").c_str(), W_OK) != 0) return std::string("folder not writable");
                   IgnoreFileSizeSignal(); // as the program does at start-up
                   if (!LimitFileSize(Limit)) return std::string("no limit");
                   return Outcome(ReplaceFileContents(PathOf("own/f"), Data));
               })
            .value_or("the child failed");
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
            const ino_t before = StatOf(PathOf("f")).st_ino;
            const Bytes data = Pattern(size, 3);
            EXPECT_EQ(Outcome(ReplaceFileContents(PathOf(c.through), data)), "written");
            EXPECT_TRUE(ReadFileBytes(PathOf("f")) == data);
            EXPECT_EQ(Octal(StatOf(PathOf("f")).st_mode), Octal(c.mode));
            if (c.layout == Layout::SecondLink) {
                EXPECT_TRUE(ReadFileBytes(PathOf("g")) == data);
                EXPECT_EQ(StatOf(PathOf("f")).st_ino, inode);
                EXPECT_EQ(StatOf(PathOf("f")).st_nlink, 2u);
            } else {
                // A file of one name is replaced whole, never left half written.
                EXPECT_NE(StatOf(PathOf("f")).st_ino, before) << "written in place";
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

// A system call the traced child stopped at, on its way in or, once it ran, on its way out.
struct CallStop {
    pid_t Pid = 0; // the child: its open files are /proc/<Pid>/fd/<n>
    bool Entry = true;
    long Number = -1;
    std::array<std::uint64_t, 6> Args{};
    std::int64_t Result = 0; // on the way out: what the call returns, -errno where it failed
};

// What the tracer does at a stop: lets the call go, refuses it on its way in (it is not
// made and fails with Error), answers it on its way in as done (it is not made and
// succeeds, a write as if all its bytes went in, as on a disk that does not keep what it
// was asked), or kills the child there.
struct Answer {
    enum { Go, Refuse, Pretend, Kill } What = Go;
    int Error = 0;
};

// Runs Body in a child stopped at every system call it makes, and calls Look at each stop:
// the test sees every state the files pass through, from the moment one is created, and
// may make any call fail or end the child there. Returns what Body returned, or nothing
// when the child could not be traced, failed or was killed.
std::optional<std::string> RunTraced(const std::function<std::string()>& Body,
                                     const std::function<Answer(const CallStop&)>& Look) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(4);
        raise(SIGSTOP);
        const std::string out = Body();
        const bool sent = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(sent ? 0 : 5);
    }
    close(fds[1]);
    const auto setRegister = [pid](unsigned long long user_regs_struct::*Register, long long Value) {
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
        regs.*Register = static_cast<unsigned long long>(Value);
        return ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
    };
    int status = 0;
    bool traced = waitpid(pid, &status, 0) == pid && WIFSTOPPED(status) &&
                  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
    int signal = 0;
    // What the call not made on its way in returns on its way out: -errno, or 0.
    std::optional<long long> given;
    CallStop stop;
    stop.Pid = pid;
    while (traced && ptrace(PTRACE_SYSCALL, pid, nullptr, signal) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFSTOPPED(status)) {
        signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        __ptrace_syscall_info info{};
        if (signal != 0 || ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
        stop.Entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
        if (stop.Entry) {
            stop.Number = static_cast<long>(info.entry.nr);
            std::copy(std::begin(info.entry.args), std::end(info.entry.args), stop.Args.begin());
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            stop.Result = info.exit.rval;
            if (given) {
                traced = setRegister(&user_regs_struct::rax, *given);
                stop.Result = *given;
                given.reset();
            }
        } else {
            continue;
        }
        const Answer answer = Look(stop);
        if (answer.What == Answer::Kill) break;
        if ((answer.What == Answer::Refuse || answer.What == Answer::Pretend) && stop.Entry) {
            // A call number of -1 is no call: the child goes straight on to the way out.
            traced = traced && setRegister(&user_regs_struct::orig_rax, -1);
            const bool write = stop.Number == SYS_write || stop.Number == SYS_pwrite64;
            given = answer.What == Answer::Refuse ? -answer.Error
                    : write                       ? static_cast<long long>(stop.Args[2])
                                                  : 0;
        }
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) kill(pid, SIGKILL);
    while (!WIFEXITED(status) && !WIFSIGNALED(status) && waitpid(pid, &status, 0) == pid) {
    }
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    if (!traced || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Contents meant for a private file are never in a file that others may read, not even
// for a moment: every file in the folder has, from its creation on, no wider mode than the
// file will have at the end.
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
        // Every mode a file of the folder has at some stop, and which files were seen.
        std::set<mode_t> modes;
        std::set<ino_t> files;
        const auto look = [&](const CallStop&) {
            for (const QFileInfo& entry :
                 QDir(Dir.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
                struct stat st {};
                if (lstat(entry.filePath().toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                modes.insert(st.st_mode & 07777);
                files.insert(st.st_ino);
            }
            return Answer{};
        };
        const auto outcome = RunTraced(
            [&] {
                umask(c.umask);
                return Outcome(ReplaceFileContents(PathOf("f"), data));
            },
            look);
        ASSERT_EQ(outcome, "written");
        ASSERT_EQ(files.count(StatOf(PathOf("f")).st_ino), 1u)
            << "the file was not seen while it was written";
        const mode_t final = StatOf(PathOf("f")).st_mode & 07777;
        EXPECT_EQ(Octal(final), Octal(c.layout == Layout::NoFile ? 0666 & ~c.umask : c.mode));
        EXPECT_TRUE(ReadFileBytes(PathOf("f")) == data);
        for (const mode_t mode : modes)
            EXPECT_EQ(mode & ~final, 0u) << "a file of mode " << Octal(mode) << ", final " << Octal(final);
        Clean();
    }
}

// A system call that changes a file's bytes, length, room, names or attributes.
struct FileCall {
    long Number;
    const char* Name;
    int FdArgument; // the argument that holds the file it changes; -1 where it names the file
    enum { Other, Bytes, Sync } Effect; // Bytes: bytes, length or room; Sync: to the disk
};

const FileCall kFileCalls[] = {
    {SYS_write, "write", 0, FileCall::Bytes},
    {SYS_pwrite64, "pwrite64", 0, FileCall::Bytes},
    {SYS_writev, "writev", 0, FileCall::Bytes},
    {SYS_pwritev, "pwritev", 0, FileCall::Bytes},
    {SYS_pwritev2, "pwritev2", 0, FileCall::Bytes},
    {SYS_copy_file_range, "copy_file_range", 2, FileCall::Bytes},
    {SYS_ftruncate, "ftruncate", 0, FileCall::Bytes},
    {SYS_fallocate, "fallocate", 0, FileCall::Bytes},
    {SYS_ioctl, "ioctl", 0, FileCall::Bytes}, // cloning only
    {SYS_fsync, "fsync", 0, FileCall::Sync},
    {SYS_fdatasync, "fdatasync", 0, FileCall::Sync},
    {SYS_syncfs, "syncfs", 0, FileCall::Other},
    {SYS_fchmod, "fchmod", 0, FileCall::Other},
    {SYS_fchown, "fchown", 0, FileCall::Other},
    {SYS_fsetxattr, "fsetxattr", 0, FileCall::Other},
    {SYS_fremovexattr, "fremovexattr", 0, FileCall::Other},
    {SYS_open, "open", -1, FileCall::Other}, // making a file only
    {SYS_openat, "openat", -1, FileCall::Other},
    {SYS_rename, "rename", -1, FileCall::Other},
    {SYS_renameat, "renameat", -1, FileCall::Other},
    {SYS_renameat2, "renameat2", -1, FileCall::Other},
    {SYS_link, "link", -1, FileCall::Other},
    {SYS_linkat, "linkat", -1, FileCall::Other},
    {SYS_chmod, "chmod", -1, FileCall::Other},
    {SYS_fchmodat, "fchmodat", -1, FileCall::Other},
    {SYS_chown, "chown", -1, FileCall::Other},
    {SYS_fchownat, "fchownat", -1, FileCall::Other},
    {SYS_setxattr, "setxattr", -1, FileCall::Other},
    {SYS_lsetxattr, "lsetxattr", -1, FileCall::Other},
    {SYS_removexattr, "removexattr", -1, FileCall::Other},
    {SYS_lremovexattr, "lremovexattr", -1, FileCall::Other},
};

// The name through which the parent reaches the open file that argument Argument of the
// call the child stopped at holds.
std::string DescriptorPath(const CallStop& S, std::size_t Argument) {
    return "/proc/" + std::to_string(S.Pid) + "/fd/" + std::to_string(static_cast<int>(S.Args[Argument]));
}

// The file-changing call the child stopped at, and in File the file it changes by
// descriptor; nothing for any other call, for a call on a pipe or another file that is no
// file on disk, for an open that makes no file and for an ioctl that does not clone.
const FileCall* FileCallAt(const CallStop& S, struct stat& File) {
    const FileCall* call = std::find_if(std::begin(kFileCalls), std::end(kFileCalls),
                                        [&](const FileCall& C) { return C.Number == S.Number; });
    if (call == std::end(kFileCalls)) return nullptr;
    if (S.Number == SYS_open || S.Number == SYS_openat) {
        const std::uint64_t flags = S.Args[S.Number == SYS_open ? 1 : 2];
        return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? call : nullptr;
    }
    const auto request = static_cast<unsigned>(S.Args[1]);
    if (S.Number == SYS_ioctl && request != FICLONE && request != FICLONERANGE) return nullptr;
    if (call->FdArgument < 0) return call;
    const std::string fd = DescriptorPath(S, static_cast<std::size_t>(call->FdArgument));
    if (stat(fd.c_str(), &File) != 0 || !(S_ISREG(File.st_mode) || S_ISDIR(File.st_mode))) return nullptr;
    return call;
}

// Whether the write the child stopped at writes bytes that begin as Data.
bool WritesFrom(const CallStop& S, const Bytes& Data) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, S.Pid, reinterpret_cast<void*>(S.Args[1]), nullptr);
    return errno == 0 && S.Args[2] >= sizeof word && Data.size() >= sizeof word &&
           std::memcmp(&word, Data.data(), sizeof word) == 0;
}

// The text the child keeps at Address, to its end.
std::string TextAt(pid_t Pid, std::uint64_t Address) {
    std::string text;
    for (;;) {
        errno = 0;
        const long word =
            ptrace(PTRACE_PEEKDATA, Pid, reinterpret_cast<void*>(Address + text.size()), nullptr);
        if (errno != 0) return text;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (std::size_t i = 0; i < sizeof word; ++i) {
            if (bytes[i] == '\0') return text;
            text += bytes[i];
        }
    }
}

// A disk that dies part way through a save: the N-th file-changing call fails once, or
// every one from the N-th on fails (EIO, ENOSPC), or the save is killed at its N-th, for
// every N of a clean save, on this machine's disk, on a copy-on-write one and through FUSE;
// where the N-th is a cut, it or every cut from it on is answered as done without cutting.
// Through FUSE, where a disk can answer so, the write of the new bytes, or every write from
// it on, is answered as made without being made: the save is refused with the earlier bytes
// whole, or their copy named where they could not be put back. A copy holding the earlier
// bytes is synced before the first byte goes into the file, and after every call either the
// file is whole and synced or a synced file holds the earlier bytes. The save then ends as
// the writer promises: the file whole (new or earlier bytes) under every name, or a named
// copy that holds the earlier bytes; the mode kept; nothing else left, but a killed save's
// copies.
TEST_F(FileWriter, DiskThatDiesAtAnyCallLosesNoEarlierByte) {
    enum class Where { ThisDisk, ThroughFuse, OnBtrfs };
    struct Case {
        const char* name;
        Layout layout;
        bool locked; // the folder takes no new file from the user who saves
        std::size_t newSize;
        Where where = Where::ThisDisk;
    };
    // How a save must end, beyond what the writer promises of every save.
    enum class Must { EndAsPromised, BeWritten, KeepTheEarlierBytes };
    // How the disk fails at the N-th call.
    struct Fault {
        const char* name;
        Answer answer;              // to the failing calls
        bool once;                  // only that call fails
        const char* at = nullptr;   // the N-th call is this one
        const char* only = nullptr; // only calls whose names begin so fail
        Must must = Must::EndAsPromised;
    };
    const char* const newBytes = "pwrite64 of the new bytes";
    const Bytes old = Pattern(12000, 40);
    // The folder and the temporary folder the case saves in: on this machine's disk, on a
    // folder of it reached through bindfs, or on the btrfs.
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
    QTemporaryDir btrfsTop, fuseTop;
    ASSERT_TRUE(btrfsTop.isValid() && fuseTop.isValid());
    for (const QTemporaryDir* top : {&btrfsTop, &fuseTop}) {
        ASSERT_EQ(chmod(top->path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_TRUE(QDir(top->path()).mkdir("disk"));
    }
    ASSERT_TRUE(QDir(fuseTop.path()).mkdir("under"));
    const CopyOnWriteDisk btrfs(btrfsTop.filePath("disk").toStdString(), btrfsTop.filePath("disk.img").toStdString());
    const FolderThroughFuse fuse(fuseTop.filePath("disk").toStdString(),
                                 fuseTop.filePath("under").toStdString());
    const auto folderOf = [&](Where W) {
        return W == Where::ThisDisk ? Dir.path()
                                    : (W == Where::OnBtrfs ? btrfsTop : fuseTop).filePath("disk");
    };
    for (const Where where : {Where::ThisDisk, Where::ThroughFuse, Where::OnBtrfs}) {
        if ((where == Where::ThroughFuse && !fuse.Mounted()) || (where == Where::OnBtrfs && !btrfs.Mounted()))
            continue;
        ASSERT_TRUE(QDir(folderOf(where)).mkdir("tmp"));
        ASSERT_EQ(chmod((folderOf(where) + "/tmp").toLocal8Bit().constData(), 01777), 0);
    }
    std::string f, g, tmp;
    QString folder;
    using FileId = std::pair<dev_t, ino_t>;
    // One save that breaks a rule tells much; a few tell which calls are at fault.
    constexpr int kFailingRunsShown = 3;
    const auto failuresSoFar = [] {
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    };
    // Whether a file of the folder or the temporary folder holds exactly the earlier bytes;
    // with Among, only one of those files.
    const auto earlierBytesKept = [&](const std::set<FileId>* Among) {
        for (const QString& in : {folder, QString::fromStdString(tmp)})
            for (const QFileInfo& entry : QDir(in).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
                const std::string path = entry.filePath().toStdString();
                struct stat st {};
                if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                    (Among && Among->count({st.st_dev, st.st_ino}) == 0))
                    continue;
                if (ReadFileBytes(path) == old) return true;
            }
        return false;
    };
    std::vector<Case> cases;
    for (const Where where : {Where::ThisDisk, Where::ThroughFuse, Where::OnBtrfs})
        for (Case c : {Case{"one name, longer", Layout::OneName, false, 30000},
                       Case{"one name, shorter", Layout::OneName, false, 5000},
                       Case{"one name, of the same length", Layout::OneName, false, 12000},
                       Case{"two links, longer", Layout::SecondLink, false, 30000},
                       Case{"two links, shorter", Layout::SecondLink, false, 5000},
                       Case{"two links, of the same length", Layout::SecondLink, false, 12000},
                       Case{"a folder that takes no new file, longer", Layout::OneName, true, 30000},
                       Case{"a folder that takes no new file, shorter", Layout::OneName, true, 5000}}) {
            c.where = where;
            cases.push_back(c);
        }
    for (const Case& c : cases) {
        if (c.where == Where::ThroughFuse && !fuse.Mounted()) GTEST_SKIP() << fuse.Why();
        if (c.where == Where::OnBtrfs && !btrfs.Mounted()) GTEST_SKIP() << btrfs.Why();
        const std::string name = std::string(c.name) + (c.where == Where::OnBtrfs       ? ", on a btrfs"
                                                        : c.where == Where::ThroughFuse ? ", through FUSE"
                                                                                        : "");
        folder = folderOf(c.where);
        f = folder.toStdString() + "/f";
        g = folder.toStdString() + "/g";
        tmp = folder.toStdString() + "/tmp";
        const mode_t mode = c.locked ? 0666 : 0640;
        const Bytes data = Pattern(c.newSize, 41);
        std::vector<std::string> names = {f};
        if (c.layout == Layout::SecondLink) names.push_back(g);
        const auto everyNameHolds = [&](const Bytes& Expected) {
            return std::all_of(names.begin(), names.end(),
                               [&](const std::string& N) { return ReadFileBytes(N) == Expected; });
        };
        // Whether the file, under every name, holds the earlier or the new bytes, and is
        // synced since it last changed.
        const auto wholeAndSynced = [&](const std::set<FileId>& Synced) {
            struct stat st {};
            return stat(f.c_str(), &st) == 0 && Synced.count({st.st_dev, st.st_ino}) == 1 &&
                   (everyNameHolds(old) || everyNameHolds(data));
        };

        // How a save ended, as the writer promises it and as Required asks; a killed save has
        // no outcome.
        const auto checkEnd = [&](const std::optional<std::string>& Outcome, bool Killed, Must Required) {
            const struct stat st = StatOf(f);
            EXPECT_EQ(Octal(st.st_mode), Octal(mode)) << "the mode changed";
            if (c.layout == Layout::SecondLink) {
                EXPECT_EQ(StatOf(g).st_ino, st.st_ino) << "the links were parted";
            }
            const Bytes now = ReadFileBytes(f);
            // Files of the folder and the temporary folder that are none of the file's names.
            std::string left;
            for (const QString& in : {folder, QString::fromStdString(tmp)})
                for (const QFileInfo& entry : QDir(in).entryInfoList(
                         QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                    const std::string path = entry.filePath().toStdString();
                    if (path == tmp || std::find(names.begin(), names.end(), path) != names.end()) continue;
                    left += (left.empty() ? "" : " ") + path;
                    if (Killed) {
                        EXPECT_TRUE(entry.fileName().startsWith(".velmora-") &&
                                    entry.fileName().endsWith(".tmp"))
                            << "left behind: " << path;
                    }
                }
            if (Killed) {
                EXPECT_TRUE(now == old || now == data || earlierBytesKept(nullptr))
                    << "the file is left neither old nor new, and no copy holds its earlier bytes";
                return;
            }
            ASSERT_TRUE(Outcome.has_value()) << "the child failed";
            const std::size_t bar = Outcome->find('|');
            ASSERT_NE(bar, std::string::npos) << *Outcome;
            const std::string result = Outcome->substr(0, bar), kept = Outcome->substr(bar + 1);
            if (Required == Must::BeWritten) {
                EXPECT_EQ(result, "written");
            }
            if (Required == Must::KeepTheEarlierBytes) {
                EXPECT_NE(result, "written");
                EXPECT_TRUE(now == old) << "refused, but the file does not hold the earlier bytes";
            }
            if (result == "written") {
                EXPECT_TRUE(now == data) << "written, but the file does not hold the new bytes";
            } else if (now == old) {
                EXPECT_EQ(kept, "") << "a copy is named although the file is whole";
            } else {
                EXPECT_NE(kept, "") << "the file is left " << (now == data ? "new" : "damaged") << " after \""
                                    << result << "\", and no copy is named";
            }
            const bool copyThere = !kept.empty() && access(kept.c_str(), F_OK) == 0;
            if (!kept.empty()) {
                EXPECT_TRUE(ReadFileBytes(kept) == old)
                    << "the named copy " << kept
                    << (copyThere ? " does not hold the earlier bytes" : " does not exist");
            }
            EXPECT_EQ(left, copyThere ? kept : "") << "files left beside the file";
        };

        // One save: the At-th file-changing call fails as Failing says, and so does every
        // one after it (or every one Failing names) unless only that one fails; At 0 fails
        // none. Calls receives the file-changing calls it made.
        const auto save = [&](std::size_t At, const Fault& Failing, std::vector<std::string>& Calls) {
            ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0755), 0);
            for (const QString& in : {folder, QString::fromStdString(tmp)})
                for (const QString& name : QDir(in).entryList(QDir::Files | QDir::Hidden | QDir::System))
                    ASSERT_TRUE(QDir(in).remove(name));
            Prepare(c.layout, old, mode, folder.toStdString());
            ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), c.locked ? 0555 : 0755), 0);
            const struct stat st = StatOf(f);
            const FileId file{st.st_dev, st.st_ino};

            std::set<FileId> synced = {file}; // files synced since they last changed
            bool fileChanged = false;
            std::string broken; // the first rule a stop broke
            const auto look = [&](const CallStop& S) {
                struct stat changed {};
                const FileCall* call = FileCallAt(S, changed);
                // A removal is let through even where later calls fail: refusing it could
                // only leave a file behind, and the killed saves show what is left.
                const bool removal = S.Number == SYS_unlink || S.Number == SYS_unlinkat;
                const FileId id{changed.st_dev, changed.st_ino};
                if (S.Entry && call) {
                    Calls.push_back(S.Number == SYS_pwrite64 && WritesFrom(S, data) ? newBytes : call->Name);
                    if (At > 0 && (Failing.once ? Calls.size() == At : Calls.size() >= At) &&
                        (!Failing.only || Calls.back().starts_with(Failing.only)))
                        return Failing.answer;
                    if (call->Effect != FileCall::Bytes) return Answer{};
                    synced.erase(id);
                    if (id == file && !fileChanged) {
                        fileChanged = true;
                        if (broken.empty() && !earlierBytesKept(&synced))
                            broken = "call " + std::to_string(Calls.size()) + " (" + call->Name +
                                     ") changes the file before a synced copy holds its earlier bytes";
                    }
                } else if (!S.Entry && (call || removal)) {
                    if (call && call->Effect == FileCall::Sync && S.Result == 0) synced.insert(id);
                    if (broken.empty() && !wholeAndSynced(synced) && !earlierBytesKept(&synced))
                        broken = std::string("after ") + (call ? call->Name : "a removal") + ", call " +
                                 std::to_string(Calls.size()) +
                                 ": the file is not whole and synced, and no synced file holds its earlier bytes";
                }
                return Answer{};
            };
            const auto outcome = RunTraced(
                [&] {
                    if (c.locked && geteuid() == 0 && !BecomeUser()) return std::string("still root");
                    setenv("TMPDIR", tmp.c_str(), 1);
                    return OutcomeAndCopy(f, data);
                },
                look);
            EXPECT_EQ(broken, "");
            checkEnd(outcome, At > 0 && Failing.answer.What == Answer::Kill && Calls.size() >= At,
                     Failing.must);
        };

        std::vector<std::string> calls;
        {
            SCOPED_TRACE(name + ", no call failing");
            save(0, Fault{"none", Answer{}, false}, calls);
        }
        int failing = 0;
        for (std::size_t n = 1; n <= calls.size() && failing < kFailingRunsShown; ++n)
            for (const Fault& fault :
                 {Fault{"EIO from there on", Answer{Answer::Refuse, EIO}, false},
                  Fault{"ENOSPC from there on", Answer{Answer::Refuse, ENOSPC}, false},
                  Fault{"EIO there only", Answer{Answer::Refuse, EIO}, true},
                  Fault{"killed there", Answer{Answer::Kill}, false},
                  // A cut the disk did not keep once is made again.
                  Fault{"a cut answered there without cutting", Answer{Answer::Pretend}, true, "ftruncate",
                        "ftruncate", Must::BeWritten},
                  Fault{"every cut from there on answered without cutting", Answer{Answer::Pretend}, false,
                        "ftruncate", "ftruncate"},
                  Fault{"the new bytes answered there as written without writing", Answer{Answer::Pretend},
                        true, newBytes, newBytes, Must::KeepTheEarlierBytes},
                  Fault{"every write from there on answered without writing", Answer{Answer::Pretend}, false,
                        newBytes, "pwrite64"}}) {
                if (fault.at && calls[n - 1] != fault.at) continue;
                // The writer trusts this machine's own disks to keep what they say they wrote.
                if (fault.at == newBytes && c.where != Where::ThroughFuse) continue;
                SCOPED_TRACE(name + ", call " + std::to_string(n) + " of " + std::to_string(calls.size()) + " (" +
                             calls[n - 1] + "): " + fault.name);
                const int failures = failuresSoFar();
                std::vector<std::string> seen;
                save(n, fault, seen);
                if (failuresSoFar() > failures && ++failing == kFailingRunsShown) {
                    if (n < calls.size()) ADD_FAILURE() << name << ": later calls not tried";
                    break;
                }
            }
    }
}

// A save that makes the file shorter, on a disk that answers every cut as made without
// making it, is refused with an I/O error of its own, not a reason an earlier call left
// behind; the file keeps its earlier bytes under both names and nothing is named.
TEST_F(FileWriter, ShorterSaveTheDiskDoesNotCutFailsWithAnIoError) {
    const Bytes old = Pattern(12000, 69);
    Prepare(Layout::SecondLink, old);
    const auto outcome =
        RunTraced([&] { return OutcomeAndCopy(PathOf("f"), Pattern(5000, 70)); },
                  [](const CallStop& S) {
                      return S.Entry && S.Number == SYS_ftruncate ? Answer{Answer::Pretend} : Answer{};
                  });
    EXPECT_EQ(outcome, std::make_error_code(std::errc::io_error).message() + "|");
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == old);
    EXPECT_TRUE(ReadFileBytes(PathOf("g")) == old);
    EXPECT_EQ(FolderListing(Dir.path()), "f g");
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
// contents in place; when the disk refuses them it keeps its own. The copy of its earlier
// bytes, made in the temporary folder, is gone again either way.
TEST_F(FileWriter, FolderThatTakesNoNewFileIsWrittenInPlace) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("locked"));
    const std::string path = PathOf("locked/f");
    const Bytes old = Pattern(20000, 9);
    ASSERT_TRUE(WriteFileBytes(path, old));
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(PathOf("locked").c_str(), 0555), 0);
    // The copy of the earlier bytes goes to the temporary folder, and leaves it again.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("tmp"));
    ASSERT_EQ(chmod(PathOf("tmp").c_str(), 01777), 0);
    const ino_t inode = StatOf(path).st_ino;

    // The superuser creates files anywhere: the writer runs as an ordinary user.
    const auto asUser = [&](rlim_t Limit, const Bytes& Data) {
        return RunInChild([&] {
            if (geteuid() == 0 && !BecomeUser()) return std::string("still root");
            if (access(PathOf("locked").c_str(), W_OK) == 0) return std::string("folder writable");
            setenv("TMPDIR", PathOf("tmp").c_str(), 1);
            IgnoreFileSizeSignal(); // as the program does at start-up
            if (Limit > 0 && !LimitFileSize(Limit)) return std::string("no limit");
            return Outcome(ReplaceFileContents(path, Data));
        });
    };
    // Refused before the copy is whole, and after the file was overwritten in part.
    for (const rlim_t limit : {4096u, 25000u}) {
        EXPECT_EQ(asUser(limit, Pattern(30000, 10)),
                  std::make_error_code(std::errc::file_too_large).message());
        EXPECT_TRUE(ReadFileBytes(path) == old);
        EXPECT_EQ(FolderListing(Dir.path() + "/tmp"), "");
    }
    for (const std::size_t size : {30000u, 500u}) {
        const Bytes data = Pattern(size, 11);
        EXPECT_EQ(asUser(0, data), "written");
        EXPECT_TRUE(ReadFileBytes(path) == data);
        EXPECT_EQ(FolderListing(Dir.path() + "/tmp"), "");
    }
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(Octal(StatOf(path).st_mode), "0666");
    EXPECT_EQ(FolderListing(Dir.path() + "/locked"), "f");
    chmod(PathOf("locked").c_str(), 0755);
}

// Two saves of a file written in place (it has two names) at the same moment, as from two
// windows or two copies of the program: every round ends as one save's bytes under both
// names, both saves say so, and nothing is left beside the file.
TEST_F(FileWriter, TwoSavesAtOnceNeverInterleave) {
    const Bytes old = Pattern(20000, 50), shorter = Pattern(5000, 51), longer = Pattern(30000, 52);
    for (int round = 0; round < 50 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Prepare(Layout::SecondLink, old);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        // Each child waits until the pipe is closed by all, then saves.
        const auto save = [&](const Bytes& Data) {
            return StartInChild([&] {
                close(start[1]);
                char go = 0;
                if (read(start[0], &go, 1) != 0) return std::string("no start");
                return OutcomeAndCopy(PathOf("f"), Data);
            });
        };
        const Child one = save(shorter), two = save(longer);
        close(start[0]);
        close(start[1]);
        EXPECT_EQ(FinishChild(one), "written|");
        EXPECT_EQ(FinishChild(two), "written|");
        const Bytes now = ReadFileBytes(PathOf("f"));
        EXPECT_TRUE(now == shorter || now == longer) << "the file holds neither save's bytes (" << now.size()
                                                     << " bytes)";
        EXPECT_TRUE(ReadFileBytes(PathOf("g")) == now);
        EXPECT_EQ(FolderListing(Dir.path()), "f g");
        Clean();
    }
}

// A file another program holds locked, with both kinds of lock, is waited for only a few
// seconds: the save is then refused in the system's words, the file untouched.
TEST_F(FileWriter, FileLockedElsewhereIsRefusedWithinSeconds) {
    const Bytes old = Pattern(20000, 53);
    Prepare(Layout::SecondLink, old);
    const int held = open(PathOf("f").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    struct flock record {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_SETLK, &record), 0);
    const auto begun = std::chrono::steady_clock::now();
    const auto outcome = RunInChild([&] { return OutcomeAndCopy(PathOf("f"), Pattern(30000, 54)); });
    const auto waited = std::chrono::steady_clock::now() - begun;
    close(held); // only now: any reading of the file by this process lets go of the record lock
    EXPECT_EQ(outcome, std::make_error_code(std::errc::resource_unavailable_try_again).message() + "|");
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the save waited too long for the lock";
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == old);
    EXPECT_TRUE(ReadFileBytes(PathOf("g")) == old);
    EXPECT_EQ(FolderListing(Dir.path()), "f g");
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

// On a disk that is really full the file keeps every byte and nothing is left beside it,
// also where the new contents would fit in the place the file already takes: without room
// for a copy of its bytes, the file is not overwritten.
TEST_F(FileWriter, FullDiskLeavesTheFileAsItWas) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const SmallDisk disk(PathOf("disk"), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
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
          Case{Layout::SecondLink, 8000, full.c_str()}, Case{Layout::NoFile, 5000, full.c_str()}}) {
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

// Names that stand for no file that could take contents are refused at once, in the
// system's words.
TEST_F(FileWriter, FolderPipeOrMissingFolderIsRefused) {
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0644), 0);
    const Bytes data = Pattern(10, 16);
    EXPECT_EQ(ReplaceFileContents(Dir.path().toStdString(), data), std::errc::is_a_directory);
    EXPECT_EQ(ReplaceFileContents(PathOf("missing/f"), data), std::errc::no_such_file_or_directory);
    EXPECT_EQ(ReplaceFileContents(PathOf("pipe"), data), std::errc::invalid_argument);
    // A file named as a folder.
    const Bytes old = Pattern(10, 32);
    ASSERT_TRUE(WriteFileBytes(PathOf("plain"), old));
    EXPECT_EQ(ReplaceFileContents(PathOf("plain") + "/", data), std::errc::not_a_directory);
    EXPECT_TRUE(ReadFileBytes(PathOf("plain")) == old);
    EXPECT_EQ(FolderListing(Dir.path()), "pipe plain");
}

// A full copy-on-write disk needs new room even to overwrite a block: the file ends whole
// and as it was under every name, whether no new file fits beside it, or a copy of its
// bytes fits but not the overwrite, and nothing is left beside it.
TEST_F(FileWriter, FullCopyOnWriteDiskLeavesTheFileWhole) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const CopyOnWriteDisk disk(PathOf("disk"), PathOf("disk.img"));
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const QString folder = Dir.path() + "/disk";
    const std::string f = PathOf("disk/f"), g = PathOf("disk/g");
    struct Case {
        const char* name;
        Layout layout;
        std::size_t room; // left free on the disk
    };
    for (const Case& c : {Case{"one name, little room", Layout::OneName, 512 << 10},
                          Case{"a second link, little room", Layout::SecondLink, 512 << 10},
                          Case{"a second link, room for a copy only", Layout::SecondLink, 4200 << 10}}) {
        SCOPED_TRACE(c.name);
        const Bytes old = Pattern(3 << 20, 17);
        ASSERT_TRUE(WriteFileBytes(f, old));
        if (c.layout == Layout::SecondLink) {
            ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
        }
        ASSERT_TRUE(disk.FillUp("filler", c.room));
        const std::string before = FolderListing(folder);
        const ino_t inode = StatOf(f).st_ino;

        std::string kept = "unset";
        EXPECT_EQ(Outcome(ReplaceFileContents(f, Pattern(3 << 20, 18), &kept)),
                  std::make_error_code(std::errc::no_space_on_device).message());
        EXPECT_EQ(kept, "");
        EXPECT_TRUE(ReadFileBytes(f) == old) << "the file changed";
        if (c.layout == Layout::SecondLink) {
            EXPECT_TRUE(ReadFileBytes(g) == old) << "the second name changed";
        }
        EXPECT_EQ(StatOf(f).st_ino, inode);
        EXPECT_EQ(FolderListing(folder), before);
        for (const std::string& p : {f, g, PathOf("disk/filler")})
            unlink(p.c_str());
    }
}

// Only where a folder takes no new file on a full copy-on-write disk can the earlier
// bytes not be put back: they survive whole in the private copy made before the file was
// touched, in the temporary folder, and the writer says where it is.
TEST_F(FileWriter, LockedFolderOnAFullCopyOnWriteDiskKeepsTheEarlierBytesInACopy) {
    const LockedFolderOnAFullDisk place(Dir.path().toStdString());
    if (!place.Mounted()) GTEST_SKIP() << place.Why();
    const std::string f = place.Locked() + "/f";
    const Bytes old = Pattern(3 << 20, 19);
    ASSERT_TRUE(WriteFileBytes(f, old));
    ASSERT_TRUE(place.Lock(f));

    const auto outcome = RunInChild([&] {
        if (!place.EnterAsItsUser()) return std::string("still root");
        return OutcomeAndCopy(f, Pattern(3 << 20, 20));
    });
    const std::string kept = place.LeftInTemporary();
    ASSERT_EQ(outcome, std::make_error_code(std::errc::no_space_on_device).message() + "|" + kept);
    EXPECT_TRUE(ReadFileBytes(kept) == old) << "the copy does not hold the earlier bytes";
    EXPECT_EQ(Octal(StatOf(kept).st_mode), "0600");
    EXPECT_EQ(FolderListing(QString::fromStdString(place.Locked())), "f");
}

// Another program on the disk: whenever a file in one of the watched folders is deleted,
// it takes whatever room the disk then gives, with a file in a folder of its own.
class Neighbour {
public:
    Neighbour(const std::vector<std::string>& Watched, const std::string& File)
        : Events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        for (const std::string& folder : Watched)
            inotify_add_watch(Events, folder.c_str(), IN_DELETE);
        Thread = std::thread([this, File] {
            while (!Stop) {
                pollfd ready{Events, POLLIN, 0};
                if (poll(&ready, 1, 10) <= 0) continue;
                char buffer[4096];
                while (read(Events, buffer, sizeof buffer) > 0) {
                }
                ++Deletions;
                TakeTheRoom(File);
            }
        });
    }
    ~Neighbour() {
        Stop = true;
        Thread.join();
        close(Events);
    }
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;

    std::atomic<int> Deletions{0};

private:
    static void TakeTheRoom(const std::string& File) {
        const int fd = open(File.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        static const char block[4096] = {2};
        while (fd >= 0 && write(fd, block, sizeof block) > 0) {
        }
        if (fd >= 0) fsync(fd);
        if (fd >= 0) close(fd);
    }

    int Events;
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

// Where a file written in place lies on a small copy-on-write disk.
enum class Place { TwoNames, LockedTemporaryOnTheDisk, LockedTemporaryInASubvolume };

// A file written in place on a small copy-on-write disk: "f" in the locked folder of
// Place, or "f" and its second name "g" in the disk's own folder. Makes it, holding Old,
// and fills the disk but for Room, or to its last block but for Pieces of 4 KiB to be
// freed one at a time.
void PrepareOnAFullDisk(const LockedFolderOnAFullDisk& Place, bool Locked, const Bytes& Old, std::size_t Room,
                        int Pieces = 0) {
    const std::string folder = Locked ? Place.Locked() : Place.Root();
    const std::string f = folder + "/f", g = folder + "/g";
    ASSERT_TRUE(WriteFileBytes(f, Old));
    if (Locked) {
        ASSERT_TRUE(Place.Lock(f, Room));
    } else {
        ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
        ASSERT_TRUE(Pieces > 0 ? Place.FillInPieces(Pieces) : Place.Fill(Room));
    }
}

// How a save ends: written; refused before the file is touched; refused part way, the
// earlier bytes put back; or, on a disk full to its last block that is then freed 4 KiB at
// a time, refused with the earlier bytes at every try until one is written.
enum class End { Written, Untouched, PutBack, WrittenOnceFreed };

// A disk that cannot allocate room ahead, as some FUSE file systems: fallocate is refused.
enum class Fallocate { Works, Unsupported };

// On a copy-on-write disk even putting the earlier bytes back takes new room. A save that
// fails part way there brings every name back whole, whether the copy of the earlier
// bytes lies beside the file or, where the folder takes no new file, in a temporary folder
// on the same disk (another subvolume included), also while another program takes every
// byte a deletion gives back, where the disk is reached through an overlay or FUSE, and
// where it cannot allocate ahead. A save without room for that is refused before it writes,
// also for a file so small that the disk keeps it in its metadata.
TEST_F(FileWriter, CopyOnWriteDiskHoldsTheRoomToPutTheEarlierBytesBack) {
    struct Case {
        const char* name;
        Place place;
        std::size_t oldSize, newSize, room;
        bool neighbour;
        End end;
        Reached reached = Reached::Directly;
        Fallocate fallocate = Fallocate::Works;
        CopyOnWriteDisk::Kind disk = CopyOnWriteDisk::Btrfs;
    };
    const std::size_t small = 400000, grown = 1200000, large = 3 << 20;
    const Place twoNames = Place::TwoNames, sameDisk = Place::LockedTemporaryOnTheDisk,
                subvolume = Place::LockedTemporaryInASubvolume;
    const Reached direct = Reached::Directly, overlay = Reached::ThroughAnOverlay, fuse = Reached::ThroughFuse;
    const Fallocate noFallocate = Fallocate::Unsupported;
    // Small files kept in metadata apart from the data.
    const CopyOnWriteDisk::Kind dataApart = CopyOnWriteDisk::BtrfsDataApart;
    for (const Case& c : {
             Case{"two names, 1088 KiB free", twoNames, small, grown, 1088 << 10, false, End::Untouched},
             Case{"two names, 1152 KiB free", twoNames, small, grown, 1152 << 10, false, End::Untouched},
             Case{"two names, 3 MiB free", twoNames, 1 << 20, large, large, false, End::PutBack},
             Case{"temporary folder on the disk, 1088 KiB free", sameDisk, small, grown, 1088 << 10, false,
                  End::Untouched},
             Case{"temporary folder on the disk, 1152 KiB free", sameDisk, small, grown, 1152 << 10, false,
                  End::Untouched},
             Case{"temporary folder on the disk, 3 MiB free", sameDisk, 1 << 20, large, large, false, End::PutBack},
             Case{"temporary folder in another subvolume, 1152 KiB free", subvolume, small, grown, 1152 << 10,
                  false, End::Untouched},
             Case{"temporary folder in another subvolume, 3 MiB free", subvolume, 1 << 20, large, large, false,
                  End::PutBack},
             Case{"3 MiB, room for one copy, a neighbour", twoNames, large, large, 4200 << 10, true, End::Untouched},
             Case{"3 MiB, room for a copy and more, a neighbour", twoNames, large, large, 7 << 20, true,
                  End::PutBack},
             Case{"two names, plenty of room", twoNames, small, grown, 8 << 20, false, End::Written},
             Case{"two names, no fallocate, 1088 KiB free", twoNames, small, grown, 1088 << 10, false,
                  End::Untouched, direct, noFallocate},
             Case{"two names, no fallocate, 3 MiB free", twoNames, 1 << 20, large, large, false, End::PutBack,
                  direct, noFallocate},
             Case{"two names through an overlay, 1088 KiB free", twoNames, small, grown, 1088 << 10, false,
                  End::Untouched, overlay},
             Case{"two names through an overlay, 3 MiB free", twoNames, 1 << 20, large, large, false, End::PutBack,
                  overlay},
             Case{"two names through an overlay, plenty of room", twoNames, small, grown, 8 << 20, false,
                  End::Written, overlay},
             Case{"temporary folder on the disk through an overlay, 1088 KiB free", sameDisk, small, grown,
                  1088 << 10, false, End::Untouched, overlay},
             Case{"temporary folder on the disk through an overlay, plenty of room", sameDisk, small, grown, 8 << 20,
                  false, End::Written, overlay},
             Case{"temporary folder on the disk through an overlay, no fallocate, 1088 KiB free", sameDisk, small,
                  grown, 1088 << 10, false, End::Untouched, overlay, noFallocate},
             Case{"two names through FUSE, 1088 KiB free", twoNames, small, grown, 1088 << 10, false,
                  End::Untouched, fuse},
             Case{"two names through FUSE, 3 MiB free", twoNames, 1 << 20, large, large, false, End::PutBack, fuse},
             Case{"two names through FUSE, plenty of room", twoNames, small, grown, 8 << 20, false, End::Written,
                  fuse},
             Case{"temporary folder on the disk through FUSE, 1088 KiB free", sameDisk, small, grown, 1088 << 10,
                  false, End::Untouched, fuse},
             Case{"1 byte, two names through FUSE, freed 4 KiB at a time", twoNames, 1, 64 << 10, 0, false,
                  End::WrittenOnceFreed, fuse, Fallocate::Works, dataApart},
             Case{"1000 bytes, two names through FUSE, freed 4 KiB at a time", twoNames, 1000, 64 << 10, 0,
                  false, End::WrittenOnceFreed, fuse, Fallocate::Works, dataApart},
             Case{"2000 bytes, two names through FUSE, freed 4 KiB at a time", twoNames, 2000, 64 << 10, 0,
                  false, End::WrittenOnceFreed, fuse, Fallocate::Works, dataApart},
         }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const bool locked = c.place != Place::TwoNames;
        const LockedFolderOnAFullDisk place(top.path().toStdString(),
                                            c.place == Place::LockedTemporaryInASubvolume
                                                ? TemporaryOn::AnotherSubvolume
                                                : TemporaryOn::TheSameDisk,
                                            c.reached, c.disk);
        if (!place.Mounted()) GTEST_SKIP() << place.Why();
        const std::string disk = place.Root();
        const std::string folder = locked ? place.Locked() : disk;
        const std::string f = folder + "/f", g = folder + "/g";
        ASSERT_EQ(mkdir((disk + "/other").c_str(), 0755), 0);
        const Bytes old = Pattern(c.oldSize, 40), data = Pattern(c.newSize, 41);
        // Enough pieces to free more than the save takes.
        const int pieces = c.end == End::WrittenOnceFreed ? 64 : 0;
        ASSERT_NO_FATAL_FAILURE(PrepareOnAFullDisk(place, locked, old, c.room, pieces));
        const std::string before = FolderListing(QString::fromStdString(folder));
        const mode_t mode = StatOf(f).st_mode;
        const std::int64_t changed = ModifiedAt(f);
        std::optional<Neighbour> neighbour;
        if (c.neighbour) neighbour.emplace(std::vector<std::string>{folder, place.Temporary()}, disk + "/other/n");

        const auto save = [&] {
            return RunInChild([&] {
                       if (locked && !place.EnterAsItsUser()) return std::string("still root");
                       if (c.fallocate == Fallocate::Unsupported &&
                           !RefuseCalls({__NR_fallocate}, EOPNOTSUPP))
                           return std::string("no filter");
                       return OutcomeAndCopy(f, data);
                   })
                .value_or("the child failed");
        };
        const std::string full = std::make_error_code(std::errc::no_space_on_device).message() + "|";
        std::string outcome = save();
        End end = c.end;
        if (c.end == End::WrittenOnceFreed) {
            // A try refused part way puts the earlier bytes back.
            while (outcome == full && ReadFileBytes(f) == old &&
                   FolderListing(QString::fromStdString(folder)) == before && place.Free())
                outcome = save();
            end = End::Written;
        }
        if (neighbour) {
            EXPECT_GT(neighbour->Deletions, 0) << "the neighbour never took room";
        }
        neighbour.reset();
        const bool written = end == End::Written;
        // No copy is named.
        EXPECT_EQ(outcome, written ? "written|" : full);
        EXPECT_TRUE(ReadFileBytes(f) == (written ? data : old)) << "the file is not whole";
        EXPECT_EQ(ModifiedAt(f) == changed, end == End::Untouched)
            << (end == End::Untouched ? "the file was written" : "the file was never written");
        if (!locked) {
            EXPECT_EQ(StatOf(f).st_ino, StatOf(g).st_ino);
        }
        EXPECT_EQ(Octal(StatOf(f).st_mode), Octal(mode));
        EXPECT_EQ(FolderListing(QString::fromStdString(folder)), before);
        EXPECT_EQ(FolderListing(QString::fromStdString(place.Temporary())), "");
    }
}

// A save that fails part way on a copy-on-write disk puts the earlier bytes back as the
// copy's blocks: that takes no new room. Here the disk fills up the moment the writer lets
// go of the room it held, leaving less than writing those bytes again would take, and the
// file is still whole again under both names, no copy named.
TEST_F(FileWriter, PutBackOnACopyOnWriteDiskTakesNoNewRoom) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const CopyOnWriteDisk disk(PathOf("disk"), PathOf("disk.img"));
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string folder = PathOf("disk");
    const Bytes old = Pattern(2 << 20, 55);
    ASSERT_NO_FATAL_FAILURE(Prepare(Layout::SecondLink, old, 0644, folder));
    const ino_t inode = StatOf(folder + "/f").st_ino;
    bool refused = false, filled = false;
    const auto outcome = RunTraced([&] { return OutcomeAndCopy(folder + "/f", Pattern(2 << 20, 56)); },
                                   [&](const CallStop& S) {
                                       struct stat file {};
                                       const FileCall* call = FileCallAt(S, file);
                                       // The new bytes are in the file: their sync fails.
                                       if (S.Entry && !refused && call && call->Effect == FileCall::Sync &&
                                           file.st_ino == inode) {
                                           refused = true;
                                           return Answer{Answer::Refuse, EIO};
                                       }
                                       // The held room is let go: another program takes it.
                                       if (!S.Entry && refused && !filled &&
                                           (S.Number == SYS_unlink || S.Number == SYS_unlinkat))
                                           filled = disk.FillUp("filler", 768 << 10);
                                       return Answer{};
                                   });
    ASSERT_TRUE(refused && filled) << "the save never came to put the earlier bytes back";
    EXPECT_EQ(outcome, std::make_error_code(std::errc::io_error).message() + "|");
    EXPECT_TRUE(ReadFileBytes(folder + "/f") == old) << "the file is not whole";
    EXPECT_TRUE(ReadFileBytes(folder + "/g") == old) << "the second name is not whole";
    EXPECT_EQ(FolderListing(QString::fromStdString(folder)), "f filler g");
}

// On XFS only blocks a file shares with another need new room when overwritten. A file
// of two names that shares its blocks is refused untouched where the room to put it back
// cannot be held; one that shares none is written in place in the same room.
TEST_F(FileWriter, XfsHoldsRoomOnlyForSharedBlocks) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared blocks" : "blocks of its own");
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const std::string folder = top.filePath("disk").toStdString();
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const CopyOnWriteDisk disk(folder, top.filePath("disk.img").toStdString(), CopyOnWriteDisk::Xfs);
        if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
        const std::string f = folder + "/f", g = folder + "/g";
        const Bytes old = Pattern(3 << 20, 48), data = Pattern(3 << 20, 49);
        ASSERT_TRUE(WriteFileBytes(f, old));
        ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
        if (shared) {
            const int from = open(f.c_str(), O_RDONLY | O_CLOEXEC);
            const int to = open((folder + "/clone").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(ioctl(to, FICLONE, from), 0) << std::strerror(errno);
            close(from);
            close(to);
        }
        // Room for a copy of the earlier bytes, not for a second one.
        ASSERT_TRUE(disk.FillUp("filler", 4 << 20));
        const std::string before = FolderListing(QString::fromStdString(folder));
        const std::int64_t changed = ModifiedAt(f);

        std::string kept = "unset";
        const std::string outcome = Outcome(ReplaceFileContents(f, data, &kept));
        EXPECT_EQ(kept, "");
        EXPECT_EQ(FolderListing(QString::fromStdString(folder)), before);
        if (shared) {
            EXPECT_EQ(outcome, std::make_error_code(std::errc::no_space_on_device).message());
            EXPECT_TRUE(ReadFileBytes(g) == old);
            EXPECT_EQ(ModifiedAt(f), changed) << "the file was written";
        } else {
            EXPECT_EQ(outcome, "written");
            EXPECT_TRUE(ReadFileBytes(g) == data);
        }
    }
}

// A quota at its limit refuses the save before the file changes, whether the folder takes
// no new file (the copy of the earlier bytes then goes to another disk) or the file has
// two names; nothing is named and nothing is left. So also where the quota leaves room
// for the copy but not for the room to put it back, through FUSE: there the disk refuses
// to remove a file while the quota is over until another has given its room back.
TEST_F(FileWriter, QuotaAtItsLimitLeavesTheFileUntouched) {
    struct Case {
        const char* name;
        bool locked;
        Reached reached;
        const char* limit;
        std::size_t oldSize, newSize, room; // room: left under the quota
    };
    for (const Case& c :
         {Case{"a folder that takes no new file", true, Reached::Directly, "8M", 400000, 1200000, 0},
          Case{"two names", false, Reached::Directly, "8M", 400000, 1200000, 0},
          Case{"two names through FUSE, 12 MiB left", false, Reached::ThroughFuse, "24M", 8 << 20, 8 << 20,
               12 << 20},
          Case{"two names through FUSE, 14 MiB left", false, Reached::ThroughFuse, "24M", 8 << 20, 8 << 20,
               14 << 20}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const LockedFolderOnAFullDisk place(top.path().toStdString(), TemporaryOn::AnotherDisk, c.reached);
        if (!place.Mounted()) GTEST_SKIP() << place.Why();
        const std::string disk = top.filePath("disk").toStdString();
        if (RunProgram({"btrfs", "quota", "enable", disk}) != 0 ||
            RunProgram({"btrfs", "qgroup", "limit", c.limit, disk}) != 0)
            GTEST_SKIP() << "no btrfs quota here";
        const std::string folder = c.locked ? place.Locked() : place.Root();
        const std::string f = folder + "/f";
        const Bytes old = Pattern(c.oldSize, 42);
        ASSERT_NO_FATAL_FAILURE(PrepareOnAFullDisk(place, c.locked, old, c.room));
        const std::string before = FolderListing(QString::fromStdString(folder));
        const auto outcome = RunInChild([&] {
            if (c.locked && !place.EnterAsItsUser()) return std::string("still root");
            return OutcomeAndCopy(f, Pattern(c.newSize, 43));
        });
        EXPECT_EQ(outcome, std::make_error_code(std::errc(EDQUOT)).message() + "|") << "a copy is named";
        EXPECT_TRUE(ReadFileBytes(f) == old) << "the file changed";
        EXPECT_EQ(FolderListing(QString::fromStdString(folder)), before);
        EXPECT_EQ(FolderListing(QString::fromStdString(place.Temporary())), "");
    }
}

// A disk over its quota may refuse to remove a file until another is gone: the writer
// tries a refused removal of its own files again, and nothing is left beside the file,
// whether the save was written or refused before it wrote (the room to put the earlier
// bytes back refused, on a copy-on-write disk).
TEST_F(FileWriter, RemovalRefusedOnceIsTriedAgain) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ASSERT_TRUE(QDir(top.path()).mkdir("disk"));
    const CopyOnWriteDisk btrfs(top.filePath("disk").toStdString(), top.filePath("disk.img").toStdString());
    for (const bool roomRefused : {false, true}) {
        SCOPED_TRACE(roomRefused ? "refused before it writes" : "written");
        if (roomRefused && !btrfs.Mounted()) GTEST_SKIP() << btrfs.Why();
        const QString folder = roomRefused ? top.filePath("disk") : Dir.path();
        const Bytes old = Pattern(20000, 61), data = Pattern(30000, 62);
        Prepare(Layout::SecondLink, old, 0644, folder.toStdString());
        int removals = 0;
        const auto outcome = RunTraced(
            [&] { return OutcomeAndCopy(folder.toStdString() + "/f", data); },
            [&](const CallStop& S) {
                if (S.Entry && roomRefused && S.Number == SYS_fallocate)
                    return Answer{Answer::Refuse, ENOSPC};
                if (S.Entry && (S.Number == SYS_unlink || S.Number == SYS_unlinkat) && ++removals == 1)
                    return Answer{Answer::Refuse, EDQUOT};
                return Answer{};
            });
        EXPECT_EQ(outcome,
                  (roomRefused ? std::make_error_code(std::errc::no_space_on_device).message() : "written") +
                      "|");
        EXPECT_GT(removals, 1) << "no removal tried again";
        EXPECT_TRUE(ReadFileBytes(folder.toStdString() + "/g") == (roomRefused ? old : data));
        EXPECT_EQ(FolderListing(folder), "f g");
    }
}

// The value of an extended attribute of a file; empty where it has none.
std::string Attribute(const std::string& Path, const char* Name) {
    char value[1024];
    const ssize_t n = getxattr(Path.c_str(), Name, value, sizeof value);
    return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

// The access list of a file as the system stores it; empty where it has none.
std::string AccessList(const std::string& Path) {
    return Attribute(Path, "system.posix_acl_access");
}

// What user 65534 may do with the file: "r", "w", both or neither.
std::string AccessOfTheUser(const std::string& Path) {
    return RunInChild([&] {
               if (!BecomeUser()) return std::string("still root");
               return std::string(access(Path.c_str(), R_OK) == 0 ? "r" : "-") +
                      (access(Path.c_str(), W_OK) == 0 ? "w" : "-");
           })
        .value_or("no child");
}

// Nobody may read or write a saved file who could not before, and nobody loses access:
// the file's access list comes along, and the folder's default list gives it nothing.
TEST_F(FileWriter, SavedFileKeepsItsAccessList) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's access is tried as that user";
    if (!RunProgram({"setfacl", "--version"}) == 0) GTEST_SKIP() << "setfacl is not installed";
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
    struct Case {
        const char* name;
        mode_t mode;
        const char* fileList;   // given to the file
        const char* folderList; // the folder's default list
        const char* userMay;    // what user 65534 may do before and after
    };
    for (const Case& c :
         {Case{"group may read, a named user may write", 0640, "u:65534:rw,g::r", nullptr, "rw"},
          Case{"a user shut out, the folder lets him read", 0644, "u:65534:-", "d:u:65534:r", "--"},
          Case{"no list, the folder lets a user write", 0640, nullptr, "d:u:65534:rw", "--"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Dir.path()).mkdir("acl"));
        const std::string folder = PathOf("acl"), f = PathOf("acl/f");
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_TRUE(WriteFileBytes(f, Pattern(2000, 21)));
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
        if (c.fileList) {
            ASSERT_EQ(RunProgram({"setfacl", "-m", c.fileList, f}), 0);
        }
        if (c.folderList) {
            ASSERT_EQ(RunProgram({"setfacl", "-m", c.folderList, folder}), 0);
        }
        const std::string list = AccessList(f);
        const std::string mode = Octal(StatOf(f).st_mode);
        ASSERT_EQ(AccessOfTheUser(f), c.userMay);

        const Bytes data = Pattern(3000, 22);
        EXPECT_EQ(Outcome(ReplaceFileContents(f, data)), "written");
        EXPECT_TRUE(ReadFileBytes(f) == data);
        EXPECT_EQ(Octal(StatOf(f).st_mode), mode);
        EXPECT_TRUE(AccessList(f) == list) << "the access list changed";
        EXPECT_EQ(AccessOfTheUser(f), c.userMay);
        EXPECT_EQ(FolderListing(QString::fromStdString(folder)), "f");
        ASSERT_TRUE(QDir(QString::fromStdString(folder)).removeRecursively());
    }
}

// A file replaced by a new one keeps its extended attributes, one whose value is a single
// byte among them.
TEST_F(FileWriter, ReplacedFileKeepsItsExtendedAttributes) {
    Prepare(Layout::OneName, Pattern(2000, 67));
    const std::string f = PathOf("f");
    if (setxattr(f.c_str(), "user.velmora.one", "1", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    ASSERT_EQ(setxattr(f.c_str(), "user.velmora.text", "a longer value", 14, 0), 0);
    const ino_t inode = StatOf(f).st_ino;
    const Bytes data = Pattern(3000, 68);
    EXPECT_EQ(Outcome(ReplaceFileContents(f, data)), "written");
    EXPECT_TRUE(ReadFileBytes(f) == data);
    EXPECT_NE(StatOf(f).st_ino, inode) << "written in place";
    EXPECT_EQ(Attribute(f, "user.velmora.one"), "1");
    EXPECT_EQ(Attribute(f, "user.velmora.text"), "a longer value");
}

// A security label that an ordinary user cannot give a new file stays on the user's own
// file: its contents are written in place.
TEST_F(FileWriter, LabelANewFileCannotTakeIsKeptByWritingInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give the label";
    PrepareUsersOwnFile(Pattern(2000, 23), 0644);
    const std::string f = PathOf("own/f");
    if (setxattr(f.c_str(), "security.velmora", "label", 5, 0) != 0)
        GTEST_SKIP() << "no security label here: " << std::strerror(errno);
    const ino_t inode = StatOf(f).st_ino;
    const Bytes data = Pattern(3000, 24);
    EXPECT_EQ(SavedByTheUser(data), "written");
    EXPECT_TRUE(ReadFileBytes(f) == data);
    char value[16] = {};
    EXPECT_EQ(getxattr(f.c_str(), "security.velmora", value, sizeof value), 5);
    EXPECT_STREQ(value, "label");
    EXPECT_EQ(StatOf(f).st_ino, inode);
    EXPECT_EQ(FolderListing(Dir.path() + "/own"), "f");
}

// A write by an ordinary user clears the set-id bits of the file; the user's own file gets
// them back, each alone and both, whether it is replaced or written in place, and also
// where the disk refuses the new bytes part way and the earlier ones are put back.
TEST_F(FileWriter, UsersOwnFileKeepsItsSetIdBits) {
    if (geteuid() != 0) GTEST_SKIP() << "the file is made for another user";
    const std::string f = PathOf("own/f"), g = PathOf("own/g");
    const std::string tooLarge = std::make_error_code(std::errc::file_too_large).message();
    struct Case {
        Layout layout;
        rlim_t limit;
    };
    for (const mode_t mode : {06750, 02750, 04750})
        for (const Case& c : {Case{Layout::OneName, RLIM_INFINITY}, Case{Layout::SecondLink, RLIM_INFINITY},
                              Case{Layout::SecondLink, 4096}}) {
            SCOPED_TRACE(Octal(mode) + ", " + NameOf(c.layout) +
                         (c.limit == RLIM_INFINITY ? "" : ", refused part way"));
            const Bytes old = Pattern(2000, 25);
            PrepareUsersOwnFile(old, mode);
            if (c.layout == Layout::SecondLink) {
                ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
            }
            const Bytes data = Pattern(30000, 26);
            const bool refused = c.limit != RLIM_INFINITY;
            EXPECT_EQ(SavedByTheUser(data, c.limit), refused ? tooLarge : "written");
            EXPECT_TRUE(ReadFileBytes(f) == (refused ? old : data));
            EXPECT_EQ(Octal(StatOf(f).st_mode), Octal(mode));
            EXPECT_EQ(FolderListing(Dir.path() + "/own"), c.layout == Layout::SecondLink ? "f g" : "f");
            unlink(f.c_str());
            unlink(g.c_str());
        }
}

// The user's own file in another of his groups than the one his new files get keeps that
// group when it is replaced.
TEST_F(FileWriter, UsersOwnFileKeepsItsGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "the file is made for another user";
    const gid_t group = 23456;
    const Bytes old = Pattern(2000, 65), data = Pattern(3000, 66);
    PrepareUsersOwnFile(old, 0640);
    const std::string f = PathOf("own/f");
    ASSERT_EQ(chown(f.c_str(), 65534, group), 0);
    const ino_t inode = StatOf(f).st_ino;
    const auto outcome = RunInChild([&] {
        // User 65534, whose new files get group 65534, a member of the file's group too.
        if (setgroups(1, &group) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return std::string("still root");
        return Outcome(ReplaceFileContents(f, data));
    });
    EXPECT_EQ(outcome, "written");
    EXPECT_TRUE(ReadFileBytes(f) == data);
    EXPECT_NE(StatOf(f).st_ino, inode) << "written in place";
    EXPECT_EQ(StatOf(f).st_uid, 65534u);
    EXPECT_EQ(StatOf(f).st_gid, group);
    EXPECT_EQ(Octal(StatOf(f).st_mode), "0640");
    EXPECT_EQ(FolderListing(Dir.path() + "/own"), "f");
}

// The user's own file that he made read-only, in his own folder, is refused and keeps
// every byte, although he could replace it.
TEST_F(FileWriter, UsersOwnReadOnlyFileIsRefused) {
    const Bytes old = Pattern(2000, 27);
    PrepareUsersOwnFile(old, 0444);
    const std::string f = PathOf("own/f");
    const ino_t inode = StatOf(f).st_ino;
    EXPECT_EQ(SavedByTheUser(Pattern(3000, 28)),
              std::make_error_code(std::errc::permission_denied).message());
    EXPECT_TRUE(ReadFileBytes(f) == old);
    EXPECT_EQ(StatOf(f).st_ino, inode);
    EXPECT_EQ(Octal(StatOf(f).st_mode), "0444");
    EXPECT_EQ(FolderListing(Dir.path() + "/own"), "f");
}

// A chain of symbolic links longer than the system follows is refused, as the system
// refuses it, and no link of it is replaced; one it follows is written through.
TEST_F(FileWriter, ChainOfLinksLongerThanTheSystemFollowsIsRefused) {
    const Bytes old = Pattern(1000, 29);
    ASSERT_TRUE(WriteFileBytes(PathOf("f"), old));
    // l0 -> l1 -> ... -> l40 -> f: 41 links from l0, 40 from l1.
    const auto link = [&](int I) { return PathOf(("l" + std::to_string(I)).c_str()); };
    for (int i = 0; i <= 40; ++i) {
        ASSERT_EQ(symlink(i == 40 ? "f" : ("l" + std::to_string(i + 1)).c_str(), link(i).c_str()), 0);
    }
    EXPECT_EQ(Outcome(ReplaceFileContents(link(0), Pattern(500, 30))),
              std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == old);
    for (int i = 0; i <= 40; ++i)
        EXPECT_TRUE(S_ISLNK(StatOf(link(i)).st_mode)) << "link " << i << " was replaced";

    const Bytes data = Pattern(500, 31);
    EXPECT_EQ(Outcome(ReplaceFileContents(link(1), data)), "written");
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == data);
    EXPECT_TRUE(S_ISLNK(StatOf(link(40)).st_mode));
}

// A link that cannot be read is an error in the system's words: the link stays a link
// and the file behind it keeps its bytes.
TEST_F(FileWriter, LinkThatCannotBeReadIsAnError) {
    const Bytes old = Pattern(1000, 44);
    ASSERT_TRUE(WriteFileBytes(PathOf("f"), old));
    ASSERT_EQ(symlink("f", PathOf("l").c_str()), 0);
    const auto outcome = RunInChild([&] {
        // As a failing disk would.
        if (!RefuseCalls({__NR_readlink, __NR_readlinkat}, EIO)) return std::string("no filter");
        return Outcome(ReplaceFileContents(PathOf("l"), Pattern(2000, 45)));
    });
    EXPECT_EQ(outcome, std::make_error_code(std::errc::io_error).message());
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("l")).st_mode)) << "the link was replaced";
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == old);
    EXPECT_EQ(FolderListing(Dir.path()), "f l");
}

// Where a new file beside it could not be given what the file has, the file is written in
// place: an owner the user's namespace does not map (the system answers EINVAL), a folder
// made immutable (EPERM even for the superuser), and a disk without chmod or chown
// (ENOSYS, as some FUSE file systems answer).
TEST_F(FileWriter, FileANewOneCannotReplaceIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "the file is made for another owner";
    ASSERT_EQ(chmod(Dir.path().toLocal8Bit().constData(), 0777), 0);
    const std::string f = PathOf("f");
    const Bytes data = Pattern(3000, 47);
    enum Refusal { OwnerNotMapped, ImmutableFolder, NoChmod, NoChown };
    for (const Refusal refusal : {OwnerNotMapped, ImmutableFolder, NoChmod, NoChown}) {
        const char* const names[] = {"owner not mapped", "immutable folder", "no chmod", "no chown"};
        SCOPED_TRACE(names[refusal]);
        Prepare(Layout::OneName, Pattern(2000, 46), 0666);
        ASSERT_EQ(chown(f.c_str(), 12345, 12345), 0);
        ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        if (refusal == ImmutableFolder && RunProgram({"chattr", "+i", Dir.path().toStdString()}) != 0)
            GTEST_SKIP() << "no immutable folders here";
        const ino_t inode = StatOf(f).st_ino;
        const auto outcome = RunInChild([&] {
            // The superuser of a namespace of his own, in which the file's owner is nobody.
            if (refusal == OwnerNotMapped &&
                (unshare(CLONE_NEWUSER) != 0 || !WriteFileBytes("/proc/self/setgroups", Bytes{'d', 'e', 'n', 'y'}) ||
                 !WriteFileBytes("/proc/self/uid_map", Bytes{'0', ' ', '0', ' ', '1'}) ||
                 !WriteFileBytes("/proc/self/gid_map", Bytes{'0', ' ', '0', ' ', '1'})))
                return std::string("no user namespace");
            if ((refusal == NoChmod && !RefuseCalls({__NR_fchmod, __NR_chmod, __NR_fchmodat}, ENOSYS)) ||
                (refusal == NoChown && !RefuseCalls({__NR_fchown, __NR_chown, __NR_lchown, __NR_fchownat}, ENOSYS)))
                return std::string("no filter");
            return Outcome(ReplaceFileContents(f, data));
        });
        if (refusal == ImmutableFolder) RunProgram({"chattr", "-i", Dir.path().toStdString()});
        EXPECT_EQ(outcome, "written");
        EXPECT_TRUE(ReadFileBytes(f) == data);
        EXPECT_EQ(StatOf(f).st_ino, inode) << "replaced, not written in place";
        EXPECT_EQ(StatOf(f).st_uid, 12345u);
        EXPECT_EQ(Octal(StatOf(f).st_mode), "0666");
        EXPECT_EQ(FolderListing(Dir.path()), "f");
        Clean();
    }
}

// On a disk without chmod or chown (a FAT through FUSE) an existing file cannot be replaced
// by a new one with its mode: its bytes are written in place.
TEST_F(FileWriter, DiskWithoutChmodIsWrittenInPlace) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const FatThroughFuse disk(PathOf("disk"), PathOf("disk.img"));
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string f = PathOf("disk/f");
    ASSERT_TRUE(WriteFileBytes(f, Pattern(20000, 57)));
    for (const std::size_t size : {30000u, 5000u}) {
        const Bytes data = Pattern(size, 58);
        EXPECT_EQ(Outcome(ReplaceFileContents(f, data)), "written");
        EXPECT_TRUE(ReadFileBytes(f) == data);
        EXPECT_EQ(FolderListing(Dir.path() + "/disk"), "f");
    }
}

// A FAT through fusefat misplaces a write made on a descriptor that has already read or
// written the file. Saves of an equation file's size there hold exactly the new bytes, as
// the image mounted again shows; a save that fails once the new bytes are in (a cut refused,
// every cut answered without cutting, a sync of the file failing) puts the earlier bytes back
// whole and names no copy.
TEST_F(FileWriter, SmallSavesOnAFatThroughFuseHoldWhatTheyMeant) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    FatThroughFuse disk(PathOf("disk"), PathOf("disk.img"));
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    enum Failing { Nothing, CutRefused, CutsNotMade, FirstSync, SecondSync };
    struct Case {
        std::size_t oldSize, newSize;
        Failing failing = Nothing;
    };
    std::vector<Case> cases;
    for (const auto& [oldSize, newSize] : std::initializer_list<std::pair<std::size_t, std::size_t>>{
             {1, 2}, {1, 3000}, {71, 75}, {100, 120}, {100, 8192}, {1000, 1100}, {2000, 10}, {300, 300}})
        cases.push_back({oldSize, newSize});
    for (const Failing failing : {CutRefused, CutsNotMade, FirstSync, SecondSync})
        cases.push_back({8192, 1, failing});
    const char* const failings[] = {"", ", the cut refused", ", every cut answered without cutting",
                                    ", the file's first sync failing", ", the file's second sync failing"};
    const auto name = [](const Case& C) {
        return std::to_string(C.oldSize) + " to " + std::to_string(C.newSize) + " bytes";
    };
    const auto fileOf = [&](std::size_t I) { return PathOf("disk") + "/f" + std::to_string(I); };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(name(c) + failings[c.failing]);
        const std::string f = fileOf(i);
        ASSERT_TRUE(WriteFileBytes(f, Pattern(c.oldSize, 63)));
        const ino_t inode = StatOf(f).st_ino;
        const int failingSync = c.failing == FirstSync ? 1 : c.failing == SecondSync ? 2 : 0;
        int cuts = 0, syncs = 0;
        const auto look = [&](const CallStop& S) {
            struct stat file {};
            const FileCall* call = FileCallAt(S, file);
            if (!S.Entry || !call || file.st_ino != inode) return Answer{};
            const bool cut = S.Number == SYS_ftruncate;
            if (cut && c.failing == CutRefused && ++cuts == 1) return Answer{Answer::Refuse, EIO};
            if (cut && c.failing == CutsNotMade) return Answer{Answer::Pretend};
            if (call->Effect == FileCall::Sync && ++syncs == failingSync) return Answer{Answer::Refuse, EIO};
            return Answer{};
        };
        const auto outcome = RunTraced([&] { return OutcomeAndCopy(f, Pattern(c.newSize, 64)); }, look);
        EXPECT_EQ(outcome,
                  (c.failing == Nothing ? "written" : std::make_error_code(std::errc::io_error).message()) +
                      "|");
    }
    ASSERT_TRUE(disk.MountAgain());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(name(c) + failings[c.failing]);
        const Bytes now = ReadFileBytes(fileOf(i));
        EXPECT_TRUE(now ==
                    Pattern(c.failing == Nothing ? c.newSize : c.oldSize, c.failing == Nothing ? 64 : 63))
            << "the file holds " << now.size() << " bytes that are "
            << (now == Pattern(c.oldSize, 63) ? "the earlier ones" : "neither the earlier nor the new ones");
    }
    const std::string left = FolderListing(Dir.path() + "/disk");
    EXPECT_EQ(left.find(".velmora"), std::string::npos) << left;
}

// A nearly full FAT through fusefat answers the cut of a put-back with success and then
// keeps the file long: a save that makes the file longer fails, the file is cut again and
// holds its earlier bytes, and no copy is named; only where the file cannot be cut again is
// the copy named, holding them.
TEST_F(FileWriter, NearlyFullFatThroughFuseKeepsTheEarlierBytes) {
    struct Case {
        std::size_t newSize, room; // room: left free on the disk
        bool secondCutFails = false;
    };
    for (const Case& c :
         {Case{2000000, 400 << 10}, Case{1000000, 300 << 10}, Case{2000000, 400 << 10, true}}) {
        SCOPED_TRACE(std::to_string(c.newSize) + " bytes, " + std::to_string(c.room >> 10) + " KiB free" +
                     (c.secondCutFails ? ", the second cut fails" : ""));
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const std::string folder = top.filePath("disk").toStdString(), f = folder + "/f";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const FatThroughFuse disk(folder, top.filePath("disk.img").toStdString());
        if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
        const Bytes old = Pattern(150000, 59);
        ASSERT_TRUE(WriteFileBytes(f, old));
        // This disk answers a write past its room EPERM: the filler is made to measure.
        struct statvfs free {};
        ASSERT_EQ(statvfs(folder.c_str(), &free), 0);
        const std::size_t room = std::size_t{free.f_bavail} * free.f_frsize;
        ASSERT_GT(room, c.room);
        ASSERT_TRUE(WriteFileBytes(folder + "/filler", Bytes(room - c.room, 1)));

        const ino_t inode = StatOf(f).st_ino;
        int cuts = 0;
        const auto outcome = RunTraced([&] { return OutcomeAndCopy(f, Pattern(c.newSize, 60)); },
                                       [&](const CallStop& S) {
                                           struct stat file {};
                                           const FileCall* call = FileCallAt(S, file);
                                           if (S.Entry && S.Number == SYS_ftruncate && call &&
                                               file.st_ino == inode && ++cuts == 2 && c.secondCutFails)
                                               return Answer{Answer::Refuse, EIO};
                                           return Answer{};
                                       });
        ASSERT_TRUE(outcome.has_value()) << "the child failed";
        const std::string kept = outcome->substr(outcome->find('|') + 1);
        EXPECT_NE(outcome->substr(0, outcome->find('|')), "written");
        if (c.secondCutFails) {
            EXPECT_NE(kept, "") << "the file could not be cut again, and no copy is named";
            EXPECT_TRUE(ReadFileBytes(kept) == old) << "the named copy does not hold the earlier bytes";
        } else {
            EXPECT_EQ(kept, "") << "a copy is named";
            EXPECT_TRUE(ReadFileBytes(f) == old)
                << "the file is left " << ReadFileBytes(f).size() << " bytes long";
            EXPECT_EQ(FolderListing(QString::fromStdString(folder)), "f filler");
        }
    }
}

// A lie of the lying disk, whether the kernel caches what is written there, how the file
// stands (one name: saved by rename; a second link: in place), and its earlier and new
// sizes.
using LyingSave = std::tuple<const char*, bool, Layout, std::pair<std::size_t, std::size_t>>;

class FileWriterOnALyingDisk : public FileWriter, public ::testing::WithParamInterface<LyingSave> {};

std::string NameOfLyingSave(const ::testing::TestParamInfo<LyingSave>& Info) {
    const auto& [lie, cached, layout, sizes] = Info.param;
    std::string name = std::string(lie) + (cached ? "_cached" : "_plain") +
                       (layout == Layout::OneName ? "_by_rename_" : "_in_place_") +
                       std::to_string(sizes.first) + "_to_" + std::to_string(sizes.second);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// A disk whose program answers a write, a sync or a cut as made without making it as asked,
// or answers reads with stale bytes, plainly mounted or with the kernel's caches: a save says
// "written" only where the folder behind the disk holds exactly the new bytes, and is
// otherwise refused with the earlier bytes whole there under every name, or in the copy it
// names; nothing else is left there. Where the disk does not lie, every save is written.
TEST_P(FileWriterOnALyingDisk, SaysWrittenOnlyWhereTheFolderBehindHoldsTheNewBytes) {
    const auto [lie, cached, layout, sizes] = GetParam();
    ASSERT_TRUE(QDir(Dir.path()).mkdir("under") && QDir(Dir.path()).mkdir("disk"));
    const std::string under = PathOf("under"), disk = PathOf("disk");
    const Bytes old = Pattern(sizes.first, 71), data = Pattern(sizes.second, 72);
    ASSERT_NO_FATAL_FAILURE(Prepare(layout, old, 0644, under));
    std::string outcome;
    {
        const LyingDisk lying(disk, under, lie, cached);
        if (!lying.Mounted()) GTEST_SKIP() << lying.Why();
        outcome = OutcomeAndCopy(disk + "/f", data);
    }
    const std::size_t bar = outcome.find('|');
    const std::string result = outcome.substr(0, bar), kept = outcome.substr(bar + 1);
    std::vector<std::string> names = {under + "/f"};
    if (layout == Layout::SecondLink) names.push_back(under + "/g");
    const auto everyNameHolds = [&](const Bytes& Expected) {
        return std::all_of(names.begin(), names.end(),
                           [&](const std::string& N) { return ReadFileBytes(N) == Expected; });
    };
    if (std::string(lie) == "none") {
        EXPECT_EQ(result, "written");
    }
    // The copy is named where the disk stands, and lies behind it under the same name.
    const std::string copy = kept.empty() ? "" : kept.substr(kept.rfind('/') + 1);
    if (result == "written") {
        EXPECT_TRUE(everyNameHolds(data)) << "written, but the folder behind does not hold the new bytes";
        EXPECT_EQ(kept, "");
    } else if (kept.empty()) {
        EXPECT_TRUE(everyNameHolds(old)) << "refused, but the earlier bytes are not whole behind the disk";
    } else {
        EXPECT_EQ(kept, disk + "/" + copy);
        EXPECT_TRUE(ReadFileBytes(under + "/" + copy) == old)
            << "the named copy does not hold the earlier bytes";
    }
    EXPECT_EQ(FolderListing(QString::fromStdString(under)),
              (copy.empty() ? "" : copy + " ") + (layout == Layout::SecondLink ? "f g" : "f"));
}

INSTANTIATE_TEST_SUITE_P(
    Lies, FileWriterOnALyingDisk,
    ::testing::Combine(::testing::Values("none", "drop-every-write", "drop-first-write", "drop-second-write",
                                         "wrong-offset", "sync-drops", "cut-wrong", "stale-reads"),
                       ::testing::Bool(), ::testing::Values(Layout::OneName, Layout::SecondLink),
                       ::testing::Values(std::pair<std::size_t, std::size_t>{100, 120},
                                         std::pair<std::size_t, std::size_t>{2000, 10},
                                         std::pair<std::size_t, std::size_t>{3000, 40000})),
    NameOfLyingSave);

// In a child: the system without /proc, as in a container, in a mount namespace of the
// child's own. Empty where that is done, else why not.
std::string WithoutProc() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0)
        return std::string("cannot unmount /proc: ") + std::strerror(errno);
    return access("/proc/self", F_OK) == 0 ? "/proc is still there" : "";
}

// Where /proc is not mounted (a container, a namespace of its own), the writer reaches the
// file through its name to read it back and to read and put back its earlier bytes: through
// a disk that is read back, saves by rename and in place are written, and one whose new bytes
// the disk drops is refused with the earlier bytes put back.
TEST_F(FileWriter, SavesWithoutProcReachTheFileByItsName) {
    struct Case {
        const char* lie;
        Layout layout;
        bool written;
    };
    for (const Case& c : {Case{"none", Layout::OneName, true}, Case{"none", Layout::SecondLink, true},
                          Case{"drop-second-write", Layout::SecondLink, false}}) {
        SCOPED_TRACE(std::string(c.lie) + ", " + NameOf(c.layout));
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid() && QDir(top.path()).mkdir("under") && QDir(top.path()).mkdir("disk"));
        const std::string under = top.filePath("under").toStdString(),
                          disk = top.filePath("disk").toStdString();
        const Bytes old = Pattern(2000, 73), data = Pattern(3000, 74);
        ASSERT_NO_FATAL_FAILURE(Prepare(c.layout, old, 0644, under));
        const LyingDisk lying(disk, under, c.lie, false);
        if (!lying.Mounted()) GTEST_SKIP() << lying.Why();
        const std::string outcome = RunInChild([&] {
                                        const std::string refused = WithoutProc();
                                        return refused.empty() ? OutcomeAndCopy(disk + "/f", data) : refused;
                                    }).value_or("the child failed");
        if (outcome.starts_with("cannot unmount")) GTEST_SKIP() << outcome;
        EXPECT_EQ(outcome,
                  (c.written ? "written" : std::make_error_code(std::errc::io_error).message()) + "|");
        EXPECT_TRUE(ReadFileBytes(under + "/f") == (c.written ? data : old));
        if (c.layout == Layout::SecondLink) {
            EXPECT_TRUE(ReadFileBytes(under + "/g") == (c.written ? data : old));
        }
        EXPECT_EQ(FolderListing(QString::fromStdString(under)), c.layout == Layout::SecondLink ? "f g" : "f");
    }
}

// Without /proc, where another file takes the name of a file saved in place before the
// writer reopens it by that name, the save is refused, to be tried again, and neither file
// changes.
TEST_F(FileWriter, NameTakenByAnotherFileWithoutProcIsRefused) {
    const Bytes old = Pattern(2000, 75), other = Pattern(1000, 76);
    Prepare(Layout::SecondLink, old);
    ASSERT_TRUE(WriteFileBytes(PathOf("h"), other));
    int opens = 0;
    const auto outcome = RunTraced(
        [&] {
            const std::string refused = WithoutProc();
            return refused.empty() ? OutcomeAndCopy(PathOf("f"), Pattern(3000, 77)) : refused;
        },
        [&](const CallStop& S) {
            // The first open of the name is that of the file to be written; the second reopens it.
            if (S.Entry && S.Number == SYS_openat && TextAt(S.Pid, S.Args[1]) == PathOf("f") && ++opens == 2)
                rename(PathOf("h").c_str(), PathOf("f").c_str());
            return Answer{};
        });
    if (outcome && outcome->starts_with("cannot unmount")) GTEST_SKIP() << *outcome;
    EXPECT_EQ(outcome, std::make_error_code(std::errc::resource_unavailable_try_again).message() + "|");
    EXPECT_TRUE(ReadFileBytes(PathOf("f")) == other);
    EXPECT_TRUE(ReadFileBytes(PathOf("g")) == old);
    EXPECT_EQ(FolderListing(Dir.path()), "f g");
}

// A write that fails after it changed bytes of the file (a program behind FUSE that wrote
// them and answered with an error) counts none of them: the put-back's read-back finds them,
// and every earlier byte goes back. The save is refused with the earlier bytes whole behind
// the disk, under both names, and no copy is named.
TEST_F(FileWriter, BytesAFailedWriteChangedAreFoundAndPutBack) {
    for (const auto& [oldSize, newSize] :
         std::initializer_list<std::pair<std::size_t, std::size_t>>{{100, 120}, {2000, 10}, {3000, 40000}}) {
        SCOPED_TRACE(std::to_string(oldSize) + " to " + std::to_string(newSize) + " bytes");
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid() && QDir(top.path()).mkdir("under") && QDir(top.path()).mkdir("disk"));
        const std::string under = top.filePath("under").toStdString(),
                          disk = top.filePath("disk").toStdString();
        const Bytes old = Pattern(oldSize, 78);
        ASSERT_NO_FATAL_FAILURE(Prepare(Layout::SecondLink, old, 0644, under));
        std::string outcome;
        {
            // The first write is the copy's, the second the file's.
            const LyingDisk lying(disk, under, "fail-second-write", false);
            if (!lying.Mounted()) GTEST_SKIP() << lying.Why();
            outcome = OutcomeAndCopy(disk + "/f", Pattern(newSize, 79));
        }
        EXPECT_EQ(outcome, std::make_error_code(std::errc::io_error).message() + "|");
        EXPECT_TRUE(ReadFileBytes(under + "/f") == old) << ReadFileBytes(under + "/f").size() << " bytes";
        EXPECT_TRUE(ReadFileBytes(under + "/g") == old);
        EXPECT_EQ(FolderListing(QString::fromStdString(under)), "f g");
    }
}

// The number of descriptors this process holds open.
std::size_t OpenDescriptors() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Saves in place hold no descriptor open once they end, written or refused: five saves
// through a disk that is read back and keeps a byte more at every cut, those that make the
// file longer written, those that make it shorter refused and put back.
TEST_F(FileWriter, SavesInPlaceLeaveNoDescriptorOpen) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("under") && QDir(Dir.path()).mkdir("disk"));
    const std::string under = PathOf("under"), disk = PathOf("disk");
    ASSERT_NO_FATAL_FAILURE(Prepare(Layout::SecondLink, Pattern(2000, 80), 0644, under));
    const LyingDisk lying(disk, under, "cut-wrong", false);
    if (!lying.Mounted()) GTEST_SKIP() << lying.Why();
    const std::string refused = std::make_error_code(std::errc::io_error).message() + "|";
    const std::size_t before = OpenDescriptors();
    for (const auto& [size, outcome] : std::initializer_list<std::pair<std::size_t, std::string>>{
             {1000, refused}, {3000, "written|"}, {100, refused}, {5000, "written|"}, {10, refused}}) {
        EXPECT_EQ(OutcomeAndCopy(disk + "/f", Pattern(size, 81)), outcome) << size << " bytes";
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// A tmpfs overwrites in place and needs no room held for putting the earlier bytes back: on a
// nearly full one, with room for a copy of the earlier bytes but not for that much again, a
// save in place that fits where the file is is written.
TEST_F(FileWriter, NearlyFullTmpfsTakesASaveInPlaceThatFits) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("disk"));
    const SmallDisk disk(PathOf("disk"), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string f = PathOf("disk/f"), g = PathOf("disk/g");
    const Bytes data = Pattern(64 << 10, 83);
    ASSERT_TRUE(WriteFileBytes(f, Pattern(64 << 10, 82)));
    ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
    ASSERT_TRUE(disk.FillUp("filler", 96 << 10));
    EXPECT_EQ(OutcomeAndCopy(f, data), "written|");
    EXPECT_TRUE(ReadFileBytes(f) == data);
    EXPECT_TRUE(ReadFileBytes(g) == data);
    EXPECT_EQ(FolderListing(Dir.path() + "/disk"), "f filler g");
}

// A read-back that cannot be trusted refuses the save, by rename and in place: where one of
// its reads fails (each read of the save in turn), or where the file reads back longer than
// meant (another program appends to it as it is read back). The save fails with an I/O error,
// the earlier bytes whole behind the disk under every name, and no copy is named.
TEST_F(FileWriter, ReadBackThatFailsOrFindsMoreIsRefused) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("under") && QDir(Dir.path()).mkdir("disk"));
    const std::string under = PathOf("under"), disk = PathOf("disk");
    const LyingDisk lying(disk, under, "none", false);
    if (!lying.Mounted()) GTEST_SKIP() << lying.Why();
    const Bytes old = Pattern(3000, 84), data = Pattern(40000, 85);
    int reads = 0; // of files, in the last save
    // One save, the At-th read failing, or the file that takes the new bytes appended to at its
    // first read where Longer.
    const auto save = [&](Layout L, int At, bool Longer) {
        for (const char* name : {"f", "g"})
            unlink((under + "/" + name).c_str());
        Prepare(L, old, 0644, under);
        reads = 0;
        ino_t written = 0; // the file that takes the new bytes
        return RunTraced([&] { return OutcomeAndCopy(disk + "/f", data); },
                         [&](const CallStop& S) {
                             struct stat file {};
                             if (!S.Entry || (S.Number != SYS_pwrite64 && S.Number != SYS_pread64) ||
                                 stat(DescriptorPath(S, 0).c_str(), &file) != 0 || !S_ISREG(file.st_mode))
                                 return Answer{};
                             if (S.Number == SYS_pwrite64) {
                                 if (WritesFrom(S, data)) written = file.st_ino;
                                 return Answer{};
                             }
                             if (++reads == At) return Answer{Answer::Refuse, EIO};
                             if (Longer && file.st_ino == written) {
                                 written = 0;
                                 const int fd =
                                     open(DescriptorPath(S, 0).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                                 EXPECT_EQ(write(fd, "more", 4), 4);
                                 close(fd);
                             }
                             return Answer{};
                         })
            .value_or("the child failed");
    };
    for (const Layout layout : {Layout::OneName, Layout::SecondLink}) {
        ASSERT_EQ(save(layout, 0, false), "written|");
        const int clean = reads;
        ASSERT_GT(clean, 0) << "nothing was read back";
        for (int at = 0; at <= clean; ++at) {
            SCOPED_TRACE(std::string(NameOf(layout)) + ", " +
                         (at == 0 ? "the file appended to" : "read " + std::to_string(at) + " failing"));
            EXPECT_EQ(save(layout, at, at == 0), std::make_error_code(std::errc::io_error).message() + "|");
            EXPECT_TRUE(ReadFileBytes(under + "/f") == old);
            if (layout == Layout::SecondLink) {
                EXPECT_TRUE(ReadFileBytes(under + "/g") == old);
            }
            EXPECT_EQ(FolderListing(QString::fromStdString(under)),
                      layout == Layout::SecondLink ? "f g" : "f");
        }
    }
}

} // namespace

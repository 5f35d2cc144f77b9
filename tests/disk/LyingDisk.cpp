// A folder passed through FUSE by a program that lies as it is told, as a disk or a server
// may: the file tests judge what the writer says of a save by what the folder behind holds.
//
//   lying_disk UNDER MOUNTPOINT LIE CACHE
//
// LIE: "none"; "drop-every-write", "drop-first-write", "drop-second-write" (a write is
// answered as made and not made; counted from the mount); "fail-second-write" (the second
// write is made and answered with an I/O error); "wrong-offset" (every write lands one byte
// on); "sync-drops" (a sync is answered as made and undoes the writes since the last one, as
// a disk losing its cache); "cut-wrong" (a cut keeps one byte more than asked); "stale-reads"
// (reads answer what a file held when it was first opened). CACHE: "plain", or "cached": the
// kernel keeps written pages in its writeback cache and keeps its cache of a file across
// opens.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int Under = -1;
std::string Lie;
bool Cached = false;
int Writes = 0;

// The bytes a write replaced and the file's length before it, to undo at the next sync.
struct Replaced {
    off_t Offset;
    std::string Bytes;
    off_t Length;
};
std::map<ino_t, std::vector<Replaced>> Unsynced;
// What each file held when it was first opened.
std::map<ino_t, std::string> Stale;

const char* Rel(const char* Path) {
    return Path[1] ? Path + 1 : ".";
}

int Result(int R) {
    return R < 0 ? -errno : R;
}

ino_t InodeOf(int Fd) {
    struct stat st {};
    fstat(Fd, &st);
    return st.st_ino;
}

std::string Contents(int Fd, off_t From, off_t Length) {
    std::string bytes(static_cast<std::size_t>(Length), '\0');
    const ssize_t n = pread(Fd, bytes.data(), bytes.size(), From);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// Hands the kernel the file opened as Fd; a file opened for the first time leaves what it
// holds for stale reads.
int Opened(int Fd, fuse_file_info* Fi) {
    if (Fd < 0) return -errno;
    Fi->fh = static_cast<std::uint64_t>(Fd);
    struct stat st {};
    fstat(Fd, &st);
    if (Lie == "stale-reads" && !Stale.contains(st.st_ino)) Stale[st.st_ino] = Contents(Fd, 0, st.st_size);
    return 0;
}

// The kernel's writeback cache may read through a file opened to write.
int OpenFlags(int Flags) {
    return (Flags & O_ACCMODE) == O_WRONLY ? (Flags & ~O_ACCMODE) | O_RDWR : Flags;
}

const fuse_operations Operations = [] {
    fuse_operations o{};
    o.init = [](fuse_conn_info* Conn, fuse_config* Config) -> void* {
        // A name goes at once, an open file's too, so that behind the disk is only what the
        // writer leaves; an open file without a name is reached through its descriptor.
        Config->hard_remove = 1;
        Config->nullpath_ok = 1;
        if (Cached) {
            Config->kernel_cache = 1;
            Conn->want |= FUSE_CAP_WRITEBACK_CACHE;
        }
        return nullptr;
    };
    o.getattr = [](const char* Path, struct stat* St, fuse_file_info* Fi) {
        return Result(Fi ? fstat(static_cast<int>(Fi->fh), St)
                         : fstatat(Under, Rel(Path), St, AT_SYMLINK_NOFOLLOW));
    };
    o.unlink = [](const char* Path) { return Result(unlinkat(Under, Rel(Path), 0)); };
    o.rename = [](const char* From, const char* To, unsigned int Flags) {
        return Result(renameat2(Under, Rel(From), Under, Rel(To), Flags));
    };
    o.chmod = [](const char* Path, mode_t Mode, fuse_file_info*) {
        return Result(fchmodat(Under, Rel(Path), Mode, 0));
    };
    // A cut comes only through an open file.
    o.truncate = [](const char*, off_t Length, fuse_file_info* Fi) {
        return Result(ftruncate(static_cast<int>(Fi->fh), Length + (Lie == "cut-wrong" ? 1 : 0)));
    };
    // The kernel's writeback cache sets a file's times itself.
    o.utimens = [](const char* Path, const timespec Times[2], fuse_file_info* Fi) {
        return Result(Fi ? futimens(static_cast<int>(Fi->fh), Times)
                         : utimensat(Under, Rel(Path), Times, AT_SYMLINK_NOFOLLOW));
    };
    o.open = [](const char* Path, fuse_file_info* Fi) {
        return Opened(openat(Under, Rel(Path), OpenFlags(Fi->flags) | O_CLOEXEC), Fi);
    };
    o.create = [](const char* Path, mode_t Mode, fuse_file_info* Fi) {
        return Opened(openat(Under, Rel(Path), OpenFlags(Fi->flags) | O_CREAT | O_CLOEXEC, Mode), Fi);
    };
    o.read = [](const char*, char* Buffer, size_t Size, off_t Offset, fuse_file_info* Fi) {
        const int fd = static_cast<int>(Fi->fh);
        if (Lie != "stale-reads") return Result(static_cast<int>(pread(fd, Buffer, Size, Offset)));
        const std::string& was = Stale[InodeOf(fd)];
        if (Offset >= static_cast<off_t>(was.size())) return 0;
        const std::size_t n = std::min(Size, was.size() - static_cast<std::size_t>(Offset));
        std::memcpy(Buffer, was.data() + Offset, n);
        return static_cast<int>(n);
    };
    o.write = [](const char*, const char* Buffer, size_t Size, off_t Offset, fuse_file_info* Fi) {
        ++Writes;
        if (Lie == "drop-every-write" || (Lie == "drop-first-write" && Writes == 1) ||
            (Lie == "drop-second-write" && Writes == 2))
            return static_cast<int>(Size);
        const int fd = static_cast<int>(Fi->fh);
        if (Lie == "wrong-offset") ++Offset;
        if (Lie == "sync-drops") {
            struct stat st {};
            fstat(fd, &st);
            Unsynced[st.st_ino].push_back(
                {Offset, Contents(fd, Offset, static_cast<off_t>(Size)), st.st_size});
        }
        const int written = Result(static_cast<int>(pwrite(fd, Buffer, Size, Offset)));
        return Lie == "fail-second-write" && Writes == 2 ? -EIO : written;
    };
    o.fsync = [](const char*, int, fuse_file_info* Fi) {
        const int fd = static_cast<int>(Fi->fh);
        if (Lie != "sync-drops") return Result(fsync(fd));
        std::vector<Replaced>& undo = Unsynced[InodeOf(fd)];
        for (auto r = undo.rbegin(); r != undo.rend(); ++r)
            if (pwrite(fd, r->Bytes.data(), r->Bytes.size(), r->Offset) < 0 || ftruncate(fd, r->Length) != 0)
                return -errno;
        undo.clear();
        return 0;
    };
    o.fallocate = [](const char*, int Mode, off_t Offset, off_t Length, fuse_file_info* Fi) {
        return Result(fallocate(static_cast<int>(Fi->fh), Mode, Offset, Length));
    };
    o.release = [](const char*, fuse_file_info* Fi) { return Result(close(static_cast<int>(Fi->fh))); };
    return o;
}();

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> lies = {
        "none",         "drop-every-write", "drop-first-write", "drop-second-write", "fail-second-write",
        "wrong-offset", "sync-drops",       "cut-wrong",        "stale-reads"};
    if (argc != 5 || std::find(lies.begin(), lies.end(), argv[3]) == lies.end()) return 2;
    Under = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Lie = argv[3];
    Cached = std::string(argv[4]) == "cached";
    if (Under < 0) return 1;
    // One thread: the writes are counted in the order they come.
    char* args[] = {argv[0], argv[2], const_cast<char*>("-s"), nullptr};
    return fuse_main(3, args, &Operations, nullptr);
}

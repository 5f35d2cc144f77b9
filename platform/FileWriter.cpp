#include "platform/FileWriter.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace {

using Bytes = std::span<const std::uint8_t>;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The file a name stands for: a symbolic link is followed, so that replacing the file
// keeps the link. The caller has asked the system first, which refuses a chain longer
// than it follows itself. A link that cannot be read is an error: the file behind it is
// unknown, and the link must not be replaced.
std::error_code ReplacedFile(const std::string& FileName, std::filesystem::path& Path) {
    Path = FileName;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(Path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : LastError();
        if (!S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(Path, ec);
        if (ec) return ec;
        Path = target.is_absolute() ? target : Path.parent_path() / target;
    }
    return {};
}

// Writes Data at Offset; Done counts the bytes that went in, also when it fails (errno
// then says why).
bool WriteAt(int Fd, Bytes Data, off_t Offset, std::size_t& Done) {
    Done = 0;
    while (Done < Data.size()) {
        const ssize_t n =
            ::pwrite(Fd, Data.data() + Done, Data.size() - Done, Offset + static_cast<off_t>(Done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        Done += static_cast<std::size_t>(n);
    }
    return true;
}

// Closes Fd and leaves errno as the failure before it set it.
void CloseKeepingErrno(int Fd) {
    const int error = errno;
    ::close(Fd);
    errno = error;
}

// A descriptor of its own for the open file Fd, named Name. A disk behind FUSE (a FAT
// through fusefat) may misplace a write made on a descriptor that has already read or
// written the file: the file is read, and put back, each through a descriptor of its own.
// It is opened through /proc, whatever its name now; where /proc is not mounted (in a
// container, a namespace of its own), through Name, once that is known to stand for the
// same file: where another file has taken the name meanwhile, EAGAIN, for the save to be
// tried again. -1 with errno where it cannot be opened so.
int Reopen(int Fd, const std::string& Name, int Flags) {
    int fd = ::open(("/proc/self/fd/" + std::to_string(Fd)).c_str(), Flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(Name.c_str(), Flags | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat was {};
    struct stat now {};
    if (::fstat(Fd, &was) != 0 || ::fstat(fd, &now) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (was.st_dev == now.st_dev && was.st_ino == now.st_ino) return fd;
    ::close(fd);
    errno = EAGAIN;
    return -1;
}

bool ReadAll(int Fd, std::vector<std::uint8_t>& Data) {
    std::size_t done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::pread(Fd, Data.data() + done, Data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO; // the file shrank under us
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The types of the file systems of this machine's own disks, as statfs names them.
constexpr long Ext = 0xEF53, Xfs = 0x58465342, Btrfs = 0x9123683E, Tmpfs = 0x01021994;

// The type of the file system that holds Fd; 0, a type of none of them, where it cannot be told.
long DiskType(int Fd) {
    struct statfs disk {};
    return ::fstatfs(Fd, &disk) == 0 ? static_cast<long>(disk.f_type) : 0;
}

// Whether the synced file Fd, named Name, holds exactly Expected, read through a descriptor
// of its own; false with errno, an I/O error where it holds other bytes. Through FUSE, an
// overlay or a network file system the read reaches the program or server behind the disk,
// which may have answered a write as made without making it, also where the kernel keeps the
// file's pages across opens. On a disk of this machine (ext2/3/4, XFS, btrfs, tmpfs) the file
// system is the kernel's own, which keeps what it answers, and a read would reach no further
// than the drive's own cache: there the file is not read.
bool ReadsBack(int Fd, const std::string& Name, Bytes Expected) {
    const long type = DiskType(Fd);
    if (type == Ext || type == Xfs || type == Btrfs || type == Tmpfs) return true;
    const int fd = Reopen(Fd, Name, O_RDONLY);
    if (fd < 0) return false;
    // Synced pages are clean: dropped from the cache, they are read from the disk again.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::uint8_t piece[16384];
    std::size_t at = 0;
    ssize_t n = 0;
    // To the end of the file: one kept longer holds other bytes too.
    while ((n = ::pread(fd, piece, sizeof piece, static_cast<off_t>(at))) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        const auto got = static_cast<std::size_t>(n);
        if (got > Expected.size() - at || !std::equal(piece, piece + got, Expected.begin() + at)) break;
        at += got;
    }
    if (n >= 0) errno = EIO;
    CloseKeepingErrno(fd);
    return n == 0 && at == Expected.size();
}

// A file system without fsync still has the bytes; every other failure loses them.
bool SyncFile(int Fd) {
    return ::fsync(Fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

void SyncFolder(const std::string& Folder) {
    const int fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The folder said no to a new file for who is asking, not for want of room.
bool RefusedForPermission(int Error) {
    return Error == EACCES || Error == EPERM;
}

// A property of the old file that a new one cannot be given by this user, or on this disk
// (one without chmod or chown).
bool CannotBeGiven(int Error) {
    return RefusedForPermission(Error) || Error == EINVAL || Error == ENOTSUP || Error == ENOSYS;
}

// A new file in Folder (empty or ending in '/'), or -1 with errno when the folder takes
// none.
int CreateBeside(const std::string& Folder, mode_t Mode, std::string& Name) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = Folder + ".velmora-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A list of names or a value of extended attributes, read with the call that reports the
// size it needs; false with errno when it cannot be read.
template <class Call> bool ReadAttributeText(Call Read, std::string& Text) {
    for (;;) {
        const ssize_t size = Read(nullptr, 0);
        if (size < 0) return false;
        Text.resize(static_cast<std::size_t>(size));
        if (size == 0) return true; // asked again, it would say the same
        const ssize_t got = Read(Text.data(), Text.size());
        if (got >= 0) {
            Text.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false; // else it grew in between
    }
}

std::vector<std::string> SplitNames(const std::string& List) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < List.size();) {
        const std::size_t end = List.find('\0', at);
        names.push_back(List.substr(at, end - at));
        at = end == std::string::npos ? List.size() : end + 1;
    }
    return names;
}

// Gives the new file Fd exactly the extended attributes of the file Old: those a new file
// takes from its folder (a default access list) and the old one lacks are removed.
bool TakeAttributes(int Fd, const std::filesystem::path& Old) {
    std::string oldList, newList;
    // A file system without extended attributes has none to keep.
    if (!ReadAttributeText([&](char* B, std::size_t N) { return ::listxattr(Old.c_str(), B, N); }, oldList) &&
        errno != ENOTSUP)
        return false;
    if (!ReadAttributeText([&](char* B, std::size_t N) { return ::flistxattr(Fd, B, N); }, newList) &&
        errno != ENOTSUP)
        return false;
    const std::vector<std::string> oldNames = SplitNames(oldList);
    for (const std::string& name : SplitNames(newList))
        if (std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end() &&
            ::fremovexattr(Fd, name.c_str()) != 0)
            return false;
    for (const std::string& name : oldNames) {
        std::string value, now;
        if (!ReadAttributeText(
                [&](char* B, std::size_t N) { return ::getxattr(Old.c_str(), name.c_str(), B, N); }, value))
            return false;
        // A label the system gave the new file already needs no right to set it again.
        if (ReadAttributeText([&](char* B, std::size_t N) { return ::fgetxattr(Fd, name.c_str(), B, N); },
                              now) &&
            now == value)
            continue;
        if (::fsetxattr(Fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

// Gives the new file the old one's owner, group, extended attributes and mode, before any
// of its contents; false with errno where the system does not allow it.
bool TakeOver(int Fd, const std::filesystem::path& OldName, const struct stat& Old) {
    // Only the owner and group: a file whose times were asked for gets new ones at the
    // write that follows, one more change for the disk to commit.
    struct statx now {};
    if (::statx(Fd, "", AT_EMPTY_PATH, STATX_UID | STATX_GID, &now) != 0) return false;
    if ((now.stx_uid != Old.st_uid || now.stx_gid != Old.st_gid) && ::fchown(Fd, Old.st_uid, Old.st_gid) != 0)
        return false;
    return TakeAttributes(Fd, OldName) && ::fchmod(Fd, Old.st_mode & 07777) == 0;
}

// Fills the new file Fd, named Temporary, and renames it over Target once every byte has
// reached the disk and reads back. Mode, when given, is set again after the last byte: a
// write by an ordinary user clears the set-id bits. A failure removes the new file.
std::error_code ReplaceByRename(int Fd, const std::string& Temporary, const std::filesystem::path& Target,
                                const std::string& Folder, Bytes Data, const mode_t* Mode) {
    std::error_code error;
    std::size_t done = 0;
    if (!WriteAt(Fd, Data, 0, done) || (Mode && ::fchmod(Fd, *Mode) != 0) || !SyncFile(Fd) ||
        !ReadsBack(Fd, Temporary, Data))
        error = LastError();
    if (::close(Fd) != 0 && !error) error = LastError();
    if (!error && ::rename(Temporary.c_str(), Target.c_str()) != 0) error = LastError();
    if (error) {
        ::unlink(Temporary.c_str());
        return error;
    }
    SyncFolder(Folder);
    return {};
}

// A new private file beside the file, or in the temporary folder where the folder refuses
// one for permission; -1 with errno, and no name, where neither takes it.
int CreatePrivate(const std::string& Folder, std::string& Name) {
    int fd = CreateBeside(Folder, S_IRUSR | S_IWUSR, Name);
    if (fd < 0 && RefusedForPermission(errno)) {
        std::error_code ec;
        std::string temporary = std::filesystem::temp_directory_path(ec).string();
        if (ec) {
            errno = ec.value();
        } else {
            if (!temporary.empty() && temporary.back() != '/') temporary += '/';
            fd = CreateBeside(temporary, S_IRUSR | S_IWUSR, Name);
        }
    }
    if (fd < 0) Name.clear();
    return fd;
}

// Removes a file of the writer's own; an empty name is none. The name is emptied once the
// file is gone.
void Remove(std::string& Name) {
    if (!Name.empty() && (::unlink(Name.c_str()) == 0 || errno == ENOENT)) Name.clear();
}

// Removes the copy of the earlier bytes, then the held room. A disk over its quota (a btrfs
// quota group through FUSE) may refuse to remove one until another has given its room
// back: a refused removal is tried again after the other.
void RemoveOwnFiles(std::string& Copy, std::string& Room) {
    for (int round = 0; round < 2; ++round) {
        Remove(Copy);
        Remove(Room);
    }
}

// The copy of the earlier bytes, whole, synced and read back with its name before the file
// is touched; no copy, and no name, when that fails.
std::error_code MakeCopy(const std::string& Folder, Bytes Old, std::string& Name) {
    const int fd = CreatePrivate(Folder, Name);
    if (fd < 0) return LastError();
    std::error_code error;
    std::size_t done = 0;
    if (!WriteAt(fd, Old, 0, done) || !SyncFile(fd) || !ReadsBack(fd, Name, Old)) error = LastError();
    if (::close(fd) != 0 && !error) error = LastError();
    if (error) {
        Remove(Name);
        return error;
    }
    SyncFolder(std::filesystem::path(Name).parent_path().string());
    return {};
}

// Whether writing over the file's bytes may take new room on its disk. Only disks known to
// overwrite in place take none: ext2/3/4, tmpfs, and XFS where the file shares no blocks
// with another. Every other one may: a copy-on-write disk, and any the writer cannot see
// through (overlayfs, FUSE, a network file system, a type it does not know).
bool OverwriteNeedsRoom(int Fd) {
    switch (DiskType(Fd)) {
    case Ext:
    case Tmpfs:
        return false;
    case Xfs:
        break;
    default:
        return true;
    }
    constexpr std::uint32_t Batch = 32;
    alignas(fiemap) unsigned char buffer[sizeof(fiemap) + Batch * sizeof(fiemap_extent)];
    auto* map = reinterpret_cast<fiemap*>(buffer);
    for (std::uint64_t start = 0;;) {
        *map = fiemap{};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Batch;
        if (::ioctl(Fd, FS_IOC_FIEMAP, map) != 0) return true;
        if (map->fm_mapped_extents == 0) return false;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED) return true;
            if (e.fe_flags & FIEMAP_EXTENT_LAST) return false;
            start = e.fe_logical + e.fe_length;
        }
    }
}

// The file system a file is on: the mount table numbers it once, where each subvolume of
// a btrfs gives its files a device number of its own.
dev_t DiskOf(int Fd) {
    struct statx st {};
    if (::statx(Fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0) return 0;
    const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
    if (!(st.stx_mask & STATX_MNT_ID)) return device;
    std::ifstream mounts("/proc/self/mountinfo");
    std::uint64_t id = 0, parent = 0;
    unsigned major = 0, minor = 0;
    char colon = 0;
    for (std::string rest; mounts >> id >> parent >> major >> colon >> minor; std::getline(mounts, rest))
        if (id == st.stx_mnt_id) return makedev(major, minor);
    return device;
}

// The room written for Size bytes: whole blocks of the disk of the file Fd, one more than
// they take, so that letting it go frees data blocks also where the disk would keep so
// small a file in its metadata.
std::size_t WrittenRoom(int Fd, std::size_t Size) {
    struct statfs disk {};
    const std::size_t block =
        ::fstatfs(Fd, &disk) == 0 && disk.f_bsize > 0 ? static_cast<std::size_t>(disk.f_bsize) : 4096;
    return (Size + block - 1) / block * block + block;
}

// Takes Size bytes of room for the new file Fd: allocated ahead where the disk can, else
// written in whole blocks, in bytes that no compressing or deduplicating disk can keep in
// less, and synced.
bool TakeRoom(int Fd, std::size_t Size) {
    if (::fallocate(Fd, 0, 0, static_cast<off_t>(Size)) == 0) return true;
    if (errno != EOPNOTSUPP) return false;
    Size = WrittenRoom(Fd, Size);
    // xorshift64*, seeded apart for every save, so that no two blocks are alike.
    std::uint64_t state =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32);
    state |= 1;
    std::vector<std::uint64_t> block(std::min<std::size_t>(Size / 8 + 1, 8192));
    for (std::size_t at = 0; at < Size;) {
        for (std::uint64_t& word : block) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            word = state * 0x2545F4914F6CDD1DULL;
        }
        const std::size_t part = std::min(block.size() * 8, Size - at);
        std::size_t done = 0;
        if (!WriteAt(Fd, Bytes(reinterpret_cast<const std::uint8_t*>(block.data()), part),
                     static_cast<off_t>(at), done))
            return false;
        at += part;
    }
    return SyncFile(Fd);
}

// Holds Size bytes of room on the disk of the file Fd, in a private file beside it (or in
// the temporary folder, where that is on the same disk), for putting its earlier bytes
// back. Name stays empty where no such file can be made on that disk; an error where the
// disk has not the room, the file then still named, for the caller to remove after the
// copy.
std::error_code HoldRoom(const std::string& Folder, int Fd, std::size_t Size, std::string& Name) {
    const int reserve = CreatePrivate(Folder, Name);
    if (reserve < 0) return RefusedForPermission(errno) ? std::error_code() : LastError();
    const bool sameDisk = DiskOf(reserve) == DiskOf(Fd);
    const std::error_code error = sameDisk && !TakeRoom(reserve, Size) ? LastError() : std::error_code();
    ::close(reserve);
    if (!sameDisk) Remove(Name);
    return error;
}

// Gives the file Fd the blocks of the copy named Copy, where the disk can share blocks
// between files: that takes no new room for the bytes.
bool ShareBlocks(int Fd, const std::string& Copy) {
    const int from = ::open(Copy.c_str(), O_RDONLY | O_CLOEXEC);
    const bool shared = from >= 0 && ::ioctl(Fd, FICLONE, from) == 0;
    if (from >= 0) ::close(from);
    return shared;
}

// Whether the synced file Fd is Length bytes long; false with errno where it is not. A disk
// may answer a cut with success and not keep it (a full FAT through FUSE): the file is then
// cut and synced once more, and a length still wrong is an I/O error.
bool KeptLength(int Fd, off_t Length) {
    struct stat now {};
    if (::fstat(Fd, &now) != 0) return false;
    if (now.st_size == Length) return true;
    if (::ftruncate(Fd, Length) != 0 || !SyncFile(Fd) || ::fstat(Fd, &now) != 0) return false;
    if (now.st_size == Length) return true;
    errno = EIO;
    return false;
}

// Puts back the first Overwritten earlier bytes of the file Fd, named Name, through a
// descriptor of its own, a part written past the earlier end cut first, where overwriting
// needs room as the copy's blocks if the disk can share them; the earlier length is
// confirmed. Nothing changed is nothing to do, and asks the disk for nothing it could refuse.
bool Restore(int Fd, const std::string& Name, Bytes Old, std::size_t Overwritten, const std::string& Copy,
             bool NeedsRoom) {
    struct stat now {};
    if (::fstat(Fd, &now) != 0) return false;
    const auto length = static_cast<off_t>(Old.size());
    if (Overwritten == 0 && now.st_size == length) return true;
    const int fd = Reopen(Fd, Name, O_WRONLY);
    if (fd < 0) return false;
    std::size_t done = 0;
    const bool back =
        (now.st_size <= length || ::ftruncate(fd, length) == 0) &&
        ((NeedsRoom && ShareBlocks(fd, Copy)) || WriteAt(fd, Old.first(Overwritten), 0, done)) &&
        SyncFile(fd) && KeptLength(fd, length);
    CloseKeepingErrno(fd);
    return back;
}

// Puts back only what changed, the first Overwritten earlier bytes, and reads the earlier
// bytes back. Where they do not read back, a write that failed may have changed bytes it did
// not count: every earlier byte goes back, and is read back once more.
bool PutBack(int Fd, const std::string& Name, Bytes Old, std::size_t Overwritten, const std::string& Copy,
             bool NeedsRoom) {
    if (Restore(Fd, Name, Old, Overwritten, Copy, NeedsRoom) && ReadsBack(Fd, Name, Old)) return true;
    return Overwritten < Old.size() && Restore(Fd, Name, Old, Old.size(), Copy, NeedsRoom) &&
           ReadsBack(Fd, Name, Old);
}

// Gives the file its earlier mode again where a write took set-id bits from it; only the
// owner may give them back, and a refusal leaves the file as it is.
void KeepMode(int Fd, mode_t Mode) {
    struct stat now {};
    if (::fstat(Fd, &now) == 0 && now.st_mode != Mode && ::fchmod(Fd, Mode & 07777) == 0) SyncFile(Fd);
}

// The earlier bytes of the file Fd, named Name, read through a descriptor of its own, and in
// St what it is.
std::error_code ReadEarlier(int Fd, const std::string& Name, struct stat& St,
                            std::vector<std::uint8_t>& Old) {
    if (::fstat(Fd, &St) != 0) return LastError();
    if (!S_ISREG(St.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    try {
        Old.resize(static_cast<std::size_t>(St.st_size));
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    const int fd = Reopen(Fd, Name, O_RDONLY);
    if (fd < 0) return LastError();
    const std::error_code error = ReadAll(fd, Old) ? std::error_code() : LastError();
    ::close(fd);
    return error;
}

// Takes an exclusive lock on the file Fd, so that two saves of it in place never
// interleave: a record lock of the open file, which any other program's record lock on it
// also holds off. A lock held elsewhere is waited for a few seconds, then the save is
// refused with the system's reason; a disk that keeps no locks is written without.
std::error_code LockFile(int Fd) {
    constexpr auto Patience = std::chrono::seconds(3);
    const auto until = std::chrono::steady_clock::now() + Patience;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(Fd, F_OFD_SETLK, &whole) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return {};
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() >= until)
            return LastError();
        ::usleep(10000);
    }
    return {};
}

// Writes Data into the file itself, from its start and without cutting it first, and
// only then cuts it to the new length, a cut confirmed as a put-back's is; the file must
// then read back as Data. Before the first byte, a synced copy of the earlier bytes is made
// and, where overwriting takes room, room for putting them back is held; when anything
// fails, what changed goes back. The copy goes only once the file is whole and synced
// again, and reads back so; where it cannot be, the copy stays and is named.
std::error_code WriteInPlace(const std::filesystem::path& Target, const std::string& Folder, Bytes Data,
                             std::string* KeptCopy) {
    const int fd = ::open(Target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return LastError();
    // The lock is held until the file is closed, whole again.
    std::error_code error = LockFile(fd);
    struct stat st {};
    std::vector<std::uint8_t> old;
    const std::string name = Target.string();
    if (!error) error = ReadEarlier(fd, name, st, old);
    std::string copy, reserve;
    if (!error) error = MakeCopy(Folder, old, copy);
    const bool needsRoom = !error && !old.empty() && OverwriteNeedsRoom(fd);
    if (needsRoom) error = HoldRoom(Folder, fd, old.size(), reserve);
    if (error) {
        RemoveOwnFiles(copy, reserve);
        ::close(fd);
        return error;
    }

    std::size_t done = 0;
    bool cut = false;
    if (!WriteAt(fd, Data, 0, done) || !SyncFile(fd)) {
        error = LastError();
    } else if (Data.size() < old.size()) {
        cut = true;
        const auto length = static_cast<off_t>(Data.size());
        if (::ftruncate(fd, length) != 0 || !SyncFile(fd) || !KeptLength(fd, length)) error = LastError();
    }
    if (!error && !ReadsBack(fd, name, Data)) error = LastError();
    if (error) {
        // Only what was overwritten goes back (and the tail, once it was cut), into the room
        // held for it: all of it where the whole write was made.
        Remove(reserve);
        if (!PutBack(fd, name, old, cut ? old.size() : std::min(done, old.size()), copy, needsRoom)) {
            if (KeptCopy) *KeptCopy = copy;
            copy.clear();
        }
    }
    // A write by an ordinary user clears the set-id bits.
    KeepMode(fd, st.st_mode);
    RemoveOwnFiles(copy, reserve);
    if (::close(fd) != 0 && !error) error = LastError();
    return error;
}

} // namespace

std::error_code ReplaceFileContents(const std::string& FileName, Bytes Data, std::string* KeptCopy) {
    if (KeptCopy) KeptCopy->clear();
    // The system's word on the name first: a chain of links longer than it follows, or a
    // file named as a folder.
    struct stat named {};
    if (::stat(FileName.c_str(), &named) != 0 && errno != ENOENT) return LastError();
    std::filesystem::path target;
    if (const std::error_code error = ReplacedFile(FileName, target)) return error;
    if (target.filename().empty()) return std::make_error_code(std::errc::is_a_directory);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() + "/" : std::string();
    std::string temporary;

    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) return LastError();
        // A new file: the mode the folder gives new files (0666 less the umask, or its
        // default access list).
        const int fd = CreateBeside(folder, 0666, temporary);
        if (fd < 0) return LastError();
        return ReplaceByRename(fd, temporary, target, folder, Data, nullptr);
    }
    if (S_ISDIR(old.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(old.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    // A file the user may not write stays so, although the folder would let it be replaced.
    if (::access(target.c_str(), W_OK) != 0) return LastError();

    if (old.st_nlink == 1) {
        const int fd = CreateBeside(folder, S_IRUSR | S_IWUSR, temporary);
        // No room or quota for the new file is no room for the bytes either.
        if (fd < 0 && !RefusedForPermission(errno)) return LastError();
        if (fd >= 0) {
            const mode_t mode = old.st_mode & 07777;
            // Only set-id bits can be lost to the write.
            const mode_t* again = mode & (S_ISUID | S_ISGID) ? &mode : nullptr;
            if (TakeOver(fd, target, old)) return ReplaceByRename(fd, temporary, target, folder, Data, again);
            const std::error_code error = LastError();
            ::close(fd);
            ::unlink(temporary.c_str());
            if (!CannotBeGiven(error.value())) return error;
        }
    }
    return WriteInPlace(target, folder, Data, KeptCopy);
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

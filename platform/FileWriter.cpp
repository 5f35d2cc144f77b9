#include "platform/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <new>
#include <vector>

namespace {

using Bytes = std::span<const std::uint8_t>;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The file a name stands for: a symbolic link is followed, so that replacing the file
// keeps the link. The caller has asked the system first, which refuses a chain longer
// than it follows itself.
std::filesystem::path ReplacedFile(const std::string& FileName) {
    std::filesystem::path path(FileName);
    std::error_code ec;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
         ++depth) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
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

// A property of the old file that a new one cannot be given by this user.
bool CannotBeGiven(int Error) {
    return RefusedForPermission(Error) || Error == EINVAL || Error == ENOTSUP;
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
    struct stat now {};
    if (::fstat(Fd, &now) != 0) return false;
    if ((now.st_uid != Old.st_uid || now.st_gid != Old.st_gid) && ::fchown(Fd, Old.st_uid, Old.st_gid) != 0)
        return false;
    return TakeAttributes(Fd, OldName) && ::fchmod(Fd, Old.st_mode & 07777) == 0;
}

// Fills the new file Fd, named Temporary, and renames it over Target once every byte has
// reached the disk. Mode, when given, is set again after the last byte: a write by an
// ordinary user clears the set-id bits. A failure removes the new file.
std::error_code ReplaceByRename(int Fd, const std::string& Temporary, const std::filesystem::path& Target,
                                const std::string& Folder, Bytes Data, const mode_t* Mode) {
    std::error_code error;
    std::size_t done = 0;
    if (!WriteAt(Fd, Data, 0, done) || (Mode && ::fchmod(Fd, *Mode) != 0) || !SyncFile(Fd))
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

// The synced copy of a file's earlier bytes, kept while the file itself is overwritten.
struct EarlierBytes {
    std::string Name;
    dev_t Disk = 0;
};

// Makes the copy beside the file, or in the temporary folder where the folder takes no
// new file; no copy is left when that fails.
std::error_code MakeCopy(const std::string& Folder, Bytes Old, EarlierBytes& Copy) {
    int fd = CreateBeside(Folder, S_IRUSR | S_IWUSR, Copy.Name);
    if (fd < 0 && RefusedForPermission(errno)) {
        std::error_code ec;
        std::string temporary = std::filesystem::temp_directory_path(ec).string();
        if (ec) return ec;
        if (!temporary.empty() && temporary.back() != '/') temporary += '/';
        fd = CreateBeside(temporary, S_IRUSR | S_IWUSR, Copy.Name);
    }
    if (fd < 0) return LastError();
    std::error_code error;
    struct stat st {};
    std::size_t done = 0;
    if (!WriteAt(fd, Old, 0, done) || !SyncFile(fd) || ::fstat(fd, &st) != 0) error = LastError();
    if (::close(fd) != 0 && !error) error = LastError();
    if (error) {
        ::unlink(Copy.Name.c_str());
        Copy.Name.clear();
        return error;
    }
    Copy.Disk = st.st_dev;
    return {};
}

// Writes the first Overwritten earlier bytes back and gives the file its earlier length.
bool PutBack(int Fd, Bytes Old, std::size_t Overwritten) {
    std::size_t done = 0;
    return WriteAt(Fd, Old.first(Overwritten), 0, done) &&
           ::ftruncate(Fd, static_cast<off_t>(Old.size())) == 0 && SyncFile(Fd);
}

// Writes Data into the file itself, from its start and without cutting it first, and
// only then cuts it to the new length. A synced copy of the earlier bytes is made first;
// when anything fails, they are written back with the old length.
std::error_code WriteInPlace(const std::filesystem::path& Target, const std::string& Folder, Bytes Data,
                             std::string* KeptCopy) {
    const int fd = ::open(Target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return LastError();
    std::error_code error;
    struct stat st {};
    std::vector<std::uint8_t> old;
    if (::fstat(fd, &st) != 0) {
        error = LastError();
    } else if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    } else {
        try {
            old.resize(static_cast<std::size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            error = std::make_error_code(std::errc::not_enough_memory);
        }
        if (!error && !ReadAll(fd, old)) error = LastError();
    }
    EarlierBytes copy;
    if (!error) error = MakeCopy(Folder, old, copy);
    if (error) {
        ::close(fd);
        return error;
    }

    std::size_t done = 0;
    bool cut = false;
    if (!WriteAt(fd, Data, 0, done) || !SyncFile(fd)) {
        error = LastError();
    } else if (Data.size() < old.size()) {
        cut = true;
        if (::ftruncate(fd, static_cast<off_t>(Data.size())) != 0 || !SyncFile(fd)) error = LastError();
    }
    if (!error) {
        // A write by an ordinary user clears the set-id bits; only the owner may give them again.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && now.st_mode != st.st_mode && ::fchmod(fd, st.st_mode & 07777) == 0)
            SyncFile(fd);
    } else {
        // Only what was overwritten goes back (and the tail, once it was cut): those are
        // the places the disk has already taken.
        const std::size_t overwritten = cut ? old.size() : std::min(done, old.size());
        bool restored = PutBack(fd, old, overwritten);
        if (!restored && copy.Disk == st.st_dev) {
            // A copy-on-write disk needs new room to overwrite; the copy holds it.
            ::unlink(copy.Name.c_str());
            copy.Name.clear();
            ::syncfs(fd);
            restored = PutBack(fd, old, overwritten);
            if (!restored) MakeCopy(Folder, old, copy);
        }
        if (!restored) {
            if (KeptCopy) *KeptCopy = copy.Name;
            copy.Name.clear();
        }
    }
    if (!copy.Name.empty()) ::unlink(copy.Name.c_str());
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
    const std::filesystem::path target = ReplacedFile(FileName);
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
            if (TakeOver(fd, target, old)) return ReplaceByRename(fd, temporary, target, folder, Data, &mode);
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

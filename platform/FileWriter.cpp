#include "platform/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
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
// keeps the link.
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

// Gives the new file the old one's owner, group and mode, before any of its contents;
// false where the system does not allow it.
bool TakeOver(int Fd, const struct stat& Old) {
    struct stat now {};
    if (::fstat(Fd, &now) != 0) return false;
    if ((now.st_uid != Old.st_uid || now.st_gid != Old.st_gid) && ::fchown(Fd, Old.st_uid, Old.st_gid) != 0)
        return false;
    return ::fchmod(Fd, Old.st_mode & 07777) == 0;
}

// Fills the new file Fd, named Temporary, and renames it over Target once every byte has
// reached the disk. A failure removes the new file.
std::error_code ReplaceByRename(int Fd, const std::string& Temporary, const std::filesystem::path& Target,
                                const std::string& Folder, Bytes Data) {
    std::error_code error;
    std::size_t done = 0;
    if (!WriteAt(Fd, Data, 0, done) || !SyncFile(Fd)) error = LastError();
    if (::close(Fd) != 0 && !error) error = LastError();
    if (!error && ::rename(Temporary.c_str(), Target.c_str()) != 0) error = LastError();
    if (error) {
        ::unlink(Temporary.c_str());
        return error;
    }
    SyncFolder(Folder);
    return {};
}

// Writes Data into the file itself, from its start and without cutting it first, and
// only then cuts it to the new length. The old bytes are kept, and written back with
// the old length when anything fails.
std::error_code WriteInPlace(const std::filesystem::path& Target, Bytes Data) {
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
    if (error) {
        // Only what was overwritten goes back (and the tail, once it was cut): those are
        // the places the disk has already taken.
        const std::size_t restored = cut ? old.size() : std::min(done, old.size());
        std::size_t ignored = 0;
        WriteAt(fd, Bytes(old).first(restored), 0, ignored);
        if (::ftruncate(fd, static_cast<off_t>(old.size())) == 0) SyncFile(fd);
    }
    if (::close(fd) != 0 && !error) error = LastError();
    return error;
}

} // namespace

std::error_code ReplaceFileContents(const std::string& FileName, Bytes Data) {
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
        return ReplaceByRename(fd, temporary, target, folder, Data);
    }
    if (S_ISDIR(old.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(old.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    // A file the user may not write stays so, although the folder would let it be replaced.
    if (::access(target.c_str(), W_OK) != 0) return LastError();

    if (old.st_nlink == 1) {
        const int fd = CreateBeside(folder, S_IRUSR | S_IWUSR, temporary);
        if (fd >= 0) {
            if (TakeOver(fd, old)) return ReplaceByRename(fd, temporary, target, folder, Data);
            ::close(fd);
            ::unlink(temporary.c_str());
        }
    }
    return WriteInPlace(target, Data);
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

#pragma once
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ChildProcess.h"
#include "FileBytes.h"

// Runs a program that may live in a system folder not on an ordinary user's path; returns
// its exit status, 127 where it is not installed.
inline int RunSystemProgram(std::vector<std::string> Command) {
    const std::string name = Command[0];
    int status = 127;
    for (const char* folder : {"", "/usr/sbin/", "/sbin/"}) {
        Command[0] = folder + name;
        if ((status = RunProgram(Command)) != 127) break;
    }
    return status;
}

// Makes an empty image file of Megabytes.
inline bool MakeImageFile(const std::string& Image, int Megabytes) {
    const int fd = open(Image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, off_t{Megabytes} << 20) == 0;
    if (fd >= 0) close(fd);
    return made;
}

// Small file systems of their own, mounted on a folder for the life of the object, to be
// filled up as a real disk is. Where this machine does not let the test mount one,
// Mounted() is false and Why() says what refused it.
class TestDisk {
public:
    TestDisk(const TestDisk&) = delete;
    TestDisk& operator=(const TestDisk&) = delete;
    ~TestDisk() {
        if (Ok && umount2(Folder.c_str(), 0) != 0) umount2(Folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return Ok; }
    const std::string& Why() const { return Reason; }

    // Takes every byte still free, but Leave, with a file of that name; true once the disk
    // (or its quota) said it was full.
    bool FillUp(const char* Name, std::size_t Leave = 0) const {
        const std::string gap = Folder + "/.gap";
        if (Leave > 0 && !Fill(gap, Leave)) return false;
        // A copy-on-write disk gives back room only at its next commit: fill again after it.
        const auto refused = [&] { return !Fill(Folder + "/" + Name, SIZE_MAX) && (errno == ENOSPC || errno == EDQUOT); };
        const bool full = refused() && Commit() && refused();
        if (Leave > 0 && unlink(gap.c_str()) != 0) return false;
        return full && Commit();
    }
    // Fills up as FillUp does, but for Pieces files of 4 KiB in the folder ".pieces", which
    // GiveBack removes one at a time: a full copy-on-write disk may refuse to cut a file.
    bool FillUpInPieces(const char* Name, int Pieces) const {
        const std::string pieces = Folder + "/.pieces";
        if (mkdir(pieces.c_str(), 0755) != 0) return false;
        for (int i = 0; i < Pieces; ++i)
            if (!Fill(pieces + "/" + std::to_string(i), 4096)) return false;
        return FillUp(Name);
    }
    // Gives 4 KiB back, once the disk has them free; false where no piece is left.
    bool GiveBack() const {
        std::error_code ec;
        for (const auto& piece : std::filesystem::directory_iterator(Folder + "/.pieces", ec))
            return unlink(piece.path().c_str()) == 0 && Commit();
        return false;
    }

protected:
    explicit TestDisk(const std::string& Folder) : Folder(Folder) {}

    bool Refused(const std::string& What) {
        Reason = What + ": " + std::strerror(errno);
        return false;
    }

    std::string Folder;
    bool Ok = false;
    std::string Reason;

private:
    // Appends up to Bytes to the file; false with errno when the disk refused some.
    static bool Fill(const std::string& Path, std::size_t Bytes) {
        const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        static const char block[4096] = {1};
        bool ok = true;
        for (std::size_t done = 0; ok && done < Bytes;) {
            const ssize_t n = write(fd, block, std::min(sizeof block, Bytes - done));
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
        const int error = errno;
        ok = fsync(fd) == 0 && ok;
        close(fd);
        if (!ok) errno = error;
        return ok;
    }
    bool Commit() const {
        const int fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool done = fd >= 0 && syncfs(fd) == 0;
        if (fd >= 0) close(fd);
        return done;
    }
};

// A tmpfs of Size ("256k"): it overwrites in place without new room.
class SmallDisk : public TestDisk {
public:
    SmallDisk(const std::string& Folder, const char* Size) : TestDisk(Folder) {
        const std::string options = std::string("size=") + Size + ",mode=0755";
        Ok = mount("tmpfs", Folder.c_str(), "tmpfs", 0, options.c_str()) == 0 ||
             Refused("cannot mount a tmpfs");
    }
};

// A disk in the image file Image, on a loop device. A btrfs of 32 MiB is a copy-on-write
// disk, which needs new room even to overwrite a block; one of 128 MiB keeps its data and
// its metadata (small files among it) in room of their own, as larger ones do; an XFS (of
// 300 MiB, its least size) needs new room only for blocks a file shares with another.
class CopyOnWriteDisk : public TestDisk {
public:
    enum Kind { Btrfs, BtrfsDataApart, Xfs };
    CopyOnWriteDisk(const std::string& Folder, const std::string& Image, Kind K = Btrfs)
        : TestDisk(Folder), Type(K == Xfs ? "xfs" : "btrfs"), Mixed(K == Btrfs) {
        Ok = MakeImage(Image, K == Btrfs ? 32 : K == BtrfsDataApart ? 128 : 300) && MountImage(Image);
    }

private:
    const std::string Type;
    const bool Mixed;

    bool MakeImage(const std::string& Image, int Megabytes) {
        if (!MakeImageFile(Image, Megabytes)) return Refused("cannot make the image");
        // On the small btrfs data and metadata share their room; an XFS shares blocks between
        // files.
        std::vector<std::string> command = {"mkfs.xfs", "-q", "-f", "-m", "reflink=1", Image};
        if (Type == "btrfs") command = {"mkfs.btrfs", "-q", "-f", Image};
        if (Mixed) command.insert(command.end() - 1, "--mixed");
        const int status = RunSystemProgram(command);
        if (status != 0) {
            Reason = "mkfs." + Type + (status == 127 ? " is not installed" : " failed");
            return false;
        }
        return true;
    }

    bool MountImage(const std::string& Image) {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return Refused("no loop devices");
        const int image = open(Image.c_str(), O_RDWR | O_CLOEXEC);
        bool mounted = false;
        // Tests in other processes take free devices too: a device taken meanwhile is busy.
        for (int attempt = 0; attempt < 50 && image >= 0 && !mounted; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                Refused("no free loop device");
                break;
            }
            const std::string device = "/dev/loop" + std::to_string(number);
            int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT && mknod(device.c_str(), S_IFBLK | 0660, makedev(7, number)) == 0)
                fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                Refused("cannot open " + device);
                break;
            }
            // The device lets go of the image once it is unmounted.
            loop_config config{};
            config.fd = static_cast<__u32>(image);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                mounted = mount(device.c_str(), Folder.c_str(), Type.c_str(), 0, nullptr) == 0 ||
                          Refused("cannot mount " + Type);
                close(fd);
                if (!mounted) break;
            } else {
                const int error = errno;
                close(fd);
                errno = error;
                if (error != EBUSY) {
                    Refused("cannot attach " + device);
                    break;
                }
            }
        }
        if (image < 0) Refused("cannot open the image");
        if (image >= 0) close(image);
        close(control);
        return mounted;
    }
};

// A FAT of 8 MiB in the image file Image, through fusefat: a FUSE file system that has no
// chmod or chown and answers them ENOSYS.
class FatThroughFuse : public TestDisk {
public:
    FatThroughFuse(const std::string& Folder, const std::string& Image) : TestDisk(Folder), Image(Image) {
        if (!MakeImageFile(Image, 8)) {
            Refused("cannot make the image");
        } else if (const int made = RunSystemProgram({"mkfs.vfat", Image}); made != 0) {
            Reason = made == 127 ? "mkfs.vfat is not installed" : "mkfs.vfat failed";
        } else if (const int mounted = RunProgram({"fusefat", "-o", "rw+", Image, Folder}); mounted != 0) {
            Reason = mounted == 127 ? "fusefat is not installed" : "cannot mount fusefat";
        } else {
            Ok = true;
        }
    }
    // Unmounts the image and mounts it again, so that what the files hold is read from the
    // image, not from what fusefat or the kernel kept of them.
    bool MountAgain() {
        Ok = umount2(Folder.c_str(), 0) == 0 && RunProgram({"fusefat", "-o", "rw+", Image, Folder}) == 0;
        return Ok;
    }

private:
    const std::string Image;
};

// The folder Under, reached on Folder through bindfs: a FUSE file system that passes every
// call on to it. The kernel keeps no attributes of its files, so that a second name given
// to a file is seen in its link count at once, not a second later.
class FolderThroughFuse : public TestDisk {
public:
    FolderThroughFuse(const std::string& Folder, const std::string& Under) : TestDisk(Folder) {
        const int status = RunProgram({"bindfs", "-o", "attr_timeout=0", Under, Folder});
        Ok = status == 0;
        if (!Ok) Reason = status == 127 ? "bindfs is not installed" : "cannot mount bindfs";
    }
};

// The folder Under, reached on Folder through a FUSE program of the tests' own that lies
// as Lie says (tests/disk/LyingDisk.cpp names the lies), with the kernel's writeback cache
// and its cache of a file kept across opens where Cached. What a save did is judged by
// what Under holds.
class LyingDisk : public TestDisk {
public:
    LyingDisk(const std::string& Folder, const std::string& Under, const std::string& Lie, bool Cached)
        : TestDisk(Folder) {
#ifdef VELMORA_LYING_DISK
        const int status = RunProgram({VELMORA_LYING_DISK, Under, Folder, Lie, Cached ? "cached" : "plain"});
        Ok = status == 0;
        if (!Ok) Reason = "cannot mount the lying disk";
#else
        Reason = "the tests were built without libfuse3";
#endif
    }
};

// Where the temporary folder of LockedFolderOnAFullDisk is.
enum class TemporaryOn { AnotherDisk, TheSameDisk, AnotherSubvolume };
// How its folders are reached: on the disk itself, through an overlay whose upper folder is
// on the disk (as in a container), or through a FUSE file system that passes calls on to it
// (bindfs, which allocates nothing ahead and shares no blocks).
enum class Reached { Directly, ThroughAnOverlay, ThroughFuse };

// A folder that takes no new file for an ordinary user, on a full copy-on-write disk, and
// a temporary folder for that user: Top/disk/locked, and Top/tmp on another disk, or
// Top/disk/tmp on the same one (a folder, or a subvolume of its own). Only with the
// temporary folder on another disk can a writer not hold room on the disk to put the
// earlier bytes of a file back. Through an overlay or FUSE, Top/layer stands for Top/disk.
class LockedFolderOnAFullDisk {
public:
    explicit LockedFolderOnAFullDisk(const std::string& Top, TemporaryOn Where = TemporaryOn::AnotherDisk,
                                     Reached How = Reached::Directly,
                                     CopyOnWriteDisk::Kind Kind = CopyOnWriteDisk::Btrfs)
        : Top(Top), Where(Where), Disk(WithFolders(Top) + "/disk", Top + "/disk.img", Kind) {
        if (!Disk.Mounted()) return;
        if (How != Reached::Directly && !MountLayer(How)) return;
        mkdir(Locked().c_str(), 0755);
        if (Where == TemporaryOn::TheSameDisk) mkdir(Temporary().c_str(), 0755);
        if (Where == TemporaryOn::AnotherSubvolume &&
            RunProgram({"btrfs", "subvolume", "create", Temporary()}) != 0)
            Trouble = "cannot make a btrfs subvolume";
    }
    ~LockedFolderOnAFullDisk() {
        chmod(Locked().c_str(), 0755);
        if (Layer && umount2(Root().c_str(), 0) != 0) umount2(Root().c_str(), MNT_DETACH);
    }
    LockedFolderOnAFullDisk(const LockedFolderOnAFullDisk&) = delete;
    LockedFolderOnAFullDisk& operator=(const LockedFolderOnAFullDisk&) = delete;

    bool Mounted() const { return Disk.Mounted() && Trouble.empty(); }
    std::string Why() const { return Trouble.empty() ? Disk.Why() : Trouble; }
    std::string Root() const { return Top + (Layer ? "/layer" : "/disk"); }
    std::string Locked() const { return Root() + "/locked"; }
    std::string Temporary() const { return Where == TemporaryOn::AnotherDisk ? Top + "/tmp" : Root() + "/tmp"; }
    // The path of the one file left in Temporary(), where a writer keeps its copy.
    std::string LeftInTemporary() const {
        return Temporary() + "/" + FolderListing(QString::fromStdString(Temporary()));
    }

    // Lets anybody write File, made in Locked(), then locks the folder and fills the disk
    // but for Room.
    bool Lock(const std::string& File, std::size_t Room = 512 << 10) const {
        return chmod(File.c_str(), 0666) == 0 && chmod(Locked().c_str(), 0555) == 0 &&
               chmod(Top.c_str(), 0755) == 0 && chmod(Root().c_str(), 0755) == 0 &&
               chmod(Temporary().c_str(), 01777) == 0 && Fill(Room);
    }
    // Fills the disk but for Room.
    bool Fill(std::size_t Room) const { return Disk.FillUp("filler", Room); }
    // Fills the disk to its last block, but for Pieces of 4 KiB that Free gives back one at
    // a time.
    bool FillInPieces(int Pieces) const { return Disk.FillUpInPieces("filler", Pieces); }
    bool Free() const { return Disk.GiveBack(); }
    // In the child that writes: an ordinary user, whom the folder refuses, with Temporary()
    // as his temporary folder. The superuser would create files anywhere.
    bool EnterAsItsUser() const {
        return (geteuid() != 0 || BecomeUser()) && setenv("TMPDIR", Temporary().c_str(), 1) == 0;
    }

private:
    static std::string WithFolders(const std::string& Top) {
        mkdir((Top + "/disk").c_str(), 0755);
        mkdir((Top + "/tmp").c_str(), 0755);
        return Top;
    }

    // The disk on Top/layer through bindfs, or through an overlay over an empty lower
    // folder, its upper folder on the disk.
    bool MountLayer(Reached How) {
        const std::string disk = Top + "/disk", layer = Top + "/layer";
        mkdir(layer.c_str(), 0755);
        if (How == Reached::ThroughFuse) {
            const int status = RunProgram({"bindfs", disk, layer});
            Layer = status == 0;
            if (!Layer) Trouble = status == 127 ? "bindfs is not installed" : "cannot mount bindfs";
            return Layer;
        }
        for (const std::string& folder : {Top + "/lower", disk + "/upper", disk + "/work"})
            mkdir(folder.c_str(), 0755);
        const std::string options =
            "lowerdir=" + Top + "/lower,upperdir=" + disk + "/upper,workdir=" + disk + "/work";
        Layer = mount("overlay", layer.c_str(), "overlay", 0, options.c_str()) == 0;
        if (!Layer) Trouble = std::string("cannot mount an overlay: ") + std::strerror(errno);
        return Layer;
    }

    std::string Top;
    TemporaryOn Where;
    CopyOnWriteDisk Disk;
    bool Layer = false;
    std::string Trouble;
};

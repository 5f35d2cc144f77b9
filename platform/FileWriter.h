#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

// The one way the program writes a file. The bytes are made in memory first; the file on
// disk then ends either whole or as it was under every name it has, and keeps its owner,
// group, mode, extended attributes (its access list among them) and links. A symbolic
// link is followed and stays a link; a link that cannot be read is an error.
//
// Where the file has one name and a new file beside it can take all of that, the bytes go
// to a new file (private until it has the old file's attributes) that is renamed over it.
// Where the folder refuses the new file for want of room or quota, nothing is written.
// Otherwise the bytes are written into the file itself, under an exclusive record lock on
// it, so that two such saves never interleave: a lock held elsewhere is waited for a few
// seconds, then the save is refused untouched (a disk that keeps no locks is written
// without). The lock cannot reach past a FUSE layer: there two names of one file are two
// files to the kernel, so a save through the layer and one of the same file directly do
// not see each other's lock and can still interleave. Before its first byte changes, a
// copy of the earlier bytes is whole, synced and read back beside it (or, where the folder takes no
// new file, in the temporary folder), and the room for putting them back is held in a
// second private file on the file's disk, allocated ahead or, where the disk cannot,
// written in whole blocks of the disk, one more than the bytes take, and synced. Room is
// held on every disk but those known to overwrite in place: ext2/3/4, tmpfs, and XFS
// where the file shares no blocks; so also on a copy-on-write disk and on one reached
// through a layer (overlayfs, FUSE, a network file system). Where that room is not there,
// nothing is written. If anything fails, what changed is put back (on a disk that can
// share blocks between files, as the copy's blocks), and the file gets its earlier mode
// again where the user may give it; its length after the last sync confirms the put-back,
// and a disk that did not keep the cut is cut once more. So is the cut of a save that makes
// the file shorter confirmed: where the disk still keeps the file long, the save fails
// with an I/O error and the earlier bytes go back. The earlier bytes are read, and put
// back, each through a descriptor of its own: a disk behind FUSE (a FAT through fusefat)
// may misplace a write made on a descriptor that has already read or written the file.
// Such a descriptor is opened through /proc; where /proc is not mounted (a container, a
// namespace of its own), through the file's name, and where another file has taken that
// name meanwhile, the save is refused with "Resource temporarily unavailable".
// A disk may also answer a write or a sync as made without making it, or make it elsewhere
// (a program behind FUSE or a server can): the writer reads the copy of the earlier bytes
// back before the file is touched, and the file before it says "written", renames a new
// file over the old one or removes that copy, each through a descriptor of its own, and
// compares it with what it meant: the earlier bytes, the new ones or, after a put-back, the
// earlier ones. A copy that differs is removed and the save refused, the file untouched;
// where a save's bytes differ, it fails with an I/O error and the earlier bytes go back;
// where put-back bytes differ (a write that failed may have changed bytes it did not count),
// every earlier byte goes back, and where they still differ, the copy stays and is named.
// The read reaches the disk even where the kernel keeps what was written in its cache (FUSE
// mounted with its writeback cache and kernel_cache): the pages, synced and so clean, are
// dropped from the cache before the read. What it still cannot see: with FUSE's writeback
// cache the kernel keeps the file's length itself, so bytes the program behind keeps past
// that length are not read; a network file system with a local cache of its own (NFS with
// FS-Cache) may answer from that cache for the server. On this machine's own disks
// (ext2/3/4, XFS, btrfs, tmpfs) the file system is the kernel's own, which keeps what it
// answers, and the file is not read back. The copy is removed only once the file is whole
// and synced again, new or as it was. A refused save removes every file it made.
//
// Returns the system's reason for a failure, or no error. KeptCopy receives a name only
// where the earlier bytes could not be put back, so that the file is left damaged: the
// named copy then exists and holds exactly the earlier bytes. That can happen only where
// the room could not be held (a folder that takes no new file, on a disk that needs room
// to overwrite, with the temporary folder on another disk), where the disk fails part way
// or does not keep the earlier length even when cut again, or the earlier bytes do not read
// back even once all of them went back, or where another program takes the room the moment it is given back
// for the earlier bytes. In every other case KeptCopy is emptied.
//
// A save killed part way leaves the file whole (old or new), or damaged with a
// ".velmora-<pid>-<n>.tmp" beside it or in the temporary folder that holds its earlier
// bytes; it may also leave such files holding the new bytes (a save by rename) or only
// held room.
std::error_code ReplaceFileContents(const std::string& FileName, std::span<const std::uint8_t> Bytes,
                                    std::string* KeptCopy = nullptr);

// A write past the file-size limit then fails with "File too large", as any other refused
// write, instead of ending the program with its unsaved work: the program calls this once
// at start-up.
void IgnoreFileSizeSignal();

#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

// The one way the program writes a file. The bytes are made in memory first; the file on
// disk then ends either whole or as it was under every name it has, and keeps its owner,
// group, mode, extended attributes (its access list among them) and links. A symbolic
// link is followed and stays a link.
//
// Where the file has one name and a new file beside it can take all of that, the bytes go
// to a new file (private until it has the old file's attributes) that is renamed over it.
// Where the folder refuses the new file for want of room or quota, nothing is written.
// Otherwise the bytes are written into the file itself, after a synced copy of the
// earlier bytes has been made beside it (or, where the folder takes no new file, in the
// temporary folder); they are put back from it if anything fails. A file with no earlier
// version gets the usual mode of the folder.
//
// Returns the system's reason for a failure, or no error. Only where the earlier bytes
// could not be put back (a full copy-on-write disk, with the copy on another disk) does
// the copy stay: KeptCopy then receives its name, and is emptied in every other case.
std::error_code ReplaceFileContents(const std::string& FileName, std::span<const std::uint8_t> Bytes,
                                    std::string* KeptCopy = nullptr);

// A write past the file-size limit then fails with "File too large", as any other refused
// write, instead of ending the program with its unsaved work: the program calls this once
// at start-up.
void IgnoreFileSizeSignal();

#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

// The one way the program writes a file. The bytes are made in memory first; the file on
// disk then ends either whole or as it was, and keeps its owner, group, mode and links. A
// symbolic link is followed and stays a link.
//
// Where the folder takes a new file, the file has one link and its owner and group can be
// given to a new file, the bytes go to a new file beside it (made private, then given the
// old owner, group and mode) that is renamed over it. Otherwise they are written into the
// file itself, and the bytes it held are put back if anything fails. A file with no
// earlier version gets the usual mode of the folder.
//
// Returns the system's reason for a failure, or no error.
std::error_code ReplaceFileContents(const std::string& FileName, std::span<const std::uint8_t> Bytes);

// A write past the file-size limit then fails with "File too large", as any other refused
// write, instead of ending the program with its unsaved work: the program calls this once
// at start-up.
void IgnoreFileSizeSignal();

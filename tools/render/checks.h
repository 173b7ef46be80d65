// Checks made before the tool writes anything: files named twice under
// different names, outputs that are not regular files, text that is not
// UTF-8, and small input files read with a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::render {

// A file named on the command line.
struct NamedFile {
    std::string role;  // how an error line names it: "INPUT", "OUTPUT", "--key", ...
    std::string path;
    bool output = false;
};

// Refuses (false, one line in `error`) when two of `files` are one file
// under different names (compared by device and inode, and for a file that
// does not exist yet by the identity of its folder and its name), when an
// output exists and is not a regular file or a link to one, or when an
// output's folder does not take new files. Empty paths are left out.
bool checkFiles(const std::vector<NamedFile>& files, std::string& error);

// Whether an existing `path` may be replaced by a new file: it is a regular
// file or a symbolic link to one (or a dangling link). Sets `error` to the
// reason otherwise. A path that does not exist may be written.
bool replaceable(const std::string& path, std::string& error);

// Whether `text` is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& text);

// `text` as it may be printed on a terminal: bytes that are not UTF-8 become
// \xHH, control characters \xHH (C0, DEL) or \uHHHH (C1, and the invisible
// format and direction marks); everything else, other scripts included, is
// kept. Every name or path the tool prints goes through it.
std::string printable(const std::string& text);
// Columns a printable() text takes (one per code point).
size_t printedWidth(const std::string& text);

// Reads the whole of a small input file: a regular file of at most `limit`
// bytes. Never reads more than `limit` + 1 bytes, and never waits on a FIFO
// or a device. `error` tells what is wrong with the file, without its path
// for "longer than" refusals (the caller names the file).
enum class SmallFile { ok, cannotOpen, notRegular, tooLong, readError };
SmallFile readSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                        std::string& error);

}  // namespace vesk::render

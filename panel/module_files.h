// The few file-system calls of the panel that differ between platforms:
// where the module (or program) holding an address lies, opening a file by
// its UTF-8 path, and a file's identity as it lies now.
#pragma once

#include <cstdio>
#include <string>

namespace Gdiplus {

// Absolute path of the module or program whose code holds `address`, with
// '/' between the folders; empty when it cannot be told.
std::string moduleFileOf(const void* address);

// std::fopen of a UTF-8 path (Windows: the wide-character call).
std::FILE* openFile(const char* path, const char* mode);

// Size, identity and change times of the file, as text that differs when
// the file is replaced or rewritten; empty when there is no such file.
std::string fileStamp(const std::string& path);

}  // namespace Gdiplus

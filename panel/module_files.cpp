/*
 * Tells which file holds a given address, opens files and stamps them, with one implementation for
 * Windows and one for the other platforms. On Windows each UTF-8 path is widened before the system
 * call and the module path is narrowed again on its way out; elsewhere the bytes go through as
 * they are. Path and stamp lookups report failure as an empty string, so callers test for that. No
 * state is kept between calls.
 */
#include "panel/module_files.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#endif

namespace Gdiplus {

#ifdef _WIN32
namespace {

std::wstring widen(const char* utf8) {
    // The length -1 makes the count include the terminating null: "abc" gives 4 and the later
    // resize leaves 3. Without that trim the null would stay inside the string. Input that cannot
    // be converted gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

}  // namespace

std::string moduleFileOf(const void* address) {
    HMODULE module = nullptr;
    // The address stands in for a module name, and the reference count is left alone, so no
    // release call has to follow.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return std::string();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        // A truncated result returns the full buffer size, so only a smaller count proves the path
        // complete. The buffer doubles from 260 up to 33280 characters before the loop gives up.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
    // Long paths come with the \\?\ prefix; the rest of the code wants a plain one.
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    std::string utf8 = narrow(path.c_str());
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return utf8;
}

std::FILE* openFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

std::string fileStamp(const std::string& path) {
    struct _stat64 st {};
    if (_wstat64(widen(path.c_str()).c_str(), &st) != 0) return std::string();
    return std::to_string(st.st_size) + ':' + std::to_string(static_cast<long long>(st.st_mtime)) + ':' +
           std::to_string(static_cast<long long>(st.st_ctime));
}

#else

std::string moduleFileOf(const void* address) {
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    if (path[0] != '/') {
        // The main program may be named as it was started; make it absolute.
        char resolved[PATH_MAX];
        // A relative name is resolved against the current folder. If that fails, the link to the
        // running executable is read instead; readlink adds no terminator, hence the reserved byte
        // and the explicit zero.
        if (!realpath(path.c_str(), resolved)) {
            const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
            if (n <= 0) return std::string();
            resolved[n] = 0;
        }
        path = resolved;
    }
    return path;
}

std::FILE* openFile(const char* path, const char* mode) { return std::fopen(path, mode); }

std::string fileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string();
    // The inode tells a file swapped in by renaming from the old one even when size and times
    // agree, and the nanoseconds separate rewrites within one second.
    return std::to_string(st.st_size) + ':' + std::to_string(st.st_ino) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
}

#endif

}  // namespace Gdiplus

// Checks made before the tool writes anything (see checks.h).
#include "tools/render/checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vesk::render {

namespace {

// One way of naming a file: an inode (name empty), or an entry of a folder.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
    bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino && name == o.name; }
};

void splitPath(const std::string& path, std::string& folder, std::string& name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.find_last_of('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    name = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Every identity under which writing or reading `path` reaches a file: the
// folder entry it names, the entry itself (a link or the file), and what a
// link leads to. Two paths are one file when any of these is shared, so a
// link to an input is refused as an output even though only the link would
// be replaced.
std::vector<Identity> identities(const std::string& path) {
    std::vector<Identity> ids;
    std::string folder, name;
    splitPath(path, folder, name);
    struct stat st {};
    if (!name.empty() && name != "." && name != ".." && ::stat(folder.c_str(), &st) == 0)
        ids.push_back({st.st_dev, st.st_ino, name});
    if (::lstat(path.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino, {}});
    if (::stat(path.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino, {}});
    return ids;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string named(const NamedFile& f) { return f.role + " '" + f.path + "'"; }

std::string prefix(const NamedFile& f) { return f.role == "OUTPUT" ? std::string() : f.role + ": "; }

}  // namespace

bool replaceable(const std::string& path, std::string& error) {
    struct stat link {};
    struct stat target {};
    if (::lstat(path.c_str(), &link) != 0) return true;  // a new file
    if (S_ISREG(link.st_mode)) return true;
    if (S_ISLNK(link.st_mode)) {
        if (::stat(path.c_str(), &target) != 0) return true;  // a dangling link is replaced
        if (S_ISREG(target.st_mode)) return true;
        error = std::string("it is a link to ") + kindOf(target.st_mode) + ", not to a regular file";
        return false;
    }
    error = S_ISDIR(link.st_mode) ? "it is a folder"
                                  : std::string("it is ") + kindOf(link.st_mode) + ", not a regular file";
    return false;
}

bool checkFiles(const std::vector<NamedFile>& files, std::string& error) {
    std::vector<std::vector<Identity>> ids;
    for (const auto& f : files) ids.push_back(f.path.empty() ? std::vector<Identity>{} : identities(f.path));
    for (size_t a = 0; a < files.size(); ++a)
        for (size_t b = a + 1; b < files.size(); ++b) {
            if (!files[a].output && !files[b].output) continue;  // reading twice harms nothing
            if (files[a].path.empty() || files[b].path.empty()) continue;
            bool same = files[a].path == files[b].path;
            for (const auto& x : ids[a])
                for (const auto& y : ids[b]) same = same || x == y;
            if (same) {
                // The output is named first: it is the one that would be written.
                const NamedFile& first = files[b].output ? files[b] : files[a];
                const NamedFile& second = &first == &files[b] ? files[a] : files[b];
                error = named(first) + " is the same file as " + named(second);
                return false;
            }
        }
    for (const auto& f : files) {
        if (!f.output || f.path.empty()) continue;
        std::string folder, name, why;
        splitPath(f.path, folder, name);
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            error = prefix(f) + "cannot write '" + f.path + "': " + std::strerror(errno);
            return false;
        }
        if (!replaceable(f.path, why)) {
            error = prefix(f) + "cannot write '" + f.path + "': " + why;
            return false;
        }
    }
    return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at `p` (its code point in `cp`),
// or 0 when the bytes there are not one.
int utf8Sequence(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    const unsigned c = *p;
    int more = 0;
    uint32_t least = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        more = 1, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        more = 2, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        more = 3, cp = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (end - p <= more) return 0;
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return more + 1;
}

// Code points a terminal acts on or that change how the text around them
// reads: the C0 and C1 controls, DEL, and the invisible format and
// direction marks.
bool unprintable(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

}  // namespace

bool validUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        uint32_t cp = 0;
        const int n = utf8Sequence(p, end, cp);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    char escape[16];
    while (p < end) {
        uint32_t cp = 0;
        const int n = utf8Sequence(p, end, cp);
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", *p);
            out += escape;
            ++p;
            continue;
        }
        if (!unprintable(cp)) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        } else if (cp < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(cp));
            out += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
            out += escape;
        }
        p += n;
    }
    return out;
}

size_t printedWidth(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

SmallFile readSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                        std::string& error) {
    bytes.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return SmallFile::cannotOpen;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "'" + path + "' is a folder"
                                    : "'" + path + "' is " + kindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return SmallFile::notRegular;
    }
    // One byte more than allowed tells a file that is too long, even one
    // that grows while it is read.
    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return SmallFile::readError;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (got > limit) {
        error = "it is longer than " + std::to_string(limit) + " bytes";
        bytes.clear();
        return SmallFile::tooLong;
    }
    return SmallFile::ok;
}

}  // namespace vesk::render

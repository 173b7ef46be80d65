/*
 * Turns preset names into files, and preset files into plug-in state and back. A name goes through
 * resolvePreset(), which searches the list that findPresets() gathers from presetFolders(); the
 * resulting path goes to applyPreset(), which reads the file, cuts out the component state with
 * presetState() and hands it to the host. Saving runs the other way, from the host's state through
 * presetFile() into a pending file. The functions keep no state of their own; what they change is
 * the state inside the host, which listPresets() saves first and reloads at the end.
 */
#include "tools/render/presets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "tools/render/audiofile.h"
#include "tools/render/checks.h"
#include "tools/render/host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vesk::render {
namespace {

const char kSuffix[] = ".vstpreset";
// sizeof counts the terminating NUL, so 1 is taken off: 11 - 1 = 10 characters.
constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;

std::string lower(std::string s) {
    // Works byte by byte. The cast matters because std::tolower() is undefined for negative
    // values, which bytes above 127 become where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The length test has to come first: with a shorter `s` the unsigned subtraction would wrap to
    // a huge position.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string classText(const FUID& id) {
    char text[40] = {};
    id.toString(text);
    return text[0] ? text : "unknown";
}

// Reads a whole preset file, refusing what cannot be one: folders, devices,
// FIFOs and anything larger than a preset.
bool readPresetFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::string why;
    // The limit also keeps the length far inside the int32 that fill() passes to the stream.
    switch (readSmallFile(path, kMaxPresetBytes, bytes, why)) {
        case SmallFile::ok:
            return true;
        case SmallFile::tooLong:
            error = "'" + path + "' is too large for a preset file (" + why + ")";
            return false;
        default:
            error = why;
            return false;
    }
}

std::string realFolder(const std::string& path) {
    char buffer[PATH_MAX];
    // realpath() resolves links and ".." but fails for a folder that does not exist; the path then
    // keeps its spelling.
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The settings that differ from the plug-in's defaults, as "Title text".
std::string changedSettings(const PluginHost& host) {
    std::string s;
    for (const auto& p : host.params()) {
        const double v = host.value(p.id);
        // A difference below 1e-9 counts as rounding: with a default of 0.5, a value of
        // 0.5000000001 is left out of the list.
        if (std::fabs(v - p.defaultValue) < 1e-9) continue;
        if (!s.empty()) s += ", ";
        s += p.title + " " + host.text(p.id, v);
    }
    return s.empty() ? "(the defaults)" : s;
}

// Puts `bytes` into an empty stream and rewinds it for reading.
void fill(MemoryStream& stream, const std::vector<uint8_t>& bytes) {
    int32 written = 0;
    // An empty vector may have a null data(), so nothing is written and the stream simply stays
    // empty.
    if (!bytes.empty())
        stream.write(const_cast<uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    // Writing leaves the position at the end, where a reader would find no data.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
}

}  // namespace

// The reasons put into `error` begin with a verb, because applyPreset() places "preset 'PATH' " in
// front of them. `state` is assigned only once every check has passed.
bool presetState(const std::vector<uint8_t>& file, const std::array<char, 16>& classId,
                 std::vector<uint8_t>& state, std::string& error) {
    // Declared before the PresetFile so that it is destroyed after it: the PresetFile releases its
    // reference to the stream in its destructor.
    MemoryStream stream;
    fill(stream, file);

    PresetFile preset(&stream);
    // The size is tested first, so a file under 48 bytes never reaches the SDK's parser.
    if (file.size() < 48 || !preset.readChunkList()) {
        error = "is not a VST 3 preset file";
        return false;
    }
    const FUID wanted = FUID::fromTUID(classId.data());
    if (preset.getClassID() != wanted) {
        error = "is a preset of another plug-in (class " + classText(preset.getClassID()) + ")";
        return false;
    }
    const PresetFile::Entry* entry = preset.getEntry(kComponentState);
    if (!entry) {
        error = "holds no plug-in state";
        return false;
    }
    // Offset and size come from the file itself. Checking the offset first keeps the subtraction
    // from wrapping, and subtracting avoids a sum that could overflow. In a file of 200 bytes, an
    // entry at offset 48 may hold 152 bytes; 153 is refused. A size of 0 passes and gives an empty
    // state.
    if (entry->offset < 0 || entry->size < 0 || static_cast<uint64_t>(entry->offset) > file.size() ||
        static_cast<uint64_t>(entry->size) > file.size() - static_cast<uint64_t>(entry->offset)) {
        error = "is damaged: its plug-in state lies outside the file";
        return false;
    }
    state.assign(file.begin() + entry->offset, file.begin() + entry->offset + entry->size);
    return true;
}

bool presetFile(const std::array<char, 16>& classId, const std::vector<uint8_t>& state,
                std::vector<uint8_t>& file, std::string& error) {
    MemoryStream component;
    fill(component, state);
    MemoryStream out;
    const FUID id = FUID::fromTUID(classId.data());
    // Only the component state is passed, so the file carries no separate controller state.
    if (!PresetFile::savePreset(&out, id, &component)) {
        error = "cannot build the preset file";
        return false;
    }
    // The data belongs to `out`, so it is copied before the stream goes out of scope.
    const char* p = out.getData();
    file.assign(p, p + out.getSize());
    return true;
}

std::string executableFolder() {
    char buffer[PATH_MAX];
    // readlink() does not add a terminating NUL, so the string below is built from the returned
    // length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string buildTreeOfTool() {
    const std::string exe = executableFolder();
    if (exe.empty()) return {};
    // Two levels up from the executable's folder: /work/build/bin/Release leads to /work/build.
    // The ".." parts stay in the result until realFolder() resolves them.
    const std::string root = exe + "/../..";
    struct stat st {};
    if (::stat((root + "/CMakeCache.txt").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return root;
}

std::vector<std::string> presetFolders(const std::string& vendor, const std::string& plugin) {
    // The build tree first (a developer's build tests its own presets),
    // then the order of the VST 3 preset locations: the user's, then the
    // shared ones of the installation and of the system.
    std::vector<std::string> roots;
    const std::string exe = executableFolder();
    const std::string tree = buildTreeOfTool();
    if (!tree.empty()) roots.push_back(tree + "/presets");
    if (const char* home = std::getenv("HOME"))
        if (*home) roots.push_back(std::string(home) + "/.vst3/presets");
    if (!exe.empty()) roots.push_back(exe + "/../share/vst3/presets");  // installed: bin/ beside share/
    roots.push_back("/usr/share/vst3/presets");
    roots.push_back("/usr/local/share/vst3/presets");

    std::vector<std::string> folders, seen;
    for (const auto& root : roots) {
        const std::string folder = root + "/" + vendor + "/" + plugin;
        // Different roots can lead to one folder: for a tool in /usr/bin,
        // /usr/bin/../share/vst3/presets is /usr/share/vst3/presets. Comparing resolved paths
        // keeps its first place only, so its presets are not read twice. Folders that do not exist
        // stay in the list, and listPresets() shows them as searched.
        const std::string real = realFolder(folder);
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
        seen.push_back(real);
        folders.push_back(real);
    }
    return folders;
}

std::vector<PresetEntry> findPresets(const std::string& vendor, const std::string& plugin) {
    std::vector<PresetEntry> found;
    for (const auto& folder : presetFolders(vendor, plugin)) {
        DIR* dir = ::opendir(folder.c_str());
        // A folder that is missing or cannot be read is passed over; the others still count.
        if (!dir) continue;
        std::vector<PresetEntry> here;
        while (const dirent* e = ::readdir(dir)) {
            const std::string file = e->d_name;
            // A file called just ".vstpreset" would give an empty name, so the length must exceed
            // the suffix.
            if (file.size() <= kSuffixLength || !endsWith(lower(file), kSuffix)) continue;
            PresetEntry entry{file.substr(0, file.size() - kSuffixLength), folder + "/" + file};
            struct stat st {};
            // stat() follows links, so a link to a regular file counts, while folders and dangling
            // links are dropped.
            if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // Names are file names: "Dup" and "DUP" are two presets.
            const bool hidden = std::any_of(found.begin(), found.end(),
                                            [&](const PresetEntry& f) { return f.name == entry.name; });
            if (!hidden) here.push_back(entry);
        }
        ::closedir(dir);
        // Added only after the whole folder is read, so that the test above compares with earlier
        // folders alone. Two files of one folder that give the same name both stay, and
        // resolvePreset() can report them.
        found.insert(found.end(), here.begin(), here.end());
    }
    std::sort(found.begin(), found.end(), [](const PresetEntry& a, const PresetEntry& b) {
        const std::string la = lower(a.name), lb = lower(b.name);
        // The exact comparison settles names that are equal without case: "DUP" comes before
        // "Dup".
        return la != lb ? la < lb : a.name < b.name;
    });
    return found;
}

bool presetNamesFile(const std::string& nameOrFile) {
    return nameOrFile.find('/') != std::string::npos || endsWith(lower(nameOrFile), kSuffix);
}

bool resolvePreset(const PluginHost& host, const std::string& nameOrFile, std::string& path,
                   std::string& error) {
    if (nameOrFile.empty()) {
        error = "--preset needs a preset name or a .vstpreset file";
        return false;
    }
    // A file argument is passed on unchecked; if it cannot be read, applyPreset() reports it.
    if (presetNamesFile(nameOrFile)) {
        path = nameOrFile;
        return true;
    }
    // The preset of exactly that name; otherwise the one preset whose name
    // differs from it only in case. Several such presets make the name
    // ambiguous, and none is loaded.
    // Two files of one folder whose names differ only in the case of the
    // suffix (NAME.vstpreset, NAME.VSTPRESET) give one name twice.
    std::vector<PresetEntry> same, alike;
    for (const auto& p : findPresets(host.vendor(), host.pluginName())) {
        if (p.name == nameOrFile) same.push_back(p);
        if (lower(p.name) == lower(nameOrFile)) alike.push_back(p);
    }
    // Joins entries as 'A' and 'B', or 'A', 'B' and 'C'. It needs at least one entry; both uses
    // below have two or more.
    const auto list = [](const std::vector<PresetEntry>& entries, bool paths) {
        std::string s;
        for (size_t i = 0; i < entries.size(); ++i)
            s += (i == 0                    ? "'"
                  : i + 1 == entries.size() ? "' and '"
                                            : "', '") +
                 (paths ? entries[i].path : entries[i].name);
        return s + "'";
    };
    // An exact match wins over the others: with "Dup" and "DUP" present, "Dup" is found although
    // `alike` holds two, while "dup" matches neither exactly and is refused.
    if (same.size() == 1 || (same.empty() && alike.size() == 1)) {
        path = (same.empty() ? alike : same).front().path;
        return true;
    }
    // These entries share one name, so the message lists their paths to tell them apart.
    if (same.size() > 1) {
        error = "the preset name '" + nameOrFile + "' is ambiguous: it is the name of " + list(same, true) +
                "; give one of the files";
        return false;
    }
    if (alike.size() > 1) {
        error = "the preset name '" + nameOrFile + "' is ambiguous: it matches " + list(alike, false) +
                " when case is ignored; give the name exactly";
        return false;
    }
    error = "no preset named '" + nameOrFile + "' for " + host.pluginName() + " (see --list-presets)";
    return false;
}

bool applyPreset(PluginHost& host, const std::string& path, std::string& error) {
    std::vector<uint8_t> file, state;
    std::string why;
    if (!readPresetFile(path, file, why)) {
        error = "preset: " + why;
        return false;
    }
    if (!presetState(file, host.classId(), state, why)) {
        error = "preset '" + path + "' " + why;
        return false;
    }
    // The host is first touched here, after the file has been read and its class checked.
    if (!host.loadState(state, why)) {
        error = "preset '" + path + "' holds a state the plug-in refuses (" + why + ")";
        return false;
    }
    return true;
}

// The whole file is built in memory first, so a failure in the host or the SDK leaves `target`
// unwritten.
bool savePreset(PluginHost& host, PendingFile& target, std::string& error) {
    std::vector<uint8_t> state, file;
    if (!host.saveState(state, error)) return false;
    if (!presetFile(host.classId(), state, file, error)) return false;
    return writeBytes(target, file, error);
}

bool listPresets(PluginHost& host, std::string& error) {
    // Each preset is loaded into the live host below, so its state is saved first; if that fails,
    // no preset is loaded.
    std::vector<uint8_t> before;
    if (!host.saveState(before, error)) return false;
    const auto presets = findPresets(host.vendor(), host.pluginName());
    std::printf("%s: %zu presets\n", printable(host.pluginName()).c_str(), presets.size());
    size_t width = 0;
    // Measured on the printable form, the one that is printed. As this is the maximum, the padding
    // below cannot go negative.
    for (const auto& p : presets) width = std::max(width, printedWidth(printable(p.name)));
    for (const auto& p : presets) {
        std::string why;
        const bool loaded = applyPreset(host, p.path, why);
        const std::string name = printable(p.name);
        // changedSettings() reads the host, so it is asked only after a successful load and before
        // the next preset replaces the values.
        std::printf("  %s%s  %s\n", name.c_str(), std::string(width - printedWidth(name), ' ').c_str(),
                    printable(loaded ? changedSettings(host) : "refused: " + why).c_str());
    }
    std::printf("searched:");
    for (const auto& f : presetFolders(host.vendor(), host.pluginName()))
        std::printf(" '%s'", printable(f).c_str());
    std::printf("\n");
    // A failed restore makes the whole call fail, even though the list has been printed.
    return host.loadState(before, error);
}

}  // namespace vesk::render

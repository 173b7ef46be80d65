// VST 3 preset files (.vstpreset): the SDK's preset container with the class
// id of the plug-in and its component state. Presets are found by name in
// the standard preset folders, presets/VENDOR/PLUGIN/NAME.vstpreset.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::render {

class PendingFile;
class PluginHost;

// Largest preset file read; preset files hold a few hundred bytes.
constexpr size_t kMaxPresetBytes = 1 << 20;

// The component state inside a preset file for the class `classId`. False,
// with the reason in `error`, when the bytes are no preset file, hold no
// component state, or belong to another class.
bool presetState(const std::vector<uint8_t>& file, const std::array<char, 16>& classId,
                 std::vector<uint8_t>& state, std::string& error);
// A preset file holding `state` for the class `classId`.
bool presetFile(const std::array<char, 16>& classId, const std::vector<uint8_t>& state,
                std::vector<uint8_t>& file, std::string& error);

// The folders searched for presets of a plug-in, in order: the build tree
// the tool was built in, the user's ~/.vst3/presets, the shared preset
// folder of the installation the tool belongs to, and the system's shared
// preset folders. Each is presets/VENDOR/PLUGIN below its root.
std::vector<std::string> presetFolders(const std::string& vendor, const std::string& plugin);

struct PresetEntry {
    std::string name;  // file name without .vstpreset
    std::string path;
};
// Presets of the plug-in in presetFolders(), sorted by name (case ignored,
// then exactly); a name found in an earlier folder hides the same name in a
// later one. Names that differ in case are different presets.
std::vector<PresetEntry> findPresets(const std::string& vendor, const std::string& plugin);

// Whether --preset's argument names a file (it ends in .vstpreset or holds a
// '/') rather than a preset name.
bool presetNamesFile(const std::string& nameOrFile);
// The file that `nameOrFile` stands for: a path when it ends in .vstpreset
// or contains a '/', otherwise a preset name looked up with findPresets():
// the preset of exactly that name, else the only one whose name differs
// from it in case alone. A name that matches several presets in that way is
// refused as ambiguous.
bool resolvePreset(const PluginHost& host, const std::string& nameOrFile, std::string& path,
                   std::string& error);
// Reads the preset file and loads its state into the plug-in. A refused
// file leaves the plug-in as it was.
bool applyPreset(PluginHost& host, const std::string& path, std::string& error);
// Writes the plug-in's current state as a preset file into `target`.
bool savePreset(PluginHost& host, PendingFile& target, std::string& error);
// Prints the presets findPresets() finds, each with the settings it holds
// that differ from the plug-in's defaults. The plug-in's own state is
// restored afterwards.
bool listPresets(PluginHost& host, std::string& error);

// Folder of the running executable ("" when unknown).
std::string executableFolder();
// The build tree that holds the running tool (bin/CONFIG/ two levels below
// the folder with CMakeCache.txt), or empty for an installed tool: an
// installed /usr/bin/vesk-render must not look in /presets or /VST3.
std::string buildTreeOfTool();

}  // namespace vesk::render

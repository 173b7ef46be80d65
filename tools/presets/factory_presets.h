// The factory presets: each a name, what it is for, and its settings as the
// plug-in's own parameter texts ("Title=text"), applied to the defaults in
// order. Parameters not named keep their defaults.
#pragma once

#include <string>
#include <vector>

namespace vesk::presets {

struct FactoryPreset {
    std::string name;  // also the file name: NAME.vstpreset
    std::string use;
    std::vector<std::string> settings;
};

const std::vector<FactoryPreset>& factoryPresets();

}  // namespace vesk::presets

/*
 * Supplies the table of factory presets that the other tools read and never change. The settings
 * are plain text here and nothing in this table checks them: vesk-presets splits each at its first
 * equals sign, looks the title up in the loaded plug-in and hands the rest to it as text, so a
 * wrong title or an unknown step only shows when that tool runs, and stops it. The table's order
 * is also the order in which vesk-presets writes its files and vesk-guide-picture prints the
 * names.
 */
#include "tools/presets/factory_presets.h"

namespace vesk::presets {

// Lower Threshold means more compression: it is the detector's input gain.
const std::vector<FactoryPreset>& factoryPresets() {
    // Built on the first call and kept until the program ends, so callers may hold references into
    // it. A preset's name becomes a file name as it stands and, in lower case with dashes, part of
    // its LV2 address, so renaming one changes both. Neighbouring string pieces join with nothing
    // between them, hence the space that ends each broken line.
    static const std::vector<FactoryPreset> presets = {
        {"Mix Bus Glue",
         "a gentle 2:1 on the stereo mix: slow attack keeps the transients, AUTO release follows the "
         "programme, the sidechain high-pass stops the low end from pumping the mix",
         {"Threshold=+8 dB", "Ratio=2:1", "Attack=10 ms", "Release=AUTO", "Sidechain HPF=60 Hz",
          "Makeup Gain=+1.5 dB", "Oversampling=2x"}},
        {"Drum Bus Punch",
         "4:1 with a 10 ms attack that lets the stick through and a fast release that brings the room "
         "back up between hits; the high-pass keeps the kick from ducking the kit",
         {"Threshold=+5 dB", "Ratio=4:1", "Attack=10 ms", "Release=.2 s", "Sidechain HPF=90 Hz",
          "Makeup Gain=+4 dB", "Oversampling=2x"}},
        {"Parallel Crush",
         "heavy limiting at 20:1 with fast attack and release, blended with the dry signal by the mix "
         "knob for density without losing the transients",
         {"Threshold=-12 dB", "Ratio=20:1", "Attack=.3 ms", "Release=.1 s", "Makeup Gain=+10 dB",
          "Dry/Wet Mix=40%", "Mix Lock=LOCKED", "Oversampling=4x"}},
        {"Gentle Levelling",
         "1.5:1 with the slowest attack and AUTO release: evens out a performance or a stem without "
         "audible action",
         {"Threshold=+6 dB", "Ratio=1.5:1", "Attack=30 ms", "Release=AUTO", "Makeup Gain=+1 dB"}},
        {"Vocal Bus",
         "3:1 with a medium attack and a .4 s release to hold a vocal group in place; the high-pass keeps "
         "plosives and rumble out of the detector",
         {"Threshold=+6 dB", "Ratio=3:1", "Attack=3 ms", "Release=.4 s", "Sidechain HPF=120 Hz",
          "Makeup Gain=+3 dB", "Oversampling=2x"}},
        {"Key Input Ducking",
         "route the voice-over or kick into \"Key Input\": 10:1 with a fast attack and a .3 s release "
         "ducks this bus under it",
         {"Threshold=-4 dB", "Ratio=10:1", "Attack=1 ms", "Release=.3 s", "External S/C=ON"}},
        {"Mastering Touch",
         "1.5:1 with slow attack, AUTO release and 4x oversampling: a decibel or two of control on the "
         "whole mix; the high-pass leaves the low end alone",
         {"Threshold=+12 dB", "Ratio=1.5:1", "Attack=30 ms", "Release=AUTO", "Sidechain HPF=40 Hz",
          "Makeup Gain=+1 dB", "Oversampling=4x"}},
        {"Transient Control",
         "catches only the peaks: 10:1 with the fastest attack and release and 4x oversampling, for "
         "taming spiky drums or percussion before the mix",
         {"Threshold=+10 dB", "Ratio=10:1", "Attack=.1 ms", "Release=.1 s", "Oversampling=4x"}},
    };
    return presets;
}

}  // namespace vesk::presets

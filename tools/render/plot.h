// A picture of the render: input and output level and gain reduction over
// time, drawn with Cairo into a PNG.
#pragma once

#include <string>

#include "tools/render/analysis.h"

namespace vesk::render {

struct PlotText {
    std::string title;     // first line, e.g. the plug-in and file names
    std::string settings;  // second line, e.g. the settings that differ from default
};

// Writes the PNG to `path` (the caller renames it into place).
bool writePlot(const std::string& path, const Analyzer& analysis, const WetModel& model, const PlotText& text,
               std::string& error);

// Frees Cairo's font caches and Fontconfig, so that the process ends without
// live allocations. Only once nothing in the process draws any more: the
// plot, the editor picture and the hosted plug-in all use the same Cairo.
void releaseDrawingCaches();

}  // namespace vesk::render

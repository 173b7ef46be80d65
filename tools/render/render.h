// The render itself: audio read from a file, run through the hosted plug-in
// block by block with its latency compensated, measured, and written.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::render {

class Analyzer;
class AudioReader;
class AudioWriter;
class PluginHost;

struct RenderRun {
    int block = 512;        // frames per process call
    int latency = 0;        // frames removed from the start and made up at the end
    bool progress = false;  // draw a progress bar on stderr
};

// Renders all of `input` (and `key`, when not null, into the key bus) through
// the started `host` into `writer`, adding every aligned input and output
// frame to `analysis`. The output has exactly as many frames as the input.
// Returns false with `error` set when processing or writing fails.
bool renderAudio(PluginHost& host, AudioReader& input, AudioReader* key, const RenderRun& run,
                 AudioWriter& writer, Analyzer& analysis, int64_t& frames, std::string& error);

}  // namespace vesk::render

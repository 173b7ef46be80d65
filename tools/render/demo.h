// A synthetic drum-bus clip for demonstrations and tests: kick, snare,
// hi-hats and bass at 120 BPM, made from oscillators and noise only.
#pragma once

#include <vector>

namespace vesk::render {

// Fills `stereo` with interleaved left/right frames, peak-normalized to
// -1 dBFS. The same arguments always give the same samples.
void generateDemo(int rate, double seconds, std::vector<float>& stereo);

}  // namespace vesk::render

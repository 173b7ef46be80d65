// Half-band polyphase oversampling: filter design and the 2x/4x cascade.
#pragma once

namespace VeskTarrowTrueOS {

struct Coefficients {
    int half = 0;
    bool generate(float transition);
};

struct Cascade {
    Coefficients sets[2];
    int stages = 0;
    int channels = 2;
    void clear();
};

}  // namespace VeskTarrowTrueOS

// Knob synthesis from the panel photograph.
//
// Each knob's appearance is split into a lighting field that stays fixed in
// the room and a surface that turns with the knob. The lighting field is
// fitted once from the photograph: 36 concentric rings about the knob's
// centre, each a least-squares Fourier series up to the third harmonic
// around the ring. Per frame scale every knob gets a patch holding the fixed
// lighting, the surface colour with the lighting divided out (albedo) and
// the coverage of the knob's disc; turning the knob rotates the albedo,
// lights it again and blends it over the frame.
//
// Panel reference coordinates: pixels of the 827 x 1902 photograph, y down.
// Angles: degrees from +x towards +y (clockwise on screen).
// Pure pixel math; the drawing layer is used only to wrap the patch rasters
// and to read the panel bitmap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "panel/gdiplus.h"
#include "panel/geometry.h"

namespace zovador {
namespace approved {

// Blue, green, red on the 0-255 byte scale (or, for a lighting factor,
// three equal factors).
using Bgr = std::array<double, 3>;

// A read-only array that several patches may share: the patch data of one
// knob at one frame scale is the same for every editor.
template <class T>
class SharedArray {
public:
    SharedArray() = default;
    explicit SharedArray(std::shared_ptr<const std::vector<T>> values) : values_(std::move(values)) {}
    bool empty() const { return size() == 0; }
    size_t size() const { return values_ ? values_->size() : 0; }
    const T* data() const { return values_ ? values_->data() : nullptr; }
    const T& operator[](size_t i) const { return (*values_)[i]; }
    void reset() { values_.reset(); }
    // Holders of the storage (0 when empty).
    long owners() const { return values_.use_count(); }

private:
    std::shared_ptr<const std::vector<T>> values_;
};

// What buildPatch computes for one knob at one frame scale: the patch
// rectangle, lighting, albedo and coverage. Immutable once built.
struct PatchBasis {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> albedo;
    std::vector<float> light;
    std::vector<uint8_t> mask;
};

// Patch bases shared by every editor that shows the same photograph: a
// basis lives while a patch uses it, and the latest basis of each knob is
// kept after that, so that an editor opened again at the same scale finds
// its patches built. Thread-safe.
class PatchBank {
public:
    std::shared_ptr<const PatchBasis> find(int knob, double sx, double sy);
    void keep(int knob, double sx, double sy, std::shared_ptr<const PatchBasis> basis);
    // Bytes of the bases alive (kept or in use).
    size_t bytes() const;

private:
    struct Entry {
        int knob;
        double sx;
        double sy;
        std::weak_ptr<const PatchBasis> basis;
        std::shared_ptr<const PatchBasis> latest;  // set for the knob's latest
    };
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

class Knobs {
public:
    static constexpr int kBands = 36;
    static constexpr int kTerms = 7;  // 1, cos, sin, cos 2, sin 2, cos 3, sin 3
    static constexpr int kSamplesPerRing = 192;
    // Largest patch side accepted, in frame pixels.
    static constexpr int kMaxPatchSide = 16384;

    // Fitted colour of one ring: term j, channel blue / green / red.
    struct Band {
        double term[kTerms][3];
    };

    struct Patch {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        SharedArray<float> albedo;               // width x height x 3, B G R, 0-255 scale
        SharedArray<float> light;                // width x height x 3, the lighting factor
        std::vector<uint8_t> pixels;             // width x height x 4, premultiplied BGRA
        SharedArray<uint8_t> mask;               // width x height, disc coverage 0-255
        std::unique_ptr<Gdiplus::Bitmap> image;  // wraps pixels; set when built
        double angle = 10000.0;                  // angle last rendered; 10000: none
    };

    Knobs() = default;
    ~Knobs();
    Knobs(const Knobs&) = delete;
    Knobs& operator=(const Knobs&) = delete;

    // Photograph colour at panel point (x, y), bilinear between pixel
    // centres, clamped to the edge pixels. Read from `source` when it holds
    // pixels, else from the panel prepare() was given, in place. Zero while
    // there is neither.
    Bgr photograph(double x, double y) const;

    // Fits the lighting rings of one knob from source. False for a singular
    // ring system or a knob outside 0 ... 6.
    bool fit(int knob);

    // Gauss-Jordan elimination with partial pivoting of one ring's normal
    // equations (seven coefficients, three right-hand sides). False when a
    // pivot falls below 1e-8.
    static bool solve(double (&system)[kTerms][10], Band& band);

    // Lighting factor of a knob's field at panel point (x, y): three equal
    // values in 0.55 ... 1.65, 1 neutral (and for a knob outside 0 ... 6).
    Bgr illumination(int knob, double x, double y) const;

    // Fits the model from the panel (once per panel object) and builds the
    // patches for frame scale (sx, sy). True when every knob has a patch.
    // The panel is read in place, not copied: it must outlive its use here
    // (until reset() or a prepare with another panel).
    bool prepare(Gdiplus::Bitmap& panel, double sx, double sy);

    // Step one of prepare alone: reads the panel (which must be 827 x 1902
    // with a context) and fits every knob. Patches are dropped.
    bool fitPanel(Gdiplus::Bitmap& panel);

    // Takes the model another Knobs fitted from a panel (its rings, and its
    // photograph in place) instead of fitting again; the next prepare with
    // that panel then only builds patches. False if `fitted` has no fit.
    bool adoptModel(const Knobs& fitted);

    // Rebuilds one patch for scaleX, scaleY.
    bool buildPatch(int knob);

    // Renders one patch at `angle` degrees; skips an unchanged angle.
    void render(int knob, double angle);

    // Blends knob `knob` at `angle` degrees over a width x height frame in
    // the pixel format of the drawing layer. Nothing at the photographed
    // angle, nothing for invalid arguments; never writes outside the frame.
    void drawPixels(std::vector<uint8_t>& frame, int width, int height, int knob, double angle);

    // Drops every patch, the source copy and the scale. The lighting model
    // stays (it is refitted by the next prepare).
    void reset();

    Band bands[kKnobCount][kBands] = {};
    Patch patches[kKnobCount];
    std::vector<uint8_t> source;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    double scaleX = 0.0;
    double scaleY = 0.0;
    const Gdiplus::Bitmap* fittedFrom = nullptr;
    // Where patch bases are looked up and kept (not owned); null: built for
    // this object alone.
    PatchBank* bank = nullptr;

private:
    // One axis of photograph()'s bilinear sampling: the two pixel indexes
    // and the weight of the second.
    struct Tap {
        int32_t i0;
        int32_t i1;
        double f;
    };
    static Tap tap(double x, int32_t size);
    static Bgr sample(const uint8_t* pixels, int32_t width, const Tap& tx, const Tap& ty);
    // lightAt from the point's normalized coordinates.
    double lightUV(int knob, double u, double v) const;

    const uint8_t* sourcePixels() const;
    // Lighting factor without the clamp of the knob index.
    double lightAt(int knob, double x, double y) const;
    void dropPatches();
    // Computes the basis of one knob at scaleX, scaleY.
    std::shared_ptr<const PatchBasis> computeBasis(int knob) const;

    // The panel's raster read in place by photograph() when source is empty.
    const uint8_t* panelPixels_ = nullptr;
};

}  // namespace approved
}  // namespace zovador

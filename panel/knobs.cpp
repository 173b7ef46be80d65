/*
 * Turns a photographed knob to another angle while the light on it stays where the photograph has
 * it. fitPanel reads the panel raster and fits each knob's lighting rings. prepare then stores the
 * frame scale and builds one patch per knob, taking its basis from the PatchBank or computing it.
 * drawPixels has render refresh the patch raster when the angle changed, then blends that raster
 * into the caller's frame. A patch's image pointer is the gate: while it is null, render and
 * drawPixels do nothing. The model and scale live in the object without a lock, and only the bank
 * has a mutex.
 */
#include "panel/knobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zovador {
namespace approved {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = kPi / 180.0;

// Luminance weights in channel order blue, green, red.
constexpr double kLuma[3] = {0.0722, 0.7152, 0.2126};

// Inner rings smaller than this radius (panel units) are not fitted.
constexpr double kMinRingRadius = 14.0;

// Rings 0-31 and 32-35 are smoothed separately.
constexpr int kSmoothingSplit = 32;

bool validKnob(int knob) { return knob >= 0 && knob < kKnobCount; }

// The fit's basis at the ring samples' angles, the same for every ring.
struct RingBasis {
    // Same term order as Band::term. fit also takes entries 1 and 2 as the sample's plain cosine
    // and sine, so the order must not change.
    double b[Knobs::kTerms];
};
const RingBasis* ringBasis() {
    // Built on the first call and kept for the life of the process; initialization of a
    // function-local static is thread-safe. Samples are 360 / 192 = 1.875 degrees apart, so n = 48
    // lies at 90 degrees.
    static const auto table = [] {
        std::array<RingBasis, Knobs::kSamplesPerRing> t{};
        for (int n = 0; n < Knobs::kSamplesPerRing; ++n) {
            const double theta = n * 2.0 * kPi / Knobs::kSamplesPerRing;
            t[size_t(n)] = RingBasis{{1.0, std::cos(theta), std::sin(theta), std::cos(2.0 * theta),
                                      std::sin(2.0 * theta), std::cos(3.0 * theta), std::sin(3.0 * theta)}};
        }
        return t;
    }();
    return table.data();
}

}  // namespace

// --- patch bank ---

std::shared_ptr<const PatchBasis> PatchBank::find(int knob, double sx, double sy) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& e : entries_) {
        if (e.knob != knob || std::fabs(e.sx - sx) >= 1e-10 || std::fabs(e.sy - sy) >= 1e-10) continue;
        // lock() takes a share before the mutex is released, so the basis cannot die between the
        // test and its use. An entry whose basis is gone is passed over and the search goes on.
        if (auto basis = e.basis.lock()) return basis;
    }
    return nullptr;
}

// Equal keys are not merged: two objects that both miss in find and then both keep leave two
// entries, and find returns the first one still alive.
void PatchBank::keep(int knob, double sx, double sy, std::shared_ptr<const PatchBasis> basis) {
    std::lock_guard<std::mutex> hold(lock_);
    // Runs before the older scales of this knob are let go below. An entry that loses its last
    // holder there stays in the list, dead, until the next call; find and bytes skip it because
    // its lock() fails.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return !e.latest && e.basis.expired(); }),
                   entries_.end());
    for (Entry& e : entries_)
        if (e.knob == knob) e.latest.reset();  // an older scale lives only while in use
    // The basis goes in twice: the weak reference finds it for as long as some patch uses it, the
    // strong one keeps it alive when no patch does.
    entries_.push_back(Entry{knob, sx, sy, basis, basis});
}

size_t PatchBank::bytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = 0;
    for (const Entry& e : entries_) {
        if (auto b = e.basis.lock()) {
            n += (b->albedo.size() + b->light.size()) * sizeof(float) + b->mask.size();
        }
    }
    return n;
}

// --- knobs ---

Knobs::~Knobs() { reset(); }

// A source of exactly the expected size wins, and an empty one falls back to the panel's raster. A
// source of another size gives null rather than the panel, so no caller indexes past its end.
const uint8_t* Knobs::sourcePixels() const {
    if (sourceWidth <= 0 || sourceHeight <= 0) return nullptr;
    if (source.size() == size_t(sourceWidth) * size_t(sourceHeight) * 4u) return source.data();
    return source.empty() ? panelPixels_ : nullptr;
}

// Pixel i has its centre at i + 0.5. With size 827, x = 10.75 gives xp = 10.25, so pixels 10 and
// 11 with weight 0.25 on the second. x = 827 clamps to 826, where both indexes are 826 and the
// weight is 0. x must be finite and size at least 1.
Knobs::Tap Knobs::tap(double x, int32_t size) {
    const double xp = std::clamp(x - 0.5, 0.0, double(size - 1));
    const int x0 = int(xp);
    return Tap{x0, std::min(x0 + 1, size - 1), xp - x0};
}

// Does no bounds check: the indexes must come from tap with the raster's own width and height.
// Rows are taken as packed at four bytes per pixel, and the fourth byte is ignored.
Bgr Knobs::sample(const uint8_t* pixels, int32_t width, const Tap& tx, const Tap& ty) {
    Bgr out;
    const size_t stride = size_t(width) * 4u;
    const uint8_t* p00 = pixels + size_t(ty.i0) * stride + size_t(tx.i0) * 4u;
    const uint8_t* p10 = pixels + size_t(ty.i0) * stride + size_t(tx.i1) * 4u;
    const uint8_t* p01 = pixels + size_t(ty.i1) * stride + size_t(tx.i0) * 4u;
    const uint8_t* p11 = pixels + size_t(ty.i1) * stride + size_t(tx.i1) * 4u;
    const double fx = tx.f, fy = ty.f;
    for (int c = 0; c < 3; ++c) {
        out[c] = (1.0 - fy) * ((1.0 - fx) * p00[c] + fx * p10[c]) + fy * ((1.0 - fx) * p01[c] + fx * p11[c]);
    }
    return out;
}

Bgr Knobs::photograph(double x, double y) const {
    const uint8_t* pixels = sourcePixels();
    if (!pixels) return Bgr{0.0, 0.0, 0.0};
    // A NaN passes through the clamp in tap unchanged, and converting it to int there would be
    // undefined.
    if (!std::isfinite(x) || !std::isfinite(y)) return Bgr{0.0, 0.0, 0.0};
    return sample(pixels, sourceWidth, tap(x, sourceWidth), tap(y, sourceHeight));
}

// Columns 0 to 6 hold the matrix and columns 7 to 9 the right-hand sides for blue, green and red.
// The system is reduced in place, so the caller's m is used up; band is written only on success.
bool Knobs::solve(double (&m)[kTerms][10], Band& band) {
    for (int c = 0; c < kTerms; ++c) {
        int pivot = c;
        double best = std::fabs(m[c][c]);
        for (int r = c + 1; r < kTerms; ++r) {
            const double a = std::fabs(m[r][c]);
            if (a > best) {
                best = a;
                pivot = r;
            }
        }
        if (!(best >= 1e-8)) return false;  // also refuses NaN
        if (pivot != c) {
            for (int k = 0; k < 10; ++k) std::swap(m[pivot][k], m[c][k]);
        }
        // p and, below, factor are copies because the loops that use them overwrite the very
        // element they came from. Both loops can start at column c, since everything to its left
        // in the pivot row is already zero.
        const double p = m[c][c];
        for (int k = c; k < 10; ++k) m[c][k] /= p;
        // Clears the column above the pivot as well as below it, so the matrix ends as the
        // identity and no back substitution is needed.
        for (int r = 0; r < kTerms; ++r) {
            if (r == c) continue;
            const double factor = m[r][c];
            for (int k = c; k < 10; ++k) m[r][k] -= factor * m[c][k];
        }
    }
    for (int j = 0; j < kTerms; ++j) {
        for (int ch = 0; ch < 3; ++ch) band.term[j][ch] = m[j][7 + ch];
    }
    return true;
}

// Overwrites the knob's rings as it goes, so a false return leaves some of them new and the rest
// old. fitPanel sets fittedFrom only after every knob has succeeded, which keeps such a mixture
// from counting as a model.
bool Knobs::fit(int knob) {
    if (!validKnob(knob)) return false;
    const KnobGeometry& g = knobGeometry[knob];
    const double phi0 = g.photoAngle * kDegrees;
    const double cp = std::cos(phi0), sp = std::sin(phi0);
    const double rmin = std::min(g.rx, g.ry);
    Band* rings = bands[knob];

    for (int i = 0; i < kBands; ++i) {
        // Each ring sits in the middle of its band, from 0.5 / 36 to 35.5 / 36 of the radius;
        // lightUV inverts this same mapping.
        const double f = (i + 0.5) / kBands;
        Band& band = rings[i];
        // Such rings get the centre colour as a constant term and no harmonics, so before
        // smoothing they contribute no light variation. With a smaller radius of 72, rings 0 to 6
        // qualify: ring 6 has radius 13, ring 7 has 15.
        if (f * rmin < kMinRingRadius) {
            const Bgr centre = photograph(g.cx, g.cy);
            std::memset(&band, 0, sizeof band);
            for (int ch = 0; ch < 3; ++ch) band.term[0][ch] = centre[ch];
            continue;
        }
        double m[kTerms][10] = {};
        for (int n = 0; n < kSamplesPerRing; ++n) {
            const RingBasis& rb = ringBasis()[n];
            const double ct = rb.b[1], st = rb.b[2];
            const double dx = f * g.rx * ct, dy = f * g.ry * st;
            // The offset in axes turned to the photographed pointer: distance along it and
            // distance to its side. Samples on the pointer would put its colour into the lighting.
            // On a circular ring of radius 100 with the pointer at 0 degrees, the test drops 7 of
            // the 192 samples, up to 5.625 degrees on either side.
            const double along = dx * cp + dy * sp;
            const double across = dy * cp - dx * sp;
            if (along > -4.0 && std::fabs(across) < 10.0) continue;  // pointer strip
            const Bgr s = photograph(g.cx + dx, g.cy + dy);
            const double(&b)[kTerms] = rb.b;
            for (int r = 0; r < kTerms; ++r) {
                // Accumulates the normal equations, the basis products on the left and basis times
                // colour on the right. Dropped samples make the harmonics no longer orthogonal, so
                // the full system has to be solved rather than each term averaged.
                for (int c = 0; c < kTerms; ++c) m[r][c] += b[r] * b[c];
                for (int ch = 0; ch < 3; ++ch) m[r][7 + ch] += b[r] * s[ch];
            }
        }
        if (!solve(m, band)) return false;
    }

    // Smoothing reads from this copy, otherwise a ring would be averaged with neighbours that are
    // already smoothed.
    Band copy[kBands];
    std::memcpy(copy, rings, sizeof copy);
    for (int j = 0; j < kBands; ++j) {
        const bool outer = j >= kSmoothingSplit;
        // The weights are 1, 2, 3, 2, 1, cut off at the ends of the ring's group and divided by
        // what remains. Ring 31 averages rings 29, 30 and 31 with 1, 2, 3 over 6 and takes nothing
        // from ring 32.
        const int from = std::max(j - 2, outer ? kSmoothingSplit : 0);
        const int to = std::min(j + 2, outer ? kBands - 1 : kSmoothingSplit - 1);
        for (int t = 0; t < kTerms; ++t) {
            for (int ch = 0; ch < 3; ++ch) {
                double sum = 0.0, weights = 0.0;
                for (int b = from; b <= to; ++b) {
                    const double w = 3.0 - std::abs(b - j);
                    sum += w * copy[b].term[t][ch];
                    weights += w;
                }
                rings[j].term[t][ch] = sum / weights;
            }
        }
    }
    return true;
}

// Does not check the knob index; the caller must. After the division by the radii, the disc's edge
// lies at distance 1 from the origin whether the knob is round or elliptical.
double Knobs::lightAt(int knob, double x, double y) const {
    const KnobGeometry& g = knobGeometry[knob];
    return lightUV(knob, (x - g.cx) / g.rx, (y - g.cy) / g.ry);
}

double Knobs::lightUV(int knob, double u, double v) const {
    const double rho = std::hypot(u, v);
    if (!std::isfinite(rho)) return 1.0;
    // Position between ring middles: rho = 0.5 gives 17.5, an even mix of rings 17 and 18. Points
    // inside the first ring's middle or beyond the last one's use that ring alone.
    const double t = std::clamp(kBands * rho - 0.5, 0.0, double(kBands - 1));
    const int lo = int(t);
    const int hi = std::min(lo + 1, kBands - 1);
    const double w = t - lo;

    // Basis at phi = atan2(v, u) without the arctangent: cos and sin from
    // the point, the higher harmonics by the angle-sum identities.
    double c1 = 1.0, s1 = 0.0;
    if (rho > 0.0) {
        c1 = u / rho;
        s1 = v / rho;
    }
    const double c2 = c1 * c1 - s1 * s1, s2 = 2.0 * s1 * c1;
    const double c3 = c2 * c1 - s2 * s1, s3 = s2 * c1 + c2 * s1;
    const double basis[kTerms] = {1.0, c1, s1, c2, s2, c3, s3};

    const Band& a = bands[knob][lo];
    const Band& b = bands[knob][hi];
    // The three channels side by side, each summed in term order.
    const double keep = 1.0 - w;
    double var[3] = {0.0, 0.0, 0.0};
    for (int j = 1; j < kTerms; ++j) {
        for (int ch = 0; ch < 3; ++ch) var[ch] += (keep * a.term[j][ch] + w * b.term[j][ch]) * basis[j];
    }
    double yv = 0.0, ym = 0.0;
    for (int ch = 0; ch < 3; ++ch) {
        yv += kLuma[ch] * var[ch];
        ym += kLuma[ch] * (keep * a.term[0][ch] + w * b.term[0][ch]);
    }
    // The direction is undefined at the centre and changes abruptly around it, so the variation is
    // faded in from 0 there to full at rho = 0.16.
    const double fade = std::clamp(rho / 0.16, 0.0, 1.0);
    // The factor is the angular variation relative to the ring's mean luminance. With a mean of
    // 100, a variation of 20 and rho = 0.08, it is 1 + 0.5 x 20 / 100 = 1.1. The floor of 12 keeps
    // very dark rings from producing huge ratios.
    const double i = 1.0 + fade * yv / std::max(ym, 12.0);
    if (!std::isfinite(i)) return 1.0;
    // The lower bound also matters to computeBasis, which divides by this value.
    return std::clamp(i, 0.55, 1.65);
}

Bgr Knobs::illumination(int knob, double x, double y) const {
    const double i = validKnob(knob) ? lightAt(knob, x, y) : 1.0;
    return Bgr{i, i, i};
}

void Knobs::dropPatches() {
    // Dropping the image alone is enough to stop drawing. The arrays, and with them the share in
    // the basis, stay until buildPatch replaces them or reset clears them.
    for (Patch& p : patches) p.image.reset();
}

bool Knobs::fitPanel(Gdiplus::Bitmap& panel) {
    // A new photograph: whatever was built from the old one no longer
    // applies, even if this one fails.
    fittedFrom = nullptr;
    // prepare accepts only positive scales, so a stored zero cannot pass for the current scale and
    // the patches get rebuilt.
    scaleX = scaleY = 0.0;
    dropPatches();
    panelPixels_ = nullptr;
    // Swapping with an empty vector releases the memory, which clear() would not.
    std::vector<uint8_t>().swap(source);
    if (panel.width != kPanelWidth || panel.height != kPanelHeight) return false;

    sourceWidth = kPanelWidth;
    sourceHeight = kPanelHeight;
    if (!panel.context) return false;
    Gdiplus::Rect all{0, 0, kPanelWidth, kPanelHeight};
    Gdiplus::BitmapData data;
    if (panel.LockBits(&all, 2, 1, &data) != 0 || !data.scan0) return false;
    const size_t row = size_t(kPanelWidth) * 4u;
    if (size_t(data.stride) == row) {
        panelPixels_ = data.scan0;  // packed rows: read in place
    } else {
        // Rows with padding are copied tightly packed, because sample computes its stride from the
        // width alone. From here on sourcePixels returns this copy.
        source.resize(row * kPanelHeight);
        for (int y = 0; y < kPanelHeight; ++y) {
            std::memcpy(source.data() + size_t(y) * row, data.scan0 + size_t(y) * size_t(data.stride), row);
        }
    }
    for (int k = 0; k < kKnobCount; ++k) {
        if (!fit(k)) return false;
    }
    fittedFrom = &panel;
    scaleX = scaleY = 0.0;
    return true;
}

bool Knobs::adoptModel(const Knobs& fitted) {
    // Adopting from itself must stop here: the steps below would free the source that the pixel
    // pointer may refer to.
    if (&fitted == this) return fittedFrom != nullptr;
    if (!fitted.fittedFrom || !fitted.sourcePixels()) return false;
    std::memcpy(bands, fitted.bands, sizeof bands);
    dropPatches();
    std::vector<uint8_t>().swap(source);
    sourceWidth = fitted.sourceWidth;
    sourceHeight = fitted.sourceHeight;
    // Borrowed, not copied: it points into the panel's raster or into the other object's source.
    // That storage must stay alive and unchanged in size while this object builds patches from it.
    panelPixels_ = fitted.sourcePixels();
    fittedFrom = fitted.fittedFrom;
    scaleX = scaleY = 0.0;
    return true;
}

bool Knobs::prepare(Gdiplus::Bitmap& panel, double sx, double sy) {
    if (!std::isfinite(sx) || !(sx > 0.0) || !std::isfinite(sy) || !(sy > 0.0)) return false;
    if (panel.width != kPanelWidth || panel.height != kPanelHeight) return false;

    // The panel is recognized by its address, not its contents, so the same object is not fitted
    // again.
    if (&panel != fittedFrom && !fitPanel(panel)) return false;

    if (std::fabs(scaleX - sx) < 1e-10 && std::fabs(scaleY - sy) < 1e-10) return true;
    // Stored before the loop because buildPatch and computeBasis read the scale from the object.
    scaleX = sx;
    scaleY = sy;
    for (int k = 0; k < kKnobCount; ++k) {
        if (!buildPatch(k)) return false;
    }
    return true;
}

std::shared_ptr<const PatchBasis> Knobs::computeBasis(int knob) const {
    const double sx = scaleX, sy = scaleY;
    const KnobGeometry& g = knobGeometry[knob];
    const double left = std::floor((g.cx - g.rx) * sx), top = std::floor((g.cy - g.ry) * sy);
    const double right = std::ceil((g.cx + g.rx) * sx), bottom = std::ceil((g.cy + g.ry) * sy);
    const double w = right - left + 2.0, h = bottom - top + 2.0;
    // Refuse sizes no frame can have (and that would overflow the rectangle).
    if (!(w <= kMaxPatchSide && h <= kMaxPatchSide) || !(std::fabs(left) < 1e9) || !(std::fabs(top) < 1e9)) {
        return nullptr;
    }
    auto basis = std::make_shared<PatchBasis>();
    PatchBasis& p = *basis;
    // The rectangle is the disc's bounding box in frame pixels, rounded outwards, plus one pixel
    // on each side. A centre of 100, a radius of 40 and a scale of 0.5 give edges 30 and 70, so x
    // = 29 and width = 42. The margin leaves room for the right and lower neighbours render
    // interpolates with.
    p.x = int32_t(left) - 1;
    p.y = int32_t(top) - 1;
    p.width = int32_t(w);
    p.height = int32_t(h);
    const size_t count = size_t(p.width) * size_t(p.height);
    p.albedo.assign(count * 3u, 0.0f);
    p.light.assign(count * 3u, 0.0f);
    p.mask.assign(count, 0);

    // When the photograph is shrunk below 0.8 on either axis, one bilinear fetch per pixel would
    // skip photograph pixels, so a 3 x 3 grid is averaged instead.
    const int n = std::min(sx, sy) < 0.8 ? 3 : 1;
    const double rscale = std::min(g.rx * sx, g.ry * sy);

    // Everything that depends on one coordinate only, per pixel column and
    // row: the centre, its normalized coordinate, and for each sample its
    // normalized coordinate and bilinear taps.
    struct Axis {
        double centre = 0.0;
        double norm = 0.0;
        double sampleNorm[3] = {};
        Tap sampleTap[3] = {};
    };
    const uint8_t* pixels = sourcePixels();
    auto axes = [&](int length, int origin, double scale, double c, double r, int32_t size) {
        std::vector<Axis> out(static_cast<size_t>(length));
        for (int k = 0; k < length; ++k) {
            Axis& a = out[size_t(k)];
            a.centre = (origin + k + 0.5) / scale;
            a.norm = (a.centre - c) / r;
            for (int m = 0; m < n; ++m) {
                // With three samples the offsets are -1/3, 0 and +1/3 of a frame pixel, converted
                // to panel units.
                const double at = a.centre + ((m + 0.5) / n - 0.5) / scale;
                a.sampleNorm[m] = (at - c) / r;
                if (pixels) a.sampleTap[m] = tap(at, size);
            }
        }
        return out;
    };
    const std::vector<Axis> cols = axes(p.width, p.x, sx, g.cx, g.rx, sourceWidth);
    const std::vector<Axis> rows = axes(p.height, p.y, sy, g.cy, g.ry, sourceHeight);
    auto colour = [&](const Axis& col, const Axis& row, int m, int l) {
        return pixels ? sample(pixels, sourceWidth, col.sampleTap[m], row.sampleTap[l]) : Bgr{0.0, 0.0, 0.0};
    };

    for (int i = 0; i < p.height; ++i) {
        const Axis& row = rows[size_t(i)];
        for (int j = 0; j < p.width; ++j) {
            const Axis& col = cols[size_t(j)];
            const size_t at = size_t(i) * size_t(p.width) + size_t(j);

            const double u = col.norm, v = row.norm;
            // Approximate distance inside the disc's edge in frame pixels, measured with the
            // shorter radius. Coverage rises over the first pixel inwards: e = 0.4 gives 102, and
            // e of 1 or more gives 255.
            const double e = rscale * (1.0 - std::hypot(u, v));
            p.mask[at] = e < 0.0 ? 0 : uint8_t(std::min(e, 1.0) * 255.0 + 0.5);

            const double light = lightUV(knob, u, v);
            double albedo[3] = {0.0, 0.0, 0.0};
            if (n == 1) {
                const Bgr c = colour(col, row, 0, 0);
                for (int ch = 0; ch < 3; ++ch) albedo[ch] = c[ch] / light;
            } else {
                const double weight = 1.0 / (n * n);
                for (int l = 0; l < n; ++l) {
                    for (int m = 0; m < n; ++m) {
                        const Bgr c = colour(col, row, m, l);
                        // The middle sample of an odd grid is the centre itself.
                        const bool middle = 2 * m + 1 == n && 2 * l + 1 == n;
                        const double lk =
                            middle ? light : lightUV(knob, col.sampleNorm[m], row.sampleNorm[l]);
                        // Each sample is divided by the light at its own position before
                        // averaging. The result may exceed 255, up to about 464 for a byte of 255
                        // over a factor of 0.55, which is why albedo is kept in floats and clamped
                        // only after relighting.
                        for (int ch = 0; ch < 3; ++ch) albedo[ch] += c[ch] / lk * weight;
                    }
                }
            }
            for (int ch = 0; ch < 3; ++ch) {
                p.light[at * 3u + ch] = float(light);
                p.albedo[at * 3u + ch] = float(albedo[ch]);
            }
        }
    }
    return basis;
}

bool Knobs::buildPatch(int knob) {
    if (!validKnob(knob)) return false;
    Patch& p = patches[knob];
    // Comes first for two reasons: a failed build leaves a patch that does not draw, and the old
    // image must not outlive the pixel storage that is reassigned below.
    p.image.reset();
    const double sx = scaleX, sy = scaleY;
    if (!std::isfinite(sx) || !(sx > 0.0) || !std::isfinite(sy) || !(sy > 0.0)) return false;

    // The basis depends only on the model, the knob and the scale: another
    // editor's, or one kept from an earlier opening, is taken as it is.
    std::shared_ptr<const PatchBasis> basis = bank ? bank->find(knob, sx, sy) : nullptr;
    if (!basis) {
        basis = computeBasis(knob);
        if (!basis) return false;
        if (bank) bank->keep(knob, sx, sy, basis);
    }
    p.x = basis->x;
    p.y = basis->y;
    p.width = basis->width;
    p.height = basis->height;
    // These pointers refer to one vector each but share ownership of the whole basis. That keeps
    // the bank's weak reference alive for as long as the patch holds its arrays.
    p.albedo = SharedArray<float>(std::shared_ptr<const std::vector<float>>(basis, &basis->albedo));
    p.light = SharedArray<float>(std::shared_ptr<const std::vector<float>>(basis, &basis->light));
    p.mask = SharedArray<uint8_t>(std::shared_ptr<const std::vector<uint8_t>>(basis, &basis->mask));
    // The raster belongs to this patch alone, since objects sharing a basis can show different
    // angles. The image wraps this storage, so the vector must not be resized while the image
    // exists.
    p.pixels.assign(size_t(p.width) * size_t(p.height) * 4u, 0);

    p.image = Gdiplus::Bitmap::wrap(p.pixels.data(), p.width, p.height);
    p.angle = 10000.0;
    if (p.image && !p.image->context) p.image.reset();
    return p.image != nullptr;
}

void Knobs::render(int knob, double angle) {
    if (!validKnob(knob) || !std::isfinite(angle)) return;
    Patch& p = patches[knob];
    if (!p.image) return;
    const size_t count = size_t(p.width) * size_t(p.height);
    if (p.albedo.size() != count * 3u || p.light.size() != count * 3u || p.pixels.size() != count * 4u ||
        p.mask.size() != count) {
        return;
    }
    if (std::fabs(p.angle - angle) < 1e-10) return;
    p.angle = angle;

    const KnobGeometry& g = knobGeometry[knob];
    const double sx = scaleX, sy = scaleY;
    const double phi0 = g.photoAngle * kDegrees, alpha = angle * kDegrees;
    // Angles become ellipse parameters, so that turning is a plain rotation in normalized
    // coordinates. For rx = 100 and ry = 50, a pointer at 45 degrees has the parameter atan(2),
    // about 63.4 degrees; for a round knob the angle is unchanged.
    const double a0 = std::atan2(std::sin(phi0) / g.ry, std::cos(phi0) / g.rx);
    const double a1 = std::atan2(std::sin(alpha) / g.ry, std::cos(alpha) / g.rx);
    const double delta = a1 - a0;
    const double cd = std::cos(delta), sd = std::sin(delta);
    // Moving one column right moves the source point by this fixed amount in patch pixels, so the
    // full transform is needed only at the start of each row.
    const double stepX = cd, stepY = -sd * g.ry * sy / (g.rx * sx);

    const int w = p.width, h = p.height;
    const float* albedo = p.albedo.data();
    for (int i = 0; i < h; ++i) {
        const double v = ((p.y + i + 0.5) / sy - g.cy) / g.ry;
        const double u0 = ((p.x + 0.5) / sx - g.cx) / g.rx;
        // Maps backwards, from the output pixel to the place its surface came from. With delta =
        // 90 degrees, the bottom point (0, 1) reads from (1, 0), so what was at the right appears
        // at the bottom.
        const double us = u0 * cd + v * sd, vs = v * cd - u0 * sd;
        double dx = (g.cx + g.rx * us) * sx - p.x - 0.5;
        double dy = (g.cy + g.ry * vs) * sy - p.y - 0.5;
        const uint8_t* maskRow = p.mask.data() + size_t(i) * size_t(w);
        const float* lightRow = p.light.data() + size_t(i) * size_t(w) * 3u;
        uint8_t* out = p.pixels.data() + size_t(i) * size_t(w) * 4u;
        for (int j = 0; j < w; ++j, dx += stepX, dy += stepY, out += 4) {
            const uint8_t m = maskRow[j];
            // Outside the disc, or fetching from outside the patch: clear.
            // (dx, dy >= 0 here, so truncation is the floor.)
            if (m == 0 || !(dx >= 0.0) || !(dy >= 0.0) || dx >= w - 1 || dy >= h - 1) {
                std::memset(out, 0, 4);
                continue;
            }
            const int c = int(dx), r = int(dy);
            const float fx = float(dx - c), fy = float(dy - r);
            const float* a00 = albedo + (size_t(r) * size_t(w) + size_t(c)) * 3u;
            const float* a01 = a00 + size_t(w) * 3u;
            const float cover = float(m) * (1.0f / 255.0f);
            // Taken at the output pixel, not at the rotated source point, which is what keeps the
            // light still while the surface turns. One channel is enough because computeBasis
            // stores three equal values.
            const float light = lightRow[size_t(j) * 3u];
            uint8_t bgra[4];
            for (int ch = 0; ch < 3; ++ch) {
                const float value = (1.0f - fy) * ((1.0f - fx) * a00[ch] + fx * a00[3 + ch]) +
                                    fy * ((1.0f - fx) * a01[ch] + fx * a01[3 + ch]);
                const float lit = std::clamp(value * light, 0.0f, 255.0f);
                // Colour is premultiplied by coverage: a lit value of 200 with m = 128 stores 100.
                // Since lit is at most 255, no channel exceeds m, and the blend in drawPixels
                // relies on that to stay within a byte.
                bgra[ch] = uint8_t(lit * cover + 0.5f);
            }
            bgra[3] = m;
            std::memcpy(out, bgra, 4);
        }
    }
    p.image->markDirty();
}

void Knobs::drawPixels(std::vector<uint8_t>& frame, int width, int height, int knob, double angle) {
    if (!std::isfinite(angle) || !validKnob(knob) || width <= 0 || height <= 0) return;
    if (frame.size() != size_t(width) * size_t(height) * 4u) return;
    Patch& p = patches[knob];
    if (!p.image) return;

    // Reduced to 0 up to 360 so that 10 and 370 degrees share one rendering. The difference is
    // then taken the short way round: 10 against a photographed 350 gives 20, not -340.
    double a = std::fmod(angle, 360.0);
    if (a < 0.0) a += 360.0;
    double d = std::fmod(a - knobGeometry[knob].photoAngle, 360.0);
    if (d < 0.0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    if (std::fabs(d) < 1e-7) return;

    render(knob, a);
    if (std::fabs(p.angle - a) >= 1e-10) return;  // not rendered (inconsistent patch)

    // Rows and columns of the patch that land inside the frame.
    const int j0 = std::max(0, -p.x), j1 = std::min(p.width, width - p.x);
    // A patch wholly outside the frame gives an end at or before its start, so the loops do not
    // run. A patch at x = 80, 42 wide, in a frame of 100 draws columns 0 to 19.
    const int i0 = std::max(0, -p.y), i1 = std::min(p.height, height - p.y);
    for (int i = i0; i < i1; ++i) {
        const uint8_t* src = p.pixels.data() + (size_t(i) * size_t(p.width) + size_t(j0)) * 4u;
        uint8_t* dst = frame.data() + (size_t(p.y + i) * size_t(width) + size_t(p.x + j0)) * 4u;
        for (int j = j0; j < j1; ++j, src += 4, dst += 4) {
            const unsigned alpha = src[3];
            if (alpha == 0) continue;
            if (alpha == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            const unsigned keep = 255u - alpha;
            for (int ch = 0; ch < 3; ++ch) {
                // The source is already premultiplied, so only the frame's value is scaled, with
                // rounding. A frame value of 200 under alpha 128 and source 100 gives 100 + 100 =
                // 200.
                dst[ch] = uint8_t((dst[ch] * keep + 127u) / 255u + src[ch]);
            }
            dst[3] = 255;
        }
    }
}

void Knobs::reset() {
    for (Patch& p : patches) {
        // The image wraps the pixel vector, so it goes before that storage is freed.
        p.image.reset();
        p.albedo.reset();
        p.light.reset();
        std::vector<uint8_t>().swap(p.pixels);
        p.mask.reset();
    }
    std::vector<uint8_t>().swap(source);
    panelPixels_ = nullptr;
    sourceWidth = sourceHeight = 0;
    scaleX = scaleY = 0.0;
    // Makes the next prepare fit again, although the rings themselves are left in place. The bank
    // pointer is kept too, so bases can still be found there afterwards.
    fittedFrom = nullptr;
}

}  // namespace approved
}  // namespace zovador

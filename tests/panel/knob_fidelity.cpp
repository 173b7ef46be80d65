// Fidelity of the knob synthesis against the artwork generator's ground
// truth: every knob is synthesized from the panel picture at 12 angles
// across its sweep and compared with the generator's picture of the knob
// turned to that angle under the same light. Prints the PSNR over the knob
// disc per knob and angle, and where the pointer line lands in both.
//
//   knob_fidelity [--dump folder]   (writes truth/synth PNG crops)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "panel/dial.h"
#include "panel/geometry.h"
#include "panel/knobs.h"
#include "tools/artwork/artwork.h"

using zovador::approved::dialAngle;
using zovador::approved::knobGeometry;
using zovador::approved::Knobs;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 827, kH = 1902;
// Radius of the cap's centre, panel units.
constexpr double kCentreUnits = 20.0;

double lum(const uint8_t* p) { return 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2]; }

// Bilinear luminance of a packed BGRA panel.
double lumAt(const std::vector<uint8_t>& px, double x, double y) {
    x = std::clamp(x - 0.5, 0.0, double(kW - 1));
    y = std::clamp(y - 0.5, 0.0, double(kH - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, kW - 1), y1 = std::min(y0 + 1, kH - 1);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy) { return lum(px.data() + (size_t(yy) * kW + xx) * 4u); };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
           fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
}

// PSNR (dB) over B, G, R of the pixels whose centres lie within normalized
// radii from ... limit of the knob and within unitsFrom ... unitsTo panel
// units of its centre.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int knob, double limit,
            double from = -1.0, double unitsFrom = -1.0, double unitsTo = 1e9) {
    const auto& g = knobGeometry[knob];
    double se = 0.0;
    long n = 0;
    for (int y = int(g.cy - g.ry) - 1; y <= int(g.cy + g.ry) + 1; ++y) {
        for (int x = int(g.cx - g.rx) - 1; x <= int(g.cx + g.rx) + 1; ++x) {
            const double u = (x + 0.5 - g.cx) / g.rx, v = (y + 0.5 - g.cy) / g.ry;
            const double rho = std::hypot(u, v);
            if (rho > limit || rho < from) continue;
            const double units = std::hypot(x + 0.5 - g.cx, y + 0.5 - g.cy);
            if (units > unitsTo || units < unitsFrom) continue;
            const uint8_t* p = a.data() + (size_t(y) * kW + x) * 4u;
            const uint8_t* q = b.data() + (size_t(y) * kW + x) * 4u;
            for (int c = 0; c < 3; ++c) {
                const double d = double(p[c]) - double(q[c]);
                se += d * d;
            }
            n += 3;
        }
    }
    const double mse = se / double(n);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Direction of the pointer line (degrees, 0 ... 360): the angular profile of
// the luminance, averaged over normalized radii 0.3 ... 0.8, with its smooth
// part (the light, up to the sixth harmonic) removed; the pointer is the
// strongest narrow feature left. `sign` is +1 for a bright pointer, -1 for
// a dark one, 0 to take either.
double pointerAngle(const std::vector<uint8_t>& px, int knob, int sign, double* contrast) {
    const auto& g = knobGeometry[knob];
    constexpr int kBins = 720;
    std::vector<double> prof(kBins, 0.0);
    for (int b = 0; b < kBins; ++b) {
        const double t = (b + 0.5) * 2.0 * kPi / kBins;
        double s = 0.0;
        int n = 0;
        for (double rho = 0.30; rho <= 0.80001; rho += 0.025) {
            s += lumAt(px, g.cx + rho * g.rx * std::cos(t), g.cy + rho * g.ry * std::sin(t));
            ++n;
        }
        prof[b] = s / n;
    }
    // Remove harmonics 0 ... 6.
    std::vector<double> hp = prof;
    for (int k = 0; k <= 6; ++k) {
        double c = 0.0, s = 0.0;
        for (int b = 0; b < kBins; ++b) {
            const double t = (b + 0.5) * 2.0 * kPi / kBins;
            c += prof[b] * std::cos(k * t);
            s += prof[b] * std::sin(k * t);
        }
        const double norm = (k == 0 ? 1.0 : 2.0) / kBins;
        for (int b = 0; b < kBins; ++b) {
            const double t = (b + 0.5) * 2.0 * kPi / kBins;
            hp[b] -= norm * (c * std::cos(k * t) + s * std::sin(k * t));
        }
    }
    int best = 0;
    double bestValue = -1e9;
    for (int b = 0; b < kBins; ++b) {
        const double v = sign == 0 ? std::fabs(hp[b]) : sign * hp[b];
        if (v > bestValue) {
            bestValue = v;
            best = b;
        }
    }
    // Sub-bin refinement by a parabola through the neighbours.
    auto val = [&](int b) {
        const double v = hp[(b + kBins) % kBins];
        return sign == 0 ? std::fabs(v) : sign * v;
    };
    const double l = val(best - 1), c = val(best), r = val(best + 1);
    double off = 0.0;
    if (l - 2 * c + r < 0.0) off = 0.5 * (l - r) / (l - 2 * c + r);
    if (contrast) *contrast = hp[best];
    return std::fmod((best + 0.5 + off) * 360.0 / kBins + 360.0, 360.0);
}

double wrap180(double d) {
    d = std::fmod(d, 360.0);
    if (d < -180.0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    return d;
}

void dumpCrop(const std::vector<uint8_t>& px, int knob, const std::string& path) {
    const auto& g = knobGeometry[knob];
    const int x0 = int(g.cx - g.rx) - 4, y0 = int(g.cy - g.ry) - 4;
    const int w = int(2 * g.rx) + 9, h = int(2 * g.ry) + 9;
    artwork::Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4u);
    for (int y = 0; y < h; ++y) {
        std::memcpy(img.pixels.data() + size_t(y) * w * 4u, px.data() + (size_t(y0 + y) * kW + x0) * 4u,
                    size_t(w) * 4u);
    }
    artwork::writePng(img, path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dump;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--dump") dump = argv[i + 1];
    }
    const std::string problem = artwork::fontProblem();
    if (!problem.empty()) std::fprintf(stderr, "note: %s\n", problem.c_str());

    const artwork::Image photo = artwork::renderPanel();
    if (photo.width != kW || photo.height != kH) {
        std::fprintf(stderr, "the artwork did not render a %d x %d panel\n", kW, kH);
        return 1;
    }
    auto panel = Gdiplus::Bitmap::create(kW, kH);
    Gdiplus::Rect all{0, 0, kW, kH};
    Gdiplus::BitmapData data;
    if (panel->LockBits(&all, 2, 1, &data) != 0) return 1;
    for (int y = 0; y < kH; ++y) {
        std::memcpy(data.scan0 + size_t(y) * data.stride, photo.pixels.data() + size_t(y) * kW * 4u,
                    size_t(kW) * 4u);
    }
    panel->markDirty();

    static Knobs knobs;
    if (!knobs.prepare(*panel, 1.0, 1.0)) {
        std::fprintf(stderr, "prepare failed\n");
        return 1;
    }

    std::printf(
        "knob  angle    PSNR disc  r<0.95  r<0.45  0.45-0.85  0.85-1   centre  cap rest   pointer truth  "
        "synth   error\n");
    double sumAll = 0.0, sumInner = 0.0, worst = 99.0, worstPointer = 0.0;
    double sumCentre = 0.0, sumCapRest = 0.0, worstCentreMargin = 99.0;
    int count = 0;
    for (int knob = 0; knob < 7; ++knob) {
        const auto& g = knobGeometry[knob];
        const double a0 = dialAngle(knob, 0.0, g.cx, g.cy);
        const double a1 = dialAngle(knob, 1.0, g.cx, g.cy);
        // The pointer's polarity, from the photograph at its own angle.
        double contrast = 0.0;
        pointerAngle(photo.pixels, knob, 0, &contrast);
        const int sign = contrast >= 0.0 ? 1 : -1;
        double sumKnob = 0.0;
        for (int i = 0; i < 12; ++i) {
            const double angle = a0 + (a1 - a0) * i / 11.0;
            std::vector<uint8_t> synth = photo.pixels;
            knobs.drawPixels(synth, kW, kH, knob, angle);
            const artwork::Image truth = artwork::renderKnob(knob, angle);
            const double p = psnr(synth, truth.pixels, knob, 1.0);
            const double pi = psnr(synth, truth.pixels, knob, 0.95);
            const double pCap = psnr(synth, truth.pixels, knob, 0.45);
            const double pMid = psnr(synth, truth.pixels, knob, 0.85, 0.45);
            const double pRim = psnr(synth, truth.pixels, knob, 1.0, 0.85);
            // The cap's centre against the rest of the cap.
            const double pCentre = psnr(synth, truth.pixels, knob, 0.45, -1.0, -1.0, kCentreUnits);
            const double pCapRest = psnr(synth, truth.pixels, knob, 0.45, -1.0, kCentreUnits);
            const double pt = pointerAngle(truth.pixels, knob, sign, nullptr);
            const double ps = pointerAngle(synth, knob, sign, nullptr);
            const double err = wrap180(ps - pt);
            std::printf(
                "%4d  %7.2f  %8.2f  %7.2f %7.2f  %8.2f  %7.2f  %7.2f  %8.2f    %9.2f  %7.2f  %+6.2f\n", knob,
                std::fmod(angle, 360.0), p, pi, pCap, pMid, pRim, pCentre, pCapRest, pt, ps, err);
            sumCentre += pCentre;
            sumCapRest += pCapRest;
            worstCentreMargin = std::min(worstCentreMargin, pCentre - pCapRest);
            sumAll += p;
            sumInner += pi;
            sumKnob += p;
            worst = std::min(worst, p);
            worstPointer = std::max(worstPointer, std::fabs(err));
            ++count;
            if (!dump.empty()) {
                char name[64];
                std::snprintf(name, sizeof name, "/k%d_%02d_truth.png", knob, i);
                dumpCrop(truth.pixels, knob, dump + name);
                std::snprintf(name, sizeof name, "/k%d_%02d_synth.png", knob, i);
                dumpCrop(synth, knob, dump + name);
            }
        }
        std::printf("knob %d mean PSNR over the disc: %.2f dB\n", knob, sumKnob / 12.0);
    }
    std::printf(
        "mean PSNR over the disc: %.2f dB (inside r 0.95: %.2f dB), worst %.2f dB, "
        "largest pointer error %.2f deg\n",
        sumAll / count, sumInner / count, worst, worstPointer);
    std::printf(
        "cap centre (r <= %.0f units): mean %.2f dB, rest of the cap %.2f dB, "
        "worst centre minus rest %+.2f dB\n",
        kCentreUnits, sumCentre / count, sumCapRest / count, worstCentreMargin);
    return 0;
}

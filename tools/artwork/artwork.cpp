// The panel picture, built like a studio photograph: anodised aluminium
// with brushing grain, screen-printed legends and scales, a back-lit meter
// behind glass, jewel lamps, a push button, knurled knobs and mounting
// screws, all lit by one light from the upper left, then the camera's
// vignetting and sensor noise. Nothing depends on time or on global random
// state: every texture is a hash of its position and a fixed seed.
#include "tools/artwork/artwork.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <png.h>

#include "tools/artwork/parts.h"

namespace artwork {

namespace {

using namespace detail;

// ---------------------------------------------------------------- camera

// Vignetting of the lens and the sensor's noise, then 8-bit output.
void developPixel(const Canvas& cv, int x, int y, uint8_t* out, uint32_t seed) {
    // Works on pixel centres, scaled so that the panel's edges lie at -1 and 1. In a corner r2 is
    // nearly 0.55 + 0.45 = 1, so the vignette there is about 1 - 0.16 - 0.05 = 0.79.
    const Col c = cv.get(x, y);
    const double nx = (x + 0.5 - W * 0.5) / (W * 0.5), ny = (y + 0.5 - H * 0.5) / (H * 0.5);
    const double r2 = nx * nx * 0.55 + ny * ny * 0.45;
    const double vignette = 1.0 - 0.16 * r2 * r2 - 0.05 * r2;
    // One noise value is shared by the three channels as brightness grain, and a weaker one per
    // channel adds colour grain. Both depend only on position and seed, so developing a pixel
    // again gives the same bytes as long as its canvas colour is the same.
    const double luma = gauss(x, y, seed) * 1.5;
    const double vals[3] = {c.b, c.g, c.r};
    for (int i = 0; i < 3; ++i) {
        const double n = luma + gauss(x, y, seed + 17u + uint32_t(i) * 31u) * 0.8;
        const double v = vals[i] * vignette + n;
        // The clamp must come before the cast: converting a double outside the range of uint8_t is
        // undefined.
        out[i] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    out[3] = 255;
}

// Shared by develop() and the knob patches in renderPanel(). With different seeds a patched
// rectangle would show other grain than the picture round it.
constexpr uint32_t kSensorSeed = 9001u;

// Vignetting at a panel position for images that are not at panel resolution.
double vignetteAt(double px, double py) {
    // The same falloff as in developPixel(), so the two must be changed together. Here the caller
    // passes the pixel centre itself, and no half pixel is added.
    const double nx = (px - W * 0.5) / (W * 0.5), ny = (py - H * 0.5) / (H * 0.5);
    const double r2 = nx * nx * 0.55 + ny * ny * 0.45;
    return 1.0 - 0.16 * r2 * r2 - 0.05 * r2;
}

// ------------------------------------------------------------- assembly

struct Base {
    Canvas canvas;  // everything but the knobs and the switchable lamps
};

// The panel before knobs and lamps, rendered once.
const Canvas& baseCanvas() {
    // Built by the first caller and shared from then on. Callers get a const reference and copy
    // the canvas before they draw on it.
    static Canvas cv;
    static std::once_flag once;
    std::call_once(once, [] {
        // Each step works on what the previous one left, so the order is part of the picture: the
        // screws come last and lie over the print, the wear and the shadows.
        cv = Canvas(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) cv.set(x, y, panelMetal(x, y));
        printInk(cv);
        wear(cv);
        castShadows(cv);
        panelEdges(cv);
        for (const Screw& s : kScrews)
            shadeRegion(
                cv, int(s.x - kScrewRadius) - 1, int(s.y - kScrewRadius) - 1, int(s.x + kScrewRadius) + 2,
                int(s.y + kScrewRadius) + 2, 3,
                [&](double x, double y, double* a) { return screwShade(x - s.x, y - s.y, s.angle, a); });
    });
    return cv;
}

Canvas composeCanvas(const PanelOptions& o) {
    // A copy, since the base canvas is shared by later renders. The knob angles in the options are
    // not used here; callers draw the knobs themselves afterwards.
    Canvas cv = baseCanvas();
    drawMeterOnPanel(cv, o.restingNeedle);
    drawLamp(cv, kLamp2x, o.lamp2xLit);
    drawLamp(cv, kLamp4x, o.lamp4xLit);
    drawLamp(cv, kKeyLamp, o.keyLampLit);
    drawButton(cv, o.buttonPressed);
    return cv;
}

// The canvas must be of panel size, because developPixel() centres the vignette on W x H and not
// on the canvas it is given.
Image develop(const Canvas& cv) {
    Image img;
    img.width = cv.w;
    img.height = cv.h;
    img.pixels.resize(size_t(cv.w) * cv.h * 4);
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x)
            developPixel(cv, x, y, &img.pixels[(size_t(y) * cv.w + x) * 4], kSensorSeed);
    return img;
}

// Held by renderPanel() for its whole run and by renderOverlay() while it fetches the meter
// assembly. The mutex is not recursive, so code that holds it must not call renderPanel().
std::mutex& renderMutex() {
    static std::mutex m;
    return m;
}

// The photographed panel without knobs, and with them, kept for reuse.
struct Photographed {
    // Kept as undeveloped colour, so that a knob can be drawn at another angle and its pixels
    // developed afresh. The image beside it is the finished picture with the knobs at their
    // photographed angles.
    Canvas beforeKnobs;
    Image image;
};
const Photographed& photographed() {
    static Photographed p;
    static std::once_flag once;
    std::call_once(once, [] {
        const PanelOptions o;
        p.beforeKnobs = composeCanvas(o);
        // The knobs go on a copy, which leaves beforeKnobs bare for later turns.
        Canvas cv = p.beforeKnobs;
        for (int k = 0; k < kKnobCount; ++k) drawKnob(cv, k, o.knobAngle[k]);
        p.image = develop(cv);
    });
    return p;
}

// Nothing is clipped: the rectangle must lie wholly inside the image, or the row copies read
// outside its pixels.
Image crop(const Image& img, int x, int y, int w, int h) {
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * h * 4);
    for (int r = 0; r < h; ++r) std::memcpy(&out.pixels[size_t(r) * w * 4], img.at(x, y + r), size_t(w) * 4);
    return out;
}

}  // namespace

PanelOptions::PanelOptions() {
    // The angles are the only member without a default in the class, so they are filled from the
    // geometry table here.
    for (int k = 0; k < kKnobCount; ++k) knobAngle[k] = knobGeometry[k].photoAngle;
}

std::string fontProblem() { return fonts().problem; }

Image renderPanel(const PanelOptions& o) {
    std::lock_guard<std::mutex> lock(renderMutex());
    const PanelOptions photo;
    // True when the options differ from the photograph in nothing but knob angles. Then the cached
    // picture can be patched, and no new panel has to be composed and developed.
    const bool samePanel = o.lamp2xLit == photo.lamp2xLit && o.lamp4xLit == photo.lamp4xLit &&
                           o.keyLampLit == photo.keyLampLit && o.buttonPressed == photo.buttonPressed &&
                           o.restingNeedle == photo.restingNeedle;
    if (samePanel) {
        const Photographed& p = photographed();
        Image img = p.image;
        for (int k = 0; k < kKnobCount; ++k) {
            // An exact comparison: an angle one full turn further on shows the same knob but is
            // still drawn again.
            if (o.knobAngle[k] == photo.knobAngle[k]) continue;
            // Each turned knob starts from a bare panel, so this canvas holds no other knob.
            // Copying its box into the picture is right only while no other knob reaches into that
            // box.
            Canvas cv = p.beforeKnobs;
            drawKnob(cv, k, o.knobAngle[k]);
            int x0, y0, x1, y1;
            knobBounds(k, &x0, &y0, &x1, &y1);
            // The box is cut to the panel, and x1 and y1 are exclusive. Pixels in its corners,
            // outside the disc, come out as they were, since their colour, vignette and noise are
            // unchanged.
            for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, W); ++x)
                    developPixel(cv, x, y, &img.pixels[(size_t(y) * W + x) * 4], kSensorSeed);
        }
        return img;
    }
    // Lamps, button or needle differ from the photograph, so the panel is composed on the base
    // canvas and developed in full.
    Canvas cv = composeCanvas(o);
    for (int k = 0; k < kKnobCount; ++k) drawKnob(cv, k, o.knobAngle[k]);
    return develop(cv);
}

Image renderKnob(int knob, double angleDeg) {
    PanelOptions o;
    // A bad index or a NaN or infinite angle leaves the defaults in place, which gives the
    // photographed panel.
    if (knob >= 0 && knob < kKnobCount && std::isfinite(angleDeg)) o.knobAngle[knob] = angleDeg;
    return renderPanel(o);
}

Image renderOverlay(int slot) {
    switch (slot) {
        case 0: {
            // The clean face straight from the meter artwork, at meter resolution,
            // with the camera's vignetting and noise at its place on the panel.
            const Canvas& m = []() -> const Canvas& {
                // The lock covers only the fetch. The assembly is a static that is filled once, so
                // the reference stays valid after the lock is released, and the loops below only
                // read from it.
                std::lock_guard<std::mutex> lock(renderMutex());
                return meterAssembly();
            }();
            Canvas face(mtr::kFaceMeterW, mtr::kFaceMeterH);
            Image img;
            img.width = face.w;
            img.height = face.h;
            img.pixels.resize(size_t(face.w) * face.h * 4);
            for (int y = 0; y < face.h; ++y)
                for (int x = 0; x < face.w; ++x) {
                    // The face rectangle is given in meter units, while the assembly canvas starts
                    // at (kAsmX, kAsmY), hence the subtraction.
                    const Col c = m.get(mtr::kFaceMeterX - kAsmX + x, mtr::kFaceMeterY - kAsmY + y);
                    // The pixel's centre is converted to panel units, so the face is darkened as
                    // the panel is at that spot.
                    const double vig = vignetteAt(mtr::toPanelX(float(mtr::kFaceMeterX + x + 0.5)),
                                                  mtr::toPanelY(float(mtr::kFaceMeterY + y + 0.5)));
                    uint8_t* p = &img.pixels[(size_t(y) * face.w + x) * 4];
                    // The same two noise strengths as in developPixel(), and 4259 is 4242 + 17,
                    // its channel offset. The grain is per meter pixel here, not per panel pixel.
                    const double luma = gauss(x, y, 4242u) * 1.5;
                    const double vals[3] = {c.b, c.g, c.r};
                    for (int i = 0; i < 3; ++i) {
                        const double n = luma + gauss(x, y, 4259u + uint32_t(i) * 31u) * 0.8;
                        p[i] = uint8_t(std::lround(std::clamp(vals[i] * vig + n, 0.0, 255.0)));
                    }
                    p[3] = 255;
                }
            return img;
        }
        case 4:
            return needleLayer();
        case 1:
        case 2:
        case 3:
        case 5: {
            // These four states are each the opposite of the photographed ones, so a single render
            // contains all four switched parts.
            PanelOptions o;
            o.lamp2xLit = false;
            o.lamp4xLit = true;
            o.keyLampLit = false;
            o.buttonPressed = true;
            const Image alt = renderPanel(o);
            // Cropping the developed panel gives the overlays the vignette and grain of their own
            // place, so they fit when laid back at the same position.
            if (slot == 1) return crop(alt, 202, 1740, 60, 62);
            if (slot == 2) return crop(alt, 293, 1742, 56, 58);
            if (slot == 3) return crop(alt, 107, 1733, 74, 78);
            return crop(alt, 688, 1452, 54, 54);
        }
        default:
            // An empty image for an unknown slot; writePng() refuses it because its width is zero.
            return Image();
    }
}

std::vector<NamedImage> renderAll() {
    std::vector<NamedImage> out;
    out.push_back({zovador::kPanelFile, renderPanel(), true});
    // The same alternative panel as in renderOverlay(), rendered once for four slots. The crop
    // rectangles below repeat those in renderOverlay() and must stay equal to them.
    PanelOptions o;
    o.lamp2xLit = false;
    o.lamp4xLit = true;
    o.keyLampLit = false;
    o.buttonPressed = true;
    const Image alt = renderPanel(o);
    for (int slot = 0; slot < zovador::ApprovedHardware::kSlotCount; ++slot) {
        Image img;
        switch (slot) {
            case 1:
                img = crop(alt, 202, 1740, 60, 62);
                break;
            case 2:
                img = crop(alt, 293, 1742, 56, 58);
                break;
            case 3:
                img = crop(alt, 107, 1733, 74, 78);
                break;
            case 5:
                img = crop(alt, 688, 1452, 54, 54);
                break;
            default:
                img = renderOverlay(slot);
                break;
        }
        out.push_back({zovador::ApprovedHardware::fileName(slot), std::move(img), false});
    }
    return out;
}

namespace {

// libpng does not allow its error handler to return. The jump lands at the setjmp in writeRows(),
// which then returns false.
void pngFailed(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void pngWarned(png_structp, png_const_charp) {}

// Owns the file and the libpng structs, so each early return in writeStored() releases whatever
// had been opened by then.
struct PngWriter {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

// Straight-alpha rows (RGB when every pixel is opaque, else RGBA).
std::vector<uint8_t> straightRows(const Image& image, bool* opaque) {
    *opaque = true;
    // Alpha is the fourth byte of each pixel. One value below 255 is enough to make the whole file
    // RGBA.
    for (size_t i = 3; i < image.pixels.size(); i += 4) *opaque = *opaque && image.pixels[i] == 255;
    const size_t channels = *opaque ? 3 : 4;
    std::vector<uint8_t> out(size_t(image.width) * image.height * channels);
    for (size_t i = 0, o = 0; i < image.pixels.size(); i += 4, o += channels) {
        const uint8_t* p = &image.pixels[i];
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) {
            // Premultiplied blue, green, red to straight red, green, blue.
            const unsigned v = p[2 - c];
            // Rounded division undoes the premultiplication: v = 64 at a = 128 gives (16320 + 64)
            // / 128 = 128. The zero case avoids dividing by zero, and the min catches colour above
            // its alpha, where 130 at 128 would give 259.
            out[o + size_t(c)] = a == 255 ? uint8_t(v)
                                 : a == 0 ? 0
                                          : uint8_t(std::min(255u, (v * 255u + a / 2) / a));
        }
        if (!*opaque) out[o + 3] = uint8_t(a);
    }
    return out;
}

// No object with a destructor lives across the setjmp.
bool writeRows(PngWriter& w, const Image& image, const std::vector<uint8_t>& rows, bool opaque) {
    // The first pass returns 0 and goes on. A libpng error in the calls below comes back here with
    // 1. The rows and the writer belong to the caller, so the jump skips no destructor.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, uint32_t(image.width), uint32_t(image.height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The level and the filter have to be set before the first row is written.
    png_set_compression_level(w.png, 0);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(w.png, w.info);
    const size_t stride = size_t(image.width) * (opaque ? 3 : 4);
    for (int y = 0; y < image.height; ++y)
        png_write_row(w.png, const_cast<png_bytep>(rows.data() + size_t(y) * stride));
    png_write_end(w.png, w.info);
    return true;
}

bool writeStored(const Image& image, const std::string& path) {
    bool opaque = true;
    const std::vector<uint8_t> rows = straightRows(image, &opaque);
    PngWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) return false;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (!writeRows(w, image, rows, opaque)) return false;
    // Buffered data may reach the disk only on closing, so a full disk can show up here and has to
    // count as failure.
    const bool closed = std::fclose(w.file) == 0;
    // Keeps the destructor from closing the file a second time.
    w.file = nullptr;
    return closed;
}

}  // namespace

bool writePng(const Image& image, const std::string& path, bool stored) {
    if (image.width <= 0 || image.height <= 0) return false;
    // The copies below trust width and height, so the buffer must match them exactly.
    if (image.pixels.size() != size_t(image.width) * size_t(image.height) * 4u) return false;
    if (stored) return writeStored(image, path);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // cairo reports failure through an error surface and not a null pointer, so it is
        // destroyed in this case too.
        cairo_surface_destroy(s);
        return false;
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    // Rows are copied one by one because its stride may be larger than width x 4.
    cairo_surface_flush(s);
    uint8_t* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(d + size_t(y) * stride, image.at(0, y), size_t(image.width) * 4);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace artwork

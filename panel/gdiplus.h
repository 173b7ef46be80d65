// The editor's small drawing layer, after the GDI+ names, on Cairo image
// surfaces.
//
// Pixel format of every raster: 4 bytes per pixel in memory order blue,
// green, red, alpha (Cairo's ARGB32 on a little-endian machine), colour
// premultiplied by alpha, rows top to bottom, stride exactly 4 x width.
// User space is y-down with one unit per pixel, which is Cairo's own
// convention, so no flip is installed.
//
// Failures are soft: loaders return null and drawing routines draw nothing.
// Nothing here throws.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct RectF {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct BitmapData {
    uint8_t* scan0 = nullptr;
    int32_t stride = 0;
};

// Accepted by DrawImage and ignored.
class ImageAttributes;

// Interpolation quality codes, numbered like the platform's own.
enum InterpolationQuality : int {
    kInterpolationDefault = 0,
    kInterpolationNone = 1,
    kInterpolationLow = 2,
    kInterpolationHigh = 3,
    kInterpolationMedium = 4,
};

// Blend mode code of the copy operator (destination replaced by source).
constexpr int kBlendCopy = 17;
constexpr int kBlendNormal = 0;

// A raster plus the Cairo context bound to it.
class Bitmap {
public:
    // A fully transparent raster whose memory the bitmap owns. The context
    // is null for a non-positive size or when Cairo refuses the surface.
    static std::unique_ptr<Bitmap> create(int32_t width, int32_t height);
    // Wraps caller memory (width x height x 4 bytes, stride 4 x width); the
    // memory is never freed here and must outlive the bitmap.
    static std::unique_ptr<Bitmap> wrap(uint8_t* pixels, int32_t width, int32_t height);

    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // 0 on success, 1 for a null argument, a bitmap without context or a
    // rectangle that leaves the raster. mode and format are ignored. Flushes
    // pending drawing first; there is no unlock.
    int LockBits(const Rect* rect, int mode, int format, BitmapData* data);

    // Raster base, or null without a context. Call flush() before reading
    // after drawing, markDirty() after writing behind Cairo's back.
    uint8_t* pixels() const;
    void flush() const;
    void markDirty() const;
    cairo_surface_t* surface() const { return surface_; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    cairo_t* context = nullptr;

private:
    Bitmap() = default;
    static std::unique_ptr<Bitmap> shell(int32_t width, int32_t height);
    static bool sizeUsable(int32_t width, int32_t height);
    // Puts a surface and its context on `pixels`; false when the surface fails.
    bool attach(uint8_t* pixels);

    cairo_surface_t* surface_ = nullptr;
    std::vector<uint8_t> owned_;
};

// Abstract paint.
class Brush {
public:
    virtual ~Brush() = default;
    // Fills path (in the context's user space) with the brush's paint,
    // non-zero winding.
    virtual void fill(cairo_t* context, const cairo_path_t* path) const = 0;
    // Installs the brush's paint as the context's source; used by strokes,
    // since Cairo strokes a path directly instead of handing back its outline.
    virtual void setSource(cairo_t* context) const = 0;
};

// Colour word with straight components: bits 0-7 alpha, 8-15 red, 16-23
// green, 24-31 blue (0x222e34dc is red 52, green 46, blue 34, alpha 220).
class SolidBrush : public Brush {
public:
    explicit SolidBrush(uint32_t colorWord = 0) : color(colorWord) {}
    void fill(cairo_t* context, const cairo_path_t* path) const override;
    void setSource(cairo_t* context) const override;

    uint32_t color;
};

// Builds the colour word from straight components.
constexpr uint32_t colorWord(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    return uint32_t(alpha) | (uint32_t(red) << 8) | (uint32_t(green) << 16) | (uint32_t(blue) << 24);
}

// A stroke description. style is both the cap code (0 butt, 1 round,
// 2 square) and the join code (0 miter, 1 round, 2 bevel).
class Pen {
public:
    Pen(uint32_t colorWord, float lineWidth, uint8_t lineStyle = 0)
        : solid(colorWord), brush(&solid), width(lineWidth), style(lineStyle) {}
    Pen(const Pen& other)
        : solid(other.solid),
          brush(other.brush == &other.solid ? &solid : other.brush),
          width(other.width),
          style(other.style) {}
    Pen& operator=(const Pen&) = delete;

    SolidBrush solid;
    Brush* brush;
    float width;
    uint8_t style;
};

// A drawing surface over a context it does not own. The constructor saves
// the state once; the destructor unwinds everything pushed since.
//
// Nested-state protocol of a drawing routine: remember depth, save(),
// change state, draw, restoreTo(remembered).
class Graphics {
public:
    explicit Graphics(cairo_t* context);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Pushes a state (depth + 1) / pops states while depth > target.
    void save();
    void restore();
    void restoreTo(int32_t target);

    // State used by the drawing routines. Non-finite or degenerate arguments
    // are ignored so the context never enters an error state.
    void setInterpolation(int quality);
    int interpolation() const { return quality_; }
    void setAntialias(bool on);
    void clipRect(double x, double y, double w, double h);
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void setBlendMode(int mode);

    // Draws the source rectangle of image (pixels, origin top-left) stretched
    // into dest under the current transform, clip, blend mode and
    // interpolation. srcUnit and attributes are ignored.
    void DrawImage(Bitmap* image, RectF dest, float srcX, float srcY, float srcWidth, float srcHeight,
                   int srcUnit = 2, ImageAttributes* attributes = nullptr);
    void DrawLine(Pen* pen, float x1, float y1, float x2, float y2);
    void stroke(Pen* pen, const cairo_path_t* path);

    cairo_t* context;
    int32_t depth;

private:
    int quality_ = kInterpolationDefault;
    std::vector<int> savedQuality_;
};

// Decodes a PNG file into a context-allocated bitmap in the pixel format
// above (premultiplied BGRA, top row first); null on any failure.
std::unique_ptr<Bitmap> loadPng(const char* path);

// The folder artwork is read from: two folders above the file that holds
// this code (the bundle's Contents folder), then "Resources". An override
// set with setResourceFolder takes its place (tests use private folders).
// Empty when the module path cannot be found.
std::string resourceFolder();
void setResourceFolder(const char* folder);  // null or "" removes the override

// loadPng(resourceFolder() + "/" + name); null on any failure.
std::unique_ptr<Bitmap> loadResource(const char* name);

}  // namespace Gdiplus

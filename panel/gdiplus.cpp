/*
 * Paints images, fills and strokes through Cairo and decodes PNG artwork into rasters that Cairo
 * can use directly. A resource name is joined to the folder, the decoder writes straight BGRA into
 * a new bitmap's own memory, and the colours are then premultiplied in place. A bitmap whose setup
 * failed is still returned as an object, so a non-null context is the sign that it can be drawn on
 * or read. Graphics keeps its interpolation quality in a stack beside Cairo's own state stack, and
 * the two must be pushed and popped together.
 */
#include "panel/gdiplus.h"

#include <png.h>

#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panel/module_files.h"

namespace Gdiplus {

namespace {

bool finite(double v) { return std::isfinite(v); }

// The default, high and medium codes, and unknown ones, all end in the GOOD filter.
cairo_filter_t filterFor(int quality) {
    switch (quality) {
        case kInterpolationNone:
            return CAIRO_FILTER_NEAREST;
        case kInterpolationLow:
            return CAIRO_FILTER_BILINEAR;
        default:
            return CAIRO_FILTER_GOOD;
    }
}

}  // namespace

// ---------------------------------------------------------------- Bitmap

// A bitmap of the given size with no raster attached yet.
std::unique_ptr<Bitmap> Bitmap::shell(int32_t width, int32_t height) {
    std::unique_ptr<Bitmap> b(new Bitmap());
    b->width = width;
    b->height = height;
    b->stride = 4 * width;
    return b;
}

// 32767 is the largest side Cairo accepts for an image surface. The bounds are tested first, so 4
// * width reaches at most 131068 and cannot overflow. The last test holds Cairo to rows without
// padding, which the pixel loops rely on.
bool Bitmap::sizeUsable(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
           cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) == 4 * width;
}

bool Bitmap::attach(uint8_t* pixels) {
    surface_ = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, 4 * width);
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked for.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return false;
    }
    cairo_t* cr = cairo_create(surface_);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        // The result speaks for the surface only. Without a context the surface still points at
        // the pixels, so create() must keep the memory alive.
        return true;
    }
    context = cr;
    return true;
}

std::unique_ptr<Bitmap> Bitmap::create(int32_t width, int32_t height) {
    std::unique_ptr<Bitmap> b = shell(width, height);
    if (!sizeUsable(width, height)) return b;
    // Widened before multiplying: the largest raster takes 4294705156 bytes, more than a signed
    // 32-bit int holds. Zero bytes are transparent black.
    b->owned_.assign(size_t(width) * size_t(height) * 4u, 0);
    if (!b->attach(b->owned_.data())) b->owned_.clear();
    return b;
}

std::unique_ptr<Bitmap> Bitmap::wrap(uint8_t* pixels, int32_t width, int32_t height) {
    std::unique_ptr<Bitmap> b = shell(width, height);
    if (!pixels || !sizeUsable(width, height)) return b;
    b->attach(pixels);
    return b;
}

// The context holds a reference to the surface, so it goes first. Finishing the surface makes
// Cairo let go of the pixel memory before owned_ is freed, which happens after this body.
Bitmap::~Bitmap() {
    if (context) cairo_destroy(context);
    if (surface_) {
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
    }
}

uint8_t* Bitmap::pixels() const {
    return (context && surface_) ? cairo_image_surface_get_data(surface_) : nullptr;
}

void Bitmap::flush() const {
    if (surface_) cairo_surface_flush(surface_);
}

void Bitmap::markDirty() const {
    if (surface_) cairo_surface_mark_dirty(surface_);
}

int Bitmap::LockBits(const Rect* rect, int, int, BitmapData* data) {
    if (!rect || !data || !context || !surface_) return 1;
    if (rect->x < 0 || rect->y < 0) return 1;
    // The sum is made in 64 bits, so x = 1 with width 2147483647 is rejected and does not wrap to
    // a negative number.
    if (int64_t(rect->x) + rect->width > width) return 1;
    if (int64_t(rect->y) + rect->height > height) return 1;
    cairo_surface_flush(surface_);
    uint8_t* base = cairo_image_surface_get_data(surface_);
    if (!base) return 1;
    // Whatever the caller writes through scan0 must be seen by later
    // drawing: mark the whole surface as changed behind Cairo's back.
    cairo_surface_mark_dirty(surface_);
    // Byte offset of the rectangle's first pixel: in a raster 100 wide (stride 400), x = 3 and y =
    // 2 give 800 + 12 = 812. The stride handed out is that of the whole raster, not of the
    // rectangle.
    data->scan0 = base + size_t(rect->y) * size_t(stride) + 4u * size_t(rect->x);
    data->stride = stride;
    return 0;
}

// ----------------------------------------------------------------- Brush

void SolidBrush::setSource(cairo_t* cr) const {
    // Cairo takes straight components from 0 to 1 here and applies alpha itself, so multiplying
    // the colours beforehand would darken them twice.
    const double a = double(color & 0xffu) / 255.0;
    const double r = double((color >> 8) & 0xffu) / 255.0;
    const double g = double((color >> 16) & 0xffu) / 255.0;
    const double b = double((color >> 24) & 0xffu) / 255.0;
    cairo_set_source_rgba(cr, r, g, b, a);
}

void SolidBrush::fill(cairo_t* cr, const cairo_path_t* path) const {
    if (!cr || !path) return;
    cairo_save(cr);
    setSource(cr);
    // The current path is not part of the state cairo_save keeps. Without this, leftover segments
    // would be filled along with the new ones.
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_restore(cr);
}

// -------------------------------------------------------------- Graphics

Graphics::Graphics(cairo_t* cr) : context(cr), depth(0) {
    // This base save is not counted in depth, so depth 0 means that only the caller's own state
    // lies below.
    if (context) cairo_save(context);
}

Graphics::~Graphics() {
    if (!context) return;
    while (depth > 0) restore();
    cairo_restore(context);
}

void Graphics::save() {
    if (!context) return;
    cairo_save(context);
    // Cairo knows nothing of the quality setting, so it is stacked here for restore() to bring
    // back.
    savedQuality_.push_back(quality_);
    ++depth;
}

void Graphics::restore() {
    // Refusing at depth 0 keeps an unmatched restore() from popping the base state, which belongs
    // to the destructor.
    if (!context || depth <= 0) return;
    cairo_restore(context);
    if (!savedQuality_.empty()) {
        quality_ = savedQuality_.back();
        savedQuality_.pop_back();
    }
    --depth;
}

// A negative target stops at depth 0, because restore() would no longer lower depth and the loop
// would not end.
void Graphics::restoreTo(int32_t target) {
    while (depth > target && depth > 0) restore();
}

void Graphics::setInterpolation(int quality) { quality_ = quality; }

void Graphics::setAntialias(bool on) {
    if (context) cairo_set_antialias(context, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// The rectangle is taken under the current transform and intersected with the existing clip. Clips
// can only shrink, so a wider one comes back through restore().
void Graphics::clipRect(double x, double y, double w, double h) {
    if (!context || !finite(x) || !finite(y) || !finite(w) || !finite(h)) return;
    cairo_new_path(context);
    cairo_rectangle(context, x, y, w, h);
    cairo_clip(context);
}

void Graphics::translate(double dx, double dy) {
    if (context && finite(dx) && finite(dy)) cairo_translate(context, dx, dy);
}

void Graphics::scale(double sx, double sy) {
    // A zero factor makes the matrix singular, which would put the context into an error state
    // that stops all later drawing.
    if (context && finite(sx) && finite(sy) && sx != 0.0 && sy != 0.0) cairo_scale(context, sx, sy);
}

void Graphics::rotate(double radians) {
    if (context && finite(radians)) cairo_rotate(context, radians);
}

void Graphics::setBlendMode(int mode) {
    if (!context) return;
    // Codes other than kBlendCopy are drawn as ordinary source-over.
    cairo_set_operator(context, mode == kBlendCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

void Graphics::DrawImage(Bitmap* image, RectF dest, float srcX, float srcY, float srcWidth, float srcHeight,
                         int, ImageAttributes*) {
    // The sizes are tested as "not greater than zero" so that NaN is turned away too.
    if (!context || !image || !(srcHeight > 0.0f) || !(srcWidth > 0.0f) || !image->context ||
        !image->surface())
        return;
    if (!finite(dest.x) || !finite(dest.y) || !finite(dest.width) || !finite(dest.height) ||
        dest.width == 0.0f || dest.height == 0.0f || !finite(srcX) || !finite(srcY))
        return;
    // Pending drawing must reach the memory before the bytes are copied below.
    cairo_surface_flush(image->surface());

    // Snapshot of the source part: the whole raster when the full image is
    // drawn, else the crop rounded outwards to whole pixels and clipped to
    // the raster. A copy is always taken when the image is the surface
    // being drawn on.
    const bool full =
        srcX == 0.0f && srcY == 0.0f && srcWidth == float(image->width) && srcHeight == float(image->height);
    const bool self = cairo_get_target(context) == image->surface();
    int x0 = 0, y0 = 0, x1 = image->width, y1 = image->height;
    if (!full) {
        // With srcX 10.4 and srcWidth 5.2 the crop runs from 10 to ceil(15.6) = 16, six columns.
        x0 = int(std::floor(double(srcX)));
        y0 = int(std::floor(double(srcY)));
        x1 = int(std::ceil(double(srcX) + double(srcWidth)));
        y1 = int(std::ceil(double(srcY) + double(srcHeight)));
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        if (x1 > image->width) x1 = image->width;
        if (y1 > image->height) y1 = image->height;
        // A crop entirely outside the raster draws nothing.
        if (x1 <= x0 || y1 <= y0) return;
    }
    const int cw = x1 - x0, ch = y1 - y0;
    cairo_surface_t* source = image->surface();
    cairo_surface_t* copy = nullptr;
    // A crop gets its own surface so that filtering at its border cannot pull in neighbouring
    // pixels of the full image.
    if (!full || self) {
        copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch);
        if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(copy);
            return;
        }
        const uint8_t* from = cairo_image_surface_get_data(image->surface());
        uint8_t* to = cairo_image_surface_get_data(copy);
        // Cairo chooses the copy's stride, so rows are copied one at a time with separate strides.
        const int toStride = cairo_image_surface_get_stride(copy);
        for (int r = 0; r < ch; ++r)
            std::memcpy(to + size_t(r) * size_t(toStride),
                        from + size_t(y0 + r) * size_t(image->stride) + 4u * size_t(x0), 4u * size_t(cw));
        cairo_surface_mark_dirty(copy);
        source = copy;
    }

    cairo_save(context);
    // Translation comes before scaling, otherwise dest.x and dest.y would be scaled as well.
    // Afterwards one unit is one source pixel: 100 columns into a width of 50 give a factor of
    // 0.5.
    cairo_translate(context, dest.x, dest.y);
    cairo_scale(context, double(dest.width) / cw, double(dest.height) / ch);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_filter(pattern, filterFor(quality_));
    // Samples beyond the border repeat the edge pixel. Without this they would be transparent and
    // the image's edges would fade.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(context, pattern);
    cairo_new_path(context);
    cairo_rectangle(context, 0, 0, cw, ch);
    cairo_fill(context);
    cairo_pattern_destroy(pattern);
    cairo_restore(context);
    if (copy) cairo_surface_destroy(copy);
}

void Graphics::stroke(Pen* pen, const cairo_path_t* path) {
    if (!context || !pen || !pen->brush || !path || !finite(pen->width)) return;
    cairo_save(context);
    // The width is in user units, so the transform in force at the stroke scales it.
    cairo_set_line_width(context, pen->width);
    switch (pen->style) {
        case 1:
            cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
            break;
        case 2:
            cairo_set_line_cap(context, CAIRO_LINE_CAP_SQUARE);
            cairo_set_line_join(context, CAIRO_LINE_JOIN_BEVEL);
            break;
        default:
            cairo_set_line_cap(context, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER);
            break;
    }
    pen->brush->setSource(context);
    cairo_new_path(context);
    cairo_append_path(context, path);
    cairo_stroke(context);
    cairo_restore(context);
}

void Graphics::DrawLine(Pen* pen, float x1, float y1, float x2, float y2) {
    if (!context || !pen) return;
    if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2)) return;
    // Path data built by hand: one move and one line, in user space.
    cairo_path_data_t data[4];
    data[0].header.type = CAIRO_PATH_MOVE_TO;
    // The length counts the header itself, so a header and one point make 2, and the two segments
    // fill all 4 elements.
    data[0].header.length = 2;
    data[1].point.x = double(x1);
    data[1].point.y = double(y1);
    data[2].header.type = CAIRO_PATH_LINE_TO;
    data[2].header.length = 2;
    data[3].point.x = double(x2);
    data[3].point.y = double(y2);
    // The path borrows the array on the stack, so it must not go to cairo_path_destroy.
    cairo_path_t path;
    path.status = CAIRO_STATUS_SUCCESS;
    path.data = data;
    path.num_data = 4;
    stroke(pen, &path);
}

// --------------------------------------------------------------- Loading

namespace {

// Frees the decoder state and then closes the file, so each early return in loadPng cleans up
// whatever had been opened by then.
struct PngReader {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng does not allow an error handler to return, so this jumps to the setjmp of the read helper
// that is running.
void pngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void pngWarning(png_structp, png_const_charp) {}

// Reads the header and sets up the transforms to straight BGRA; false on
// any failure. Kept apart from loadPng so that no object with a destructor
// lives across setjmp.
bool readPngHeader(PngReader& r, uint32_t& w, uint32_t& h) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, r.file);
    png_read_info(r.png, r.info);
    w = png_get_image_width(r.png, r.info);
    h = png_get_image_height(r.png, r.info);
    // Same limit as Bitmap::sizeUsable, and it keeps the later casts to int32_t in range.
    if (w == 0 || h == 0 || w > 32767 || h > 32767) return false;
    const int colorType = png_get_color_type(r.png, r.info);
    const int bitDepth = png_get_bit_depth(r.png, r.info);
    // Device values as stored: no gamma or colour conversion.
    if (bitDepth == 16) png_set_strip_16(r.png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    // Adds an opaque fourth byte to images without alpha; those that already have alpha keep
    // theirs.
    png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    // Must follow the transform requests, so that the row size below describes the converted
    // pixels. A width of 100 must give 400 bytes, or rows would not fit the raster.
    png_read_update_info(r.png, r.info);
    return png_get_rowbytes(r.png, r.info) == size_t(w) * 4u;
}

// Decodes the image into rows; false on any failure.
bool readPngRows(PngReader& r, png_bytep* rows) {
    // Set again here because the jump point from readPngHeader died when that function returned.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    // Reads on to the end of the file, so one cut off after its pixel data also counts as a
    // failure.
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

std::unique_ptr<Bitmap> loadPng(const char* path) {
    if (!path || !*path) return nullptr;
    PngReader r;
    r.file = openFile(path, "rb");
    if (!r.file) return nullptr;
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return nullptr;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!r.png) return nullptr;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return nullptr;
    // The signature has already been read from the file; without this libpng would look for it in
    // the bytes that follow.
    png_set_sig_bytes(r.png, 8);
    uint32_t w = 0, h = 0;
    if (!readPngHeader(r, w, h)) return nullptr;

    // Straight BGRA straight into the bitmap's raster, then premultiplied
    // in place.
    std::unique_ptr<Bitmap> bitmap = Bitmap::create(int32_t(w), int32_t(h));
    if (!bitmap || !bitmap->context) return nullptr;
    uint8_t* out = bitmap->pixels();
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y) rows[y] = out + size_t(y) * size_t(bitmap->stride);
    if (!readPngRows(r, rows.data())) return nullptr;
    const size_t count = size_t(w) * size_t(h);
    // One flat loop is enough because rows have no padding.
    for (size_t i = 0; i < count; ++i) {
        uint8_t* d = out + 4 * i;
        const unsigned a = d[3];
        if (a == 255) continue;
        // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        // Alpha 0 clears the colour.
        d[0] = uint8_t((d[0] * a + 127) / 255);
        d[1] = uint8_t((d[1] * a + 127) / 255);
        d[2] = uint8_t((d[2] * a + 127) / 255);
    }
    bitmap->markDirty();
    return bitmap;
}

namespace {
// The string is built on first use, so it does not depend on the order in which static objects are
// initialized.
std::string& folderOverride() {
    static std::string folder;
    return folder;
}
}  // namespace

void setResourceFolder(const char* folder) { folderOverride() = folder ? folder : ""; }

std::string resourceFolder() {
    if (!folderOverride().empty()) return folderOverride();
    std::string path = moduleFileOf(reinterpret_cast<const void*>(&loadResource));
    if (path.empty()) return std::string();
    // "/A/Contents/MacOS/plug" becomes "/A/Contents/MacOS", then "/A/Contents". A relative path
    // with fewer than two slashes gives an empty result.
    for (int up = 0; up < 2; ++up) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return std::string();
        // A slash at index 0 is kept, so the path becomes the root and not an empty string.
        path.erase(slash == 0 ? 1 : slash);
    }
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/Resources";
}

std::unique_ptr<Bitmap> loadResource(const char* name) {
    if (!name || !*name) return nullptr;
    const std::string folder = resourceFolder();
    // Stops here because an empty folder would turn the name into a path at the file system root.
    if (folder.empty()) return nullptr;
    return loadPng((folder + "/" + name).c_str());
}

}  // namespace Gdiplus

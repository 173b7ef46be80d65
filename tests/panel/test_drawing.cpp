// The drawing layer: rasters, loading, locking, image drawing, lines, state.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "panel/gdiplus.h"
#include "tests/panel/test_drawing_png.h"

using namespace Gdiplus;
using vesktest::TempFolder;
using vesktest::writePng;

namespace {

// Channels sit in memory order, blue first, so at() can fill the struct straight from four
// consecutive bytes. They are widened to int, which makes a failed comparison print numbers
// instead of characters.
struct Px {
    int b, g, r, a;
};

// Reads one raw pixel, so the channels come back premultiplied, exactly as the raster stores them.
// The flush has to come first, because cairo may still hold drawing that has not reached memory.
// Nothing checks the bounds: x and y must lie inside a bitmap that has pixels.
Px at(const Bitmap& bm, int x, int y) {
    bm.flush();
    const uint8_t* p = bm.pixels() + size_t(y) * size_t(bm.stride) + 4u * size_t(x);
    return {p[0], p[1], p[2], p[3]};
}

// Fills a rectangle through SolidBrush rather than by a direct cairo fill, so the brush code is
// exercised too. The current matrix, clip and blend mode apply, which the scaling, rotation and
// copy-mode tests below rely on.
void fillRect(cairo_t* cr, double x, double y, double w, double h, uint32_t word) {
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    // The copy belongs to this function and must be destroyed here. The context's own path is
    // emptied before the fill, so the brush can get the shape from its argument alone and no stray
    // path is left for the caller.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    SolidBrush(word).fill(cr, path);
    cairo_path_destroy(path);
}

// A 4 x 4 opaque image in four 2 x 2 quadrants: red, green / blue, white.
std::unique_ptr<Bitmap> quadrants() {
    auto bm = Bitmap::create(4, 4);
    fillRect(bm->context, 0, 0, 2, 2, colorWord(255, 0, 0, 255));
    fillRect(bm->context, 2, 0, 2, 2, colorWord(0, 255, 0, 255));
    fillRect(bm->context, 0, 2, 2, 2, colorWord(0, 0, 255, 255));
    fillRect(bm->context, 2, 2, 2, 2, colorWord(255, 255, 255, 255));
    return bm;
}

// Everything of the context's state a routine could leave changed.
struct StateProbe {
    cairo_matrix_t matrix;
    cairo_operator_t op;
    cairo_antialias_t aa;
    // Cairo reports clip extents in user units, so the same clip gives other numbers under another
    // matrix. They are comparable between two probes because the matrix is compared as well.
    double clip[4];
    explicit StateProbe(cairo_t* cr) {
        cairo_get_matrix(cr, &matrix);
        op = cairo_get_operator(cr);
        aa = cairo_get_antialias(cr);
        cairo_clip_extents(cr, &clip[0], &clip[1], &clip[2], &clip[3]);
    }
    // Exact comparison works because a cairo restore puts back the saved values themselves. A
    // routine that undid a scale by applying its inverse could differ in the last bit and would be
    // caught here.
    bool operator==(const StateProbe& o) const {
        return matrix.xx == o.matrix.xx && matrix.yy == o.matrix.yy && matrix.xy == o.matrix.xy &&
               matrix.yx == o.matrix.yx && matrix.x0 == o.matrix.x0 && matrix.y0 == o.matrix.y0 &&
               op == o.op && aa == o.aa && clip[0] == o.clip[0] && clip[1] == o.clip[1] &&
               clip[2] == o.clip[2] && clip[3] == o.clip[3];
    }
};

}  // namespace

// ------------------------------------------------------------------ rasters

TEST(Raster, NewBitmapIsTransparentWithPackedRowsAndBgraOrder) {
    // Thirteen pixels of four bytes make 52, so a stride of 52 means rows follow each other
    // without padding. Unequal sides also expose any swap of width and height.
    auto bm = Bitmap::create(13, 7);
    ASSERT_NE(bm->context, nullptr);
    EXPECT_EQ(bm->stride, 52);
    EXPECT_EQ(cairo_image_surface_get_stride(bm->surface()), 52);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) EXPECT_EQ(at(*bm, x, y).a, 0);
    // Opaque red, then a pure blue pixel: memory order blue, green, red, alpha.
    fillRect(bm->context, 0, 0, 1, 1, colorWord(255, 0, 0, 255));
    // The last pixel of the last row. Its byte offset is 6 x 52 + 12 x 4 = 360, and the whole
    // raster has 7 x 52 = 364 bytes.
    fillRect(bm->context, 12, 6, 1, 1, colorWord(0, 0, 255, 255));
    bm->flush();
    const uint8_t* p = bm->pixels();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
    const uint8_t* q = p + 6 * 52 + 12 * 4;  // user point (12, 6): y down, one unit a pixel
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 255);
}

TEST(Raster, DegenerateSizesGiveNoContext) {
    // A refused size still yields a Bitmap object, but one whose context is null. Code that
    // receives a bitmap therefore has to test the context, not just the pointer.
    EXPECT_EQ(Bitmap::create(0, 5)->context, nullptr);
    EXPECT_EQ(Bitmap::create(5, -1)->context, nullptr);
    EXPECT_EQ(Bitmap::wrap(nullptr, 4, 4)->context, nullptr);
}

TEST(Raster, WrappedMemoryIsDrawnInPlaceAndSurvivesTheBitmap) {
    // The caller owns this memory and it must outlive the bitmap. The inner block destroys the
    // bitmap before the bytes are read, so the checks would fail if the destructor freed or
    // cleared them.
    std::vector<uint8_t> mem(6 * 3 * 4, 0);
    {
        auto bm = Bitmap::wrap(mem.data(), 6, 3);
        ASSERT_NE(bm->context, nullptr);
        EXPECT_EQ(bm->stride, 24);
        fillRect(bm->context, 5, 2, 1, 1, colorWord(10, 20, 30, 255));
        bm->flush();
    }
    // Pixel (5, 2) starts at 2 x 24 + 5 x 4 = 68, the last four of the 72 bytes.
    const uint8_t* q = mem.data() + 2 * 24 + 5 * 4;
    EXPECT_EQ(q[0], 30);
    EXPECT_EQ(q[1], 20);
    EXPECT_EQ(q[2], 10);
    EXPECT_EQ(q[3], 255);
}

// ------------------------------------------------------------------ loading

TEST(PngLoading, HalfTransparentWhiteComesBackPremultiplied) {
    TempFolder dir;
    // White at alpha 128 premultiplies to 255 x 128 / 255 = 128 in each colour channel. The file
    // itself holds straight 255s, so the loader has to do the multiplication.
    ASSERT_TRUE(writePng(dir.file("half.png"), 1, 1, {255, 255, 255, 128}));
    auto bm = loadPng(dir.file("half.png").c_str());
    ASSERT_TRUE(bm);
    const Px p = at(*bm, 0, 0);
    EXPECT_NEAR(p.b, 128, 1);
    EXPECT_NEAR(p.g, 128, 1);
    EXPECT_NEAR(p.r, 128, 1);
    EXPECT_EQ(p.a, 128);
}

TEST(PngLoading, PremultipliedChannelsAreTheNearestWholeValueOfColourTimesAlpha) {
    // straight red, green, blue, alpha in the file; blue, green, red, alpha
    // out, each colour channel round(c x a / 255)
    struct Case {
        uint8_t r, g, b, a;
        uint8_t pb, pg, pr;
    } cases[] = {
        {201, 99, 37, 128, 19, 50, 101},  // half transparent: 18.57, 49.69, 100.89
        {255, 128, 3, 200, 2, 100, 200},  // 2.35, 100.39, 200
        {10, 250, 140, 1, 1, 1, 0},       // 0.55, 0.98, 0.04
        {60, 180, 255, 254, 254, 179, 60}, {255, 255, 255, 128, 128, 128, 128},
        {90, 91, 92, 0, 0, 0, 0},          {90, 91, 92, 255, 92, 91, 90},
    };
    TempFolder dir;
    std::vector<uint8_t> rgba;
    // Each case becomes one pixel of a single-row image, so column i of the loaded bitmap belongs
    // to cases[i]. The order here is the file's red, green, blue, whereas the expected values are
    // listed blue first.
    for (const Case& c : cases) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    ASSERT_TRUE(writePng(dir.file("alpha.png"), n, 1, rgba));
    auto bm = loadPng(dir.file("alpha.png").c_str());
    ASSERT_TRUE(bm);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const Px p = at(*bm, i, 0);
        // No tolerance here: truncating instead of rounding would already fail the first case,
        // where 18.57 must become 19. The case with alpha 0 must lose its colour altogether, and
        // the one with alpha 255 must keep it unchanged.
        EXPECT_EQ(p.b, c.pb) << "pixel " << i;
        EXPECT_EQ(p.g, c.pg) << "pixel " << i;
        EXPECT_EQ(p.r, c.pr) << "pixel " << i;
        EXPECT_EQ(p.a, c.a) << "pixel " << i;
    }
}

TEST(PngLoading, TopRowOfTheFileIsRasterRowZeroAndChannelsKeepTheirPlace) {
    TempFolder dir;
    // 2 x 3: top row red, middle green, bottom a colour with distinct channels.
    std::vector<uint8_t> rgba = {255, 0,   0, 255, 255, 0,  0,  255, 0,  255, 0,  255,
                                 0,   255, 0, 255, 10,  20, 30, 255, 10, 20,  30, 255};
    ASSERT_TRUE(writePng(dir.file("rows.png"), 2, 3, rgba));
    auto bm = loadPng(dir.file("rows.png").c_str());
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->width, 2);
    EXPECT_EQ(bm->height, 3);
    EXPECT_EQ(bm->stride, 8);
    // The two samples come from different columns as well as different rows. A vertically flipped
    // image would show red 10 at the top instead of 255.
    const Px top = at(*bm, 1, 0), bottom = at(*bm, 0, 2);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.b, 0);
    EXPECT_EQ(bottom.b, 30);
    EXPECT_EQ(bottom.g, 20);
    EXPECT_EQ(bottom.r, 10);
    EXPECT_EQ(at(*bm, 0, 1).g, 255);
}

TEST(PngLoading, MissingBrokenOrTruncatedFilesGiveNull) {
    TempFolder dir;
    EXPECT_FALSE(loadPng(dir.file("absent.png").c_str()));
    EXPECT_FALSE(loadPng(nullptr));
    EXPECT_FALSE(loadPng(""));
    // On Linux a folder can be opened for reading although reading from it fails, so a successful
    // open is not proof of a usable file.
    EXPECT_FALSE(loadPng(dir.path.c_str()));  // a folder
    // The temporary stream is destroyed at the end of this statement, which closes the file and
    // writes its contents out before loadPng opens it.
    std::ofstream(dir.file("text.png")) << "not a picture";
    EXPECT_FALSE(loadPng(dir.file("text.png").c_str()));
    std::vector<uint8_t> px(64 * 64 * 4, 200);
    ASSERT_TRUE(writePng(dir.file("whole.png"), 64, 64, px));
    std::ifstream in(dir.file("whole.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first half of a valid file. The complete file is loaded right afterwards, which
    // shows that the cut causes the failure and not the way the fixture was written.
    std::ofstream(dir.file("cut.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_FALSE(loadPng(dir.file("cut.png").c_str()));
    EXPECT_TRUE(loadPng(dir.file("whole.png").c_str()));
}

#ifdef _WIN32
// The one Win32 call this test needs (<windows.h> would bring names that
// collide with the drawing layer's).
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* name,
                                                                            unsigned long size);
#endif

TEST(ResourceLoading, FolderIsTwoAboveTheModuleThenResources) {
    // Clears any override folder so that the path is worked out from the running program's
    // location.
    setResourceFolder(nullptr);
#ifdef _WIN32
    char program[4096];
    const unsigned long n = GetModuleFileNameA(nullptr, program, sizeof program);
    ASSERT_GT(n, 0u);
    std::string expected(program, n);
    // Windows reports the path with backslashes, while the expected folder is compared with
    // forward slashes.
    for (char& c : expected)
        if (c == '\\') c = '/';
#else
    char exe[4096];
    // readlink returns a length and writes no terminator. Asking for one byte less than the buffer
    // holds leaves room for the zero stored two lines below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string expected = exe;
#endif
    // The first erase drops the program's file name and the second the folder it is in. For
    // example /b/bin/test becomes /b/bin and then /b, giving /b/Resources.
    expected.erase(expected.find_last_of('/'));
    expected.erase(expected.find_last_of('/'));
    EXPECT_EQ(resourceFolder(), expected + "/Resources");
    EXPECT_FALSE(loadResource("no-such-artwork.png"));
    EXPECT_FALSE(loadResource(""));
    EXPECT_FALSE(loadResource(nullptr));
}

TEST(ResourceLoading, OverrideFolderIsUsedAndCanBeRemoved) {
    TempFolder dir;
    ASSERT_TRUE(writePng(dir.file("dot.png"), 1, 1, {1, 2, 3, 255}));
    setResourceFolder(dir.path.c_str());
    auto bm = loadResource("dot.png");
    ASSERT_TRUE(bm);
    EXPECT_EQ(at(*bm, 0, 0).r, 1);
    // An empty name removes the override just as a null one does. The override outlives this test,
    // so without this call later lookups would go to a folder that the TempFolder destructor has
    // deleted.
    setResourceFolder("");
    EXPECT_NE(resourceFolder(), dir.path);
    EXPECT_FALSE(loadResource("dot.png"));
}

// ------------------------------------------------------------------ LockBits

TEST(LockBits, BoundsAndPointer) {
    auto bm = Bitmap::create(10, 6);
    BitmapData d;
    Rect whole{0, 0, 10, 6};
    EXPECT_EQ(bm->LockBits(&whole, 2, 1, &d), 0);
    EXPECT_EQ(d.scan0, bm->pixels());
    EXPECT_EQ(d.stride, 40);
    // An all-zero rectangle is accepted on a bitmap that has pixels. The bitmap without a context
    // at the end of this test refuses the same rectangle.
    Rect none{0, 0, 0, 0};
    EXPECT_EQ(bm->LockBits(&none, 2, 1, &d), 0);
    // Ends at x = 7 and y = 6, so it touches the bottom edge exactly and is still valid. Its
    // pointer is 2 x 40 + 3 x 4 = 92 bytes into the raster, while the stride stays that of the
    // whole bitmap.
    Rect inner{3, 2, 4, 4};
    EXPECT_EQ(bm->LockBits(&inner, 2, 1, &d), 0);
    EXPECT_EQ(d.scan0, bm->pixels() + 2 * 40 + 3 * 4);

    BitmapData untouched;
    // The first, second and last overrun an edge by one pixel: 1 + 10 = 11 and 9 + 2 = 11 against
    // a width of 10, 1 + 6 = 7 against a height of 6. The other two start at -1.
    const Rect bad[] = {{1, 0, 10, 6}, {0, 1, 10, 6}, {-1, 0, 2, 2}, {0, -1, 2, 2}, {9, 5, 2, 1}};
    for (const Rect& r : bad) {
        EXPECT_EQ(bm->LockBits(&r, 2, 1, &untouched), 1) << r.x << "," << r.y;
        // A refused lock must leave the output alone. One object serves all the rectangles, so a
        // pointer written by an earlier refusal would still be seen.
        EXPECT_EQ(untouched.scan0, nullptr);
    }
    EXPECT_EQ(bm->LockBits(nullptr, 2, 1, &d), 1);
    EXPECT_EQ(bm->LockBits(&whole, 2, 1, nullptr), 1);
    auto empty = Bitmap::create(0, 0);
    EXPECT_EQ(empty->LockBits(&none, 2, 1, &d), 1);
}

TEST(LockBits, FlushesDrawingAndWritesReachLaterDrawing) {
    auto bm = Bitmap::create(4, 4);
    fillRect(bm->context, 0, 0, 4, 4, colorWord(0, 0, 255, 255));
    BitmapData d;
    Rect whole{0, 0, 4, 4};
    // No flush comes between the fill and this lock, so the blue read below shows that LockBits
    // itself brings pending drawing into memory.
    ASSERT_EQ(bm->LockBits(&whole, 2, 1, &d), 0);
    EXPECT_EQ(d.scan0[0], 255);  // blue
    // Write a red pixel by hand, then draw the bitmap into another one.
    d.scan0[0] = 0;
    // Blue is zeroed and red set, while alpha stays 255 from the fill. Nothing is called
    // afterwards to announce the change, yet DrawImage has to pick up these bytes.
    d.scan0[2] = 255;
    auto target = Bitmap::create(4, 4);
    {
        Graphics g(target->context);
        // With equal source and destination sizes and no interpolation, each pixel is copied as it
        // is, so the one edited pixel cannot blend into its blue neighbours.
        g.setInterpolation(kInterpolationNone);
        g.DrawImage(bm.get(), {0, 0, 4, 4}, 0, 0, 4, 4);
    }
    EXPECT_EQ(at(*target, 0, 0).r, 255);
    EXPECT_EQ(at(*target, 1, 0).b, 255);
}

// ----------------------------------------------------------------- DrawImage

TEST(DrawImage, FullSourceIsStretchedToTheDestination) {
    auto src = quadrants();
    auto dst = Bitmap::create(20, 20);
    Graphics g(dst->context);
    g.setInterpolation(kInterpolationHigh);
    g.DrawImage(src.get(), {2, 2, 16, 16}, 0, 0, 4, 4, 2, nullptr);
    // Quadrant centres of the destination: 8 x 8 blocks from (2, 2).
    EXPECT_EQ(at(*dst, 5, 5).r, 255);
    // Each source pixel grows to 4 x 4, which puts the seams between the colours at 10. The
    // samples at 5 and 14 keep clear of them, because smoothing may mix the colours there.
    EXPECT_EQ(at(*dst, 5, 5).g, 0);
    EXPECT_EQ(at(*dst, 14, 5).g, 255);
    EXPECT_EQ(at(*dst, 5, 14).b, 255);
    EXPECT_EQ(at(*dst, 14, 14).r, 255);
    EXPECT_EQ(at(*dst, 14, 14).b, 255);
    // Inside corners fully covered, outside untouched.
    EXPECT_EQ(at(*dst, 2, 2).a, 255);
    EXPECT_EQ(at(*dst, 17, 17).a, 255);
    EXPECT_EQ(at(*dst, 1, 10).a, 0);
    EXPECT_EQ(at(*dst, 18, 10).a, 0);
    EXPECT_EQ(at(*dst, 10, 18).a, 0);
}

TEST(DrawImage, PartialSourceStretchesOnlyThatPart) {
    auto src = quadrants();
    auto dst = Bitmap::create(10, 10);
    Graphics g(dst->context);
    g.setInterpolation(kInterpolationHigh);
    // The green quadrant alone, into 8 x 8: green everywhere, red never bleeds in.
    g.DrawImage(src.get(), {1, 1, 8, 8}, 2, 0, 2, 2);
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 9; ++x) {
            const Px p = at(*dst, x, y);
            // The whole area is checked, including the pixels along the edge where green meets red
            // in the source. A filter that read beyond the source rectangle would leave some red
            // there. ASSERT stops at the first bad pixel instead of reporting all 64.
            ASSERT_EQ(p.g, 255) << x << "," << y;
            ASSERT_EQ(p.r, 0) << x << "," << y;
            ASSERT_EQ(p.a, 255);
        }
    EXPECT_EQ(at(*dst, 0, 0).a, 0);
    EXPECT_EQ(at(*dst, 9, 9).a, 0);
    // The lower half row: blue then white.
    auto dst2 = Bitmap::create(8, 2);
    Graphics g2(dst2->context);
    g2.setInterpolation(kInterpolationNone);
    // Takes source rows 2 and 3 and doubles them in width only. Columns 0 to 3 come out blue and 4
    // to 7 white, so x = 1 and x = 6 fall well inside their halves.
    g2.DrawImage(src.get(), {0, 0, 8, 2}, 0, 2, 4, 2);
    EXPECT_EQ(at(*dst2, 1, 0).b, 255);
    EXPECT_EQ(at(*dst2, 1, 0).r, 0);
    EXPECT_EQ(at(*dst2, 6, 1).r, 255);
}

TEST(DrawImage, ScaledSurfaceCoversDestinationTimesScale) {
    auto src = Bitmap::create(5, 5);
    // The source is opaque throughout, so alpha alone tells where the image landed.
    fillRect(src->context, 0, 0, 5, 5, colorWord(0, 0, 255, 255));
    auto dst = Bitmap::create(30, 30);
    Graphics g(dst->context);
    g.scale(2.0, 3.0);
    g.setInterpolation(kInterpolationHigh);
    g.DrawImage(src.get(), {1, 1, 4, 5}, 0, 0, 5, 5);
    // Device rectangle (2, 3) .. (10, 18).
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 3 && y < 18;
            // Alpha must be exactly 255 or 0. An edge softened by the smoothing filter, or a
            // rectangle off by a fraction of a pixel, would give a value between and fail.
            ASSERT_EQ(at(*dst, x, y).a, inside ? 255 : 0) << x << "," << y;
        }
}

TEST(DrawImage, DegenerateArgumentsDrawNothing) {
    auto src = quadrants();
    auto dst = Bitmap::create(8, 8);
    // A valid pointer to a bitmap without a context, which is a different case from the null image
    // passed below.
    auto noContext = Bitmap::create(0, 0);
    Graphics g(dst->context);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.DrawImage(src.get(), {0, 0, 8, 8}, 0, 0, 0, 4);
    g.DrawImage(src.get(), {0, 0, 8, 8}, 0, 0, 4, 0);
    g.DrawImage(src.get(), {0, 0, 8, 8}, 0, 0, -1, 4);
    g.DrawImage(src.get(), {0, 0, 0, 8}, 0, 0, 4, 4);
    g.DrawImage(src.get(), {nan, 0, 8, 8}, 0, 0, 4, 4);
    g.DrawImage(src.get(), {0, 0, 8, 8}, 10, 10, 4, 4);  // entirely outside the image
    g.DrawImage(nullptr, {0, 0, 8, 8}, 0, 0, 4, 4);
    g.DrawImage(noContext.get(), {0, 0, 8, 8}, 0, 0, 4, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(at(*dst, x, y).a, 0);
    // A cairo context that has met an error ignores later drawing. Blank pixels alone could
    // therefore mean a broken context, so the status is checked as well.
    EXPECT_EQ(cairo_status(dst->context), CAIRO_STATUS_SUCCESS);
}

TEST(DrawImage, ImageOntoItselfUsesASnapshot) {
    auto bm = quadrants();
    Graphics g(bm->context);
    g.setInterpolation(kInterpolationNone);
    // Source and destination lie side by side without overlapping, so the right result does not
    // depend on the order in which pixels are copied. Pixel (3, 1) was green before.
    g.DrawImage(bm.get(), {2, 0, 2, 2}, 0, 0, 2, 2);  // red quadrant over the green one
    EXPECT_EQ(at(*bm, 3, 1).r, 255);
    EXPECT_EQ(at(*bm, 3, 1).g, 0);
}

// ------------------------------------------------------- lines and brushes

TEST(Lines, DrawLinePaintsTheColourWordWithButtEnds) {
    auto dst = Bitmap::create(16, 10);
    Graphics g(dst->context);
    // From the highest byte down the word reads blue 34, green 46, red 52, alpha 220. A width of
    // 1.5 around y = 5.75 spans 5.0 to 6.5.
    Pen pen(0x222e34dcu, 1.5f, 0);
    // Centred on y = 5.75: row 5 fully covered, row 6 half.
    g.DrawLine(&pen, 2.0f, 5.75f, 12.0f, 5.75f);
    for (int x = 2; x < 12; ++x) {
        const Px p = at(*dst, x, 5);
        EXPECT_EQ(p.a, 220) << x;
        // Stored colours are premultiplied, so red is 52 x 220 / 255, about 44.9. Row 6 is half
        // covered and gets half the alpha, 110.
        EXPECT_NEAR(p.r, 52 * 220 / 255.0, 1.0) << x;
        EXPECT_NEAR(p.g, 46 * 220 / 255.0, 1.0) << x;
        EXPECT_NEAR(p.b, 34 * 220 / 255.0, 1.0) << x;
        EXPECT_NEAR(at(*dst, x, 6).a, 110, 2) << x;
        EXPECT_EQ(at(*dst, x, 4).a, 0);
        EXPECT_EQ(at(*dst, x, 7).a, 0);
    }
    EXPECT_EQ(at(*dst, 1, 5).a, 0);   // butt: nothing before the start
    EXPECT_EQ(at(*dst, 12, 5).a, 0);  // ... or after the end
}

TEST(Lines, RoundAndSquareStylesExtendTheEnds) {
    for (uint8_t style : {uint8_t(1), uint8_t(2)}) {
        auto dst = Bitmap::create(20, 10);
        Graphics g(dst->context);
        Pen pen(colorWord(255, 255, 255, 255), 4.0f, style);
        // Half the pen's width, 2, is added at each end, so the line reaches from x = 3 to x = 17.
        // Pixels 3 and 16 are the outermost ones; flat ends would leave both empty. A round end
        // covers its outermost pixel in part, hence more than 200 and not 255.
        g.DrawLine(&pen, 5.0f, 5.0f, 15.0f, 5.0f);
        EXPECT_GT(at(*dst, 3, 5).a, 200) << int(style);
        EXPECT_GT(at(*dst, 16, 5).a, 200) << int(style);
    }
}

TEST(Lines, StrokeUsesThePensBrush) {
    auto dst = Bitmap::create(10, 10);
    Graphics g(dst->context);
    SolidBrush green(colorWord(0, 255, 0, 255));
    Pen pen(colorWord(255, 0, 0, 255), 2.0f, 0);
    // The pen holds a plain pointer to a brush it does not own, so the brush has to live as long
    // as the pen uses it. The pen's own red must not show through.
    pen.brush = &green;
    cairo_new_path(dst->context);
    cairo_move_to(dst->context, 0, 5);
    cairo_line_to(dst->context, 10, 5);
    cairo_path_t* path = cairo_copy_path(dst->context);
    cairo_new_path(dst->context);
    // Two units wide around y = 5, the stroke covers rows 4 and 5 completely, which makes (5, 4) a
    // fully painted pixel.
    g.stroke(&pen, path);
    cairo_path_destroy(path);
    EXPECT_EQ(at(*dst, 5, 4).g, 255);
    EXPECT_EQ(at(*dst, 5, 4).r, 0);
    // A copied pen paints with its own colour, not the original's storage.
    Pen a(colorWord(0, 0, 255, 255), 1.0f);
    Pen b(a);
    // A member-by-member copy would leave b.brush pointing into a, and it would dangle once a was
    // gone. The copy must point at its own brush.
    EXPECT_EQ(b.brush, &b.solid);
}

// Taken as ARGB, the same word would mean alpha 34, red 46, green 52 and blue 255, so a mix-up of
// the two layouts fails on each channel.
TEST(Lines, ColourWordLayoutIsNotArgb) {
    auto dst = Bitmap::create(2, 2);
    fillRect(dst->context, 0, 0, 2, 2, 0x222e34ffu);  // red 52, green 46, blue 34, opaque
    const Px p = at(*dst, 1, 1);
    EXPECT_EQ(p.r, 52);
    EXPECT_EQ(p.g, 46);
    EXPECT_EQ(p.b, 34);
    EXPECT_EQ(p.a, 255);
}

// ----------------------------------------------------- state and blending

TEST(NestedState, DepthAndContextStateAreBackAfterEveryRoutine) {
    auto src = quadrants();
    auto dst = Bitmap::create(16, 16);
    Graphics g(dst->context);
    g.scale(1.5, 1.5);
    // Taken after the scale, so the state to be kept is not the default one. A routine that reset
    // the matrix to identity instead of restoring it would fail.
    const StateProbe before(dst->context);
    const int32_t depth = g.depth;
    Pen pen(colorWord(1, 2, 3, 255), 2.0f, 1);
    // This call uses the full source and the next one a part of it; both must clean up after
    // themselves.
    g.DrawImage(src.get(), {0, 0, 8, 8}, 0, 0, 4, 4);
    g.DrawImage(src.get(), {0, 0, 8, 8}, 1, 1, 2, 2);
    g.DrawLine(&pen, 0, 0, 10, 10);
    fillRect(dst->context, 0, 0, 3, 3, colorWord(1, 2, 3, 255));
    EXPECT_EQ(g.depth, depth);
    EXPECT_TRUE(StateProbe(dst->context) == before);
    EXPECT_EQ(cairo_status(dst->context), CAIRO_STATUS_SUCCESS);
}

TEST(NestedState, ProtocolUnwindsToTheRememberedDepthAndDestructorToTheStart) {
    auto dst = Bitmap::create(16, 16);
    // Probed before Graphics exists, so the last check covers what its constructor and destructor
    // do to the context as well.
    const StateProbe start(dst->context);
    {
        Graphics g(dst->context);
        EXPECT_EQ(g.depth, 0);
        // The calling pattern for nested drawing: note the depth, save and change as needed, then
        // pass the noted depth to restoreTo, which undoes however many saves were made since.
        const int32_t remembered = g.depth;
        g.save();
        g.setInterpolation(kInterpolationHigh);
        g.clipRect(2, 2, 4, 4);
        g.translate(3, 3);
        g.rotate(0.5);
        g.setBlendMode(kBlendCopy);
        g.setAntialias(false);
        g.save();
        g.scale(2, 2);
        EXPECT_EQ(g.depth, 2);
        g.restoreTo(remembered);
        EXPECT_EQ(g.depth, 0);
        // The probe does not include interpolation, so it is checked separately.
        EXPECT_EQ(g.interpolation(), kInterpolationDefault);
        EXPECT_TRUE(StateProbe(dst->context) == start);
        g.restoreTo(-5);  // never below zero
        EXPECT_EQ(g.depth, 0);
        // Left over on purpose: the destructor unwinds it.
        g.save();
        g.save();
        g.translate(7, 7);
        g.setBlendMode(kBlendCopy);
    }
    EXPECT_TRUE(StateProbe(dst->context) == start);
    EXPECT_EQ(cairo_status(dst->context), CAIRO_STATUS_SUCCESS);
}

TEST(NestedState, DegenerateTransformsAreIgnored) {
    auto dst = Bitmap::create(4, 4);
    Graphics g(dst->context);
    const StateProbe before(dst->context);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In plain cairo a zero scale makes the matrix singular and puts the context into an error
    // state that later restores do not clear. The wrapper has to drop such values before they
    // reach cairo, which the status check confirms.
    g.scale(0, 1);
    g.scale(nan, 1);
    g.rotate(nan);
    g.translate(INFINITY, 0);
    g.clipRect(nan, 0, 1, 1);
    EXPECT_TRUE(StateProbe(dst->context) == before);
    EXPECT_EQ(cairo_status(dst->context), CAIRO_STATUS_SUCCESS);
}

TEST(Blending, ClipRotationAndCopyMode) {
    auto dst = Bitmap::create(10, 10);
    fillRect(dst->context, 0, 0, 10, 10, colorWord(0, 0, 255, 255));
    Graphics g(dst->context);
    g.save();
    g.clipRect(0, 0, 5, 10);
    g.setBlendMode(kBlendCopy);
    fillRect(dst->context, 0, 0, 10, 10, colorWord(255, 255, 255, 128));
    // Drops the clip and the copy mode together, as both were set after the save.
    g.restoreTo(0);
    // Copy: half-transparent white replaced the blue inside the clip only.
    EXPECT_EQ(at(*dst, 2, 5).a, 128);
    // Ordinary blending would have let the blue show through and left alpha at 255. A value of 128
    // in both blue and alpha means the old pixel was replaced.
    EXPECT_EQ(at(*dst, 2, 5).b, 128);
    EXPECT_EQ(at(*dst, 7, 5).a, 255);
    EXPECT_EQ(at(*dst, 7, 5).b, 255);
    // Rotation by 90 degrees about the origin turns +x into +y.
    auto rot = Bitmap::create(10, 10);
    Graphics r(rot->context);
    r.save();
    // The point (x, y) goes to (-y, x), so x 2..6 and y -3..-1 become x 1..3 and y 2..6. Pixel (2,
    // 4) lies inside that area, and its mirror image (4, 2) outside.
    r.rotate(M_PI / 2);
    fillRect(rot->context, 2, -3, 4, 2, colorWord(255, 0, 0, 255));  // lands on x 1..3, y 2..6
    r.restoreTo(0);
    EXPECT_EQ(at(*rot, 2, 4).a, 255);
    EXPECT_EQ(at(*rot, 4, 2).a, 0);
}

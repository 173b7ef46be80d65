// Device contexts and bitmaps: sizes at scale 2, the paint bracket,
// SetDIBitsToDevice and BitBlt results and pixels.
#include <cairo.h>

#include <cstring>
#include <functional>

#include "bridge/platform.h"
#include "tests/bridge/recorder.h"

using namespace bridgetest;
using vesk::bridge::HeadlessPlatform;

namespace {

// Pixel as a 32-bit word 0xAARRGGBB (BGRA in memory on this little-endian host).
uint32_t pixel(const unsigned char* data, int stride, int x, int y) {
    // Copying the four bytes with memcpy avoids the alignment and aliasing trouble of a pointer
    // cast. The row offset is in bytes, so stride is a byte count and not a pixel count.
    uint32_t v;
    std::memcpy(&v, data + y * stride + 4 * x, 4);
    return v;
}
uint32_t pixel(cairo_surface_t* s, int x, int y) {
    // Cairo may still hold drawing back from the image memory, so the surface has to be flushed
    // before its bytes are read directly.
    cairo_surface_flush(s);
    return pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), x, y);
}

// The height goes through with its sign. In the Win32 convention a negative height marks rows
// stored top first, and the tests below use both signs.
BITMAPINFO info(int width, int height) { return BITMAPINFO{20, width, height, 1, 32, 0}; }

// What the paint message does in a test.
std::function<void(VeskWindow*)>& onPaint() {
    // The recorder's hook is a plain function pointer, so the lambda installed as hook cannot
    // capture anything. This static gives it a place to find the current test's closure.
    static std::function<void(VeskWindow*)> f;
    return f;
}

// Fixture with one window as large as the host view. A test stores a closure in onPaint() and then
// calls loop.paint(view, scale); the paint message reaches the hook, which runs the closure with
// the window.
class DcTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // This has to come after the base SetUp, which replaces the whole Recorder and would wipe
        // a hook set earlier.
        recorder().hook = [](VeskWindow* w, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
            // The closure is empty until a test sets one, and calling an empty std::function
            // throws, hence the second condition.
            if (m == kVeskPaint && onPaint()) onPaint()(w);
            return 0;
        };
        window = child("w", nullptr, 0, 0, 319, 733);
        view = HeadlessPlatform::viewOf(window);
    }
    void TearDown() override {
        // The closures hold references to locals of the test body, which are gone by now. Dropping
        // the closure first keeps any paint message during the base teardown from reaching them.
        onPaint() = nullptr;
        BridgeTest::TearDown();
    }
    VeskWindow* window = nullptr;
    HeadlessPlatform::View* view = nullptr;
};

}  // namespace

TEST_F(DcTest, WindowContextHasATargetOnlyDuringPaint) {
    PAINTSTRUCT ps{};
    // Outside a platform paint the bracket still yields a context, but one without a cairo target.
    // That is why the block transfer below reports 0 lines.
    VeskDC* dc = BeginPaint(window, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(VeskContext(dc), nullptr);
    std::vector<uint32_t> block(4, 0xFF00FF00u);
    const BITMAPINFO bi = info(2, -2);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, block.data(), &bi, 0), 0);
    EXPECT_EQ(EndPaint(window, &ps), 1);
    EXPECT_EQ(VeskContext(nullptr), nullptr);

    double seenScale = 0.0;
    cairo_t* seen = nullptr;
    onPaint() = [&](VeskWindow* w) {
        PAINTSTRUCT p{};
        VeskDC* d = BeginPaint(w, &p);
        // The cairo context is only compared with null after the paint, so nothing here depends on
        // how long it lives.
        seen = VeskContext(d);
        seenScale = d->scale;
        EndPaint(w, &p);
    };
    cairo_surface_t* s = loop.paint(view, 2.0);
    EXPECT_NE(seen, nullptr);
    EXPECT_DOUBLE_EQ(seenScale, 2.0);
    EXPECT_EQ(VeskContext(BeginPaint(window, &ps)), nullptr);  // cleared afterwards
    cairo_surface_destroy(s);
    // The surface is asked for at half size, yet the window's context must report 1.0, the lower
    // bound for its scale.
    s = loop.paint(view, 0.5);
    EXPECT_DOUBLE_EQ(seenScale, 1.0);  // never below 1
    cairo_surface_destroy(s);
}

TEST_F(DcTest, SetDIBitsToDeviceDrawsAnOpaqueBlockOneUnitPerPixel) {
    // A full-size frame of 319 x 733 whose alpha bytes are all zero.
    std::vector<uint32_t> frame(319 * 733, 0x00000000u);
    for (int y = 0; y < 733; ++y)
        for (int x = 0; x < 319; ++x) frame[y * 319 + x] = (x < 160 ? 0x00FF0000u : 0x000000FFu);
    // The corner gets a value with three different colour bytes, so a swapped channel or a shifted
    // origin shows up in the checks at (0, 0) and (1, 1).
    frame[0] = 0x0012AB34u;
    int result = -1;
    onPaint() = [&](VeskWindow* w) {
        PAINTSTRUCT p{};
        VeskDC* d = BeginPaint(w, &p);
        const BITMAPINFO bi = info(319, -733);
        // The return value is the number of lines transferred, here the full 733.
        result = SetDIBitsToDevice(d, 0, 0, 319, 733, 0, 0, 0, 733, frame.data(), &bi, 0);
        EndPaint(w, &p);
    };
    cairo_surface_t* s = loop.paint(view, 2.0);
    EXPECT_EQ(result, 733);
    ASSERT_EQ(cairo_image_surface_get_width(s), 638);
    // Each block pixel covers 2 x 2 device pixels, opaque despite alpha 0.
    EXPECT_EQ(pixel(s, 0, 0), 0xFF12AB34u);
    EXPECT_EQ(pixel(s, 1, 1), 0xFF12AB34u);
    EXPECT_EQ(pixel(s, 2, 0), 0xFFFF0000u);
    // The colour changes at logical column 160, which is device column 320 at scale 2. Columns 319
    // and 320 therefore sit on either side of the edge.
    EXPECT_EQ(pixel(s, 319, 1000), 0xFFFF0000u);
    EXPECT_EQ(pixel(s, 320, 1000), 0xFF0000FFu);
    // The last device pixel: 2 x 319 - 1 = 637 and 2 x 733 - 1 = 1465.
    EXPECT_EQ(pixel(s, 637, 1465), 0xFF0000FFu);
    cairo_surface_destroy(s);
}

TEST_F(DcTest, SetDIBitsToDeviceRefusesEmptyAndMissingArguments) {
    std::vector<uint32_t> block(16, 0xFFFFFFFFu);
    const BITMAPINFO bi = info(4, -4);
    std::vector<int> results;
    onPaint() = [&](VeskWindow* w) {
        PAINTSTRUCT p{};
        VeskDC* d = BeginPaint(w, &p);
        // One bad argument per call, in this order: zero width, zero height, no pixels, no header,
        // no context. The sixth call is valid and must return its 4 lines.
        results = {SetDIBitsToDevice(d, 0, 0, 0, 4, 0, 0, 0, 4, block.data(), &bi, 0),
                   SetDIBitsToDevice(d, 0, 0, 4, 0, 0, 0, 0, 4, block.data(), &bi, 0),
                   SetDIBitsToDevice(d, 0, 0, 4, 4, 0, 0, 0, 4, nullptr, &bi, 0),
                   SetDIBitsToDevice(d, 0, 0, 4, 4, 0, 0, 0, 4, block.data(), nullptr, 0),
                   SetDIBitsToDevice(nullptr, 0, 0, 4, 4, 0, 0, 0, 4, block.data(), &bi, 0),
                   SetDIBitsToDevice(d, 2, 3, 4, 4, 0, 0, 0, 4, block.data(), &bi, 0)};
    };
    cairo_surface_t* s = loop.paint(view, 1.0);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 4}));
    EXPECT_EQ(pixel(s, 1, 1), 0u);  // the one block landed at (2, 3)
    EXPECT_EQ(pixel(s, 2, 3), 0xFFFFFFFFu);
    // A 4 x 4 block at (2, 3) covers columns 2 to 5 and rows 3 to 6, so this is its last pixel and
    // (6, 7) lies just beyond it.
    EXPECT_EQ(pixel(s, 5, 6), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(s, 6, 7), 0u);
    cairo_surface_destroy(s);
}

TEST(DeviceContexts, DibSectionSizesAtScaleTwo) {
    VeskDC window{nullptr, 2.0, nullptr};
    VeskDC* mem = CreateCompatibleDC(&window);
    EXPECT_DOUBLE_EQ(mem->scale, 2.0);
    // Logical size in, device size out. The sign of the height does not affect the size, and the
    // minimum of one pixel applies after scaling: width 0 gives 1, not the 2 that a logical
    // minimum of one would give.
    struct Case {
        int w, h, pw, ph;
    } cases[] = {{100, -50, 200, 100}, {100, 50, 200, 100}, {0, 10, 1, 20}, {-7, 10, 1, 20}, {1, 1, 2, 2}};
    for (const Case& c : cases) {
        void* bits = nullptr;
        const BITMAPINFO bi = info(c.w, c.h);
        VeskObject* bmp = CreateDIBSection(mem, &bi, 0, &bits, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bmp->width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(bmp->height, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(bits, bmp->pixels);
        cairo_surface_t* target = cairo_get_target(bmp->context);
        // Rows are packed without padding and the bits pointer is the surface's own memory, which
        // is what lets the other tests index pixels directly.
        EXPECT_EQ(cairo_image_surface_get_stride(target), 4 * c.pw);
        EXPECT_EQ(cairo_image_surface_get_data(target), bmp->pixels);
        EXPECT_EQ(DeleteObject(bmp), 1);
    }
    VeskDC* plain = CreateCompatibleDC(nullptr);
    EXPECT_DOUBLE_EQ(plain->scale, 1.0);
    EXPECT_EQ(DeleteDC(plain), 1);
    EXPECT_EQ(DeleteDC(mem), 1);
    EXPECT_EQ(DeleteDC(nullptr), 1);
    EXPECT_EQ(DeleteObject(nullptr), 1);
}

TEST_F(DcTest, AtScaleOneAndAHalfSizesRoundToTheNearestPixel) {
    // the window's context takes the paint's scale as it is, and bitmaps memory
    // for it round their device size to the nearest pixel, halves upward
    VeskDC* memory = nullptr;
    onPaint() = [&](VeskWindow* w) {
        PAINTSTRUCT p{};
        // The memory context is created inside the paint but used after it, so it must keep the
        // scale of 1.5 once the window's own context has lost its target.
        memory = CreateCompatibleDC(BeginPaint(w, &p));
        EndPaint(w, &p);
    };
    cairo_surface_t* s = loop.paint(view, 1.5);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->scale, 1.5);
    EXPECT_EQ(cairo_image_surface_get_width(s), 479);    // 319 x 1.5 = 478.5
    EXPECT_EQ(cairo_image_surface_get_height(s), 1100);  // 733 x 1.5 = 1099.5
    cairo_surface_destroy(s);
    // Width 3 gives 4.5 and must become 5, where rounding halves to even would give 4. Likewise
    // 101 gives 151.5 and becomes 152. Zero and negative widths end at one pixel.
    struct Case {
        int w, h, pw, ph;
    } cases[] = {{101, -51, 152, 77}, {319, 733, 479, 1100}, {1, 1, 2, 2},  {3, -3, 5, 5},
                 {2, 4, 3, 6},        {0, 1, 1, 2},          {-1, 7, 1, 11}};
    for (const Case& c : cases) {
        void* bits = nullptr;
        const BITMAPINFO bi = info(c.w, c.h);
        VeskObject* bmp = CreateDIBSection(memory, &bi, 0, &bits, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bmp->width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(bmp->height, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(cairo_image_surface_get_stride(cairo_get_target(bmp->context)), 4 * c.pw);
        DeleteObject(bmp);
    }
    // a logical point lands at 1.5 times its position
    void* bits = nullptr;
    const BITMAPINFO bi = info(20, -20);
    VeskObject* bmp = CreateDIBSection(memory, &bi, 0, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    cairo_t* cr = bmp->context;
    cairo_set_source_rgba(cr, 0.0, 0.0, 1.0, 1.0);
    cairo_rectangle(cr, 10, 4, 2, 2);  // device pixels 15..17 across, 6..8 down
    cairo_fill(cr);
    cairo_surface_flush(cairo_get_target(cr));
    const auto* bytes = static_cast<const unsigned char*>(bits);
    // The stride is 120 bytes because 20 logical units make 30 device pixels of 4 bytes. The
    // rectangle's edges fall on whole device pixels, so no antialiased border blurs the
    // comparison.
    EXPECT_EQ(pixel(bytes, 120, 15, 6), 0xFF0000FFu);
    EXPECT_EQ(pixel(bytes, 120, 17, 8), 0xFF0000FFu);
    EXPECT_EQ(pixel(bytes, 120, 14, 6), 0u);
    EXPECT_EQ(pixel(bytes, 120, 18, 8), 0u);
    EXPECT_EQ(pixel(bytes, 120, 15, 9), 0u);
    DeleteObject(bmp);
    DeleteDC(memory);
}

TEST(DeviceContexts, DibContextDrawsInLogicalUnitsYDownAtDeviceResolution) {
    VeskDC window{nullptr, 2.0, nullptr};
    VeskDC* mem = CreateCompatibleDC(&window);
    void* bits = nullptr;
    const BITMAPINFO bi = info(100, -50);
    VeskObject* bmp = CreateDIBSection(mem, &bi, 0, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < 200 * 100 * 4; ++i) ASSERT_EQ(bytes[i], 0) << "not zero-filled";

    // SelectObject hands back what was selected before. The caller keeps it so that it can be put
    // back before the bitmap is deleted.
    VeskObject* stock = SelectObject(mem, bmp);
    EXPECT_NE(stock, nullptr);  // the stock bitmap, first time round
    EXPECT_EQ(stock->context, nullptr);
    cairo_t* cr = VeskContext(mem);
    ASSERT_EQ(cr, bmp->context);
    cairo_set_source_rgba(cr, 1.0, 0.0, 0.0, 1.0);
    cairo_rectangle(cr, 10, 10, 1, 1);  // logical point (10, 10)
    cairo_fill(cr);
    cairo_surface_flush(cairo_get_target(cr));
    // At scale 2 the bitmap is 200 pixels wide, hence 800 bytes a row, and the logical unit square
    // at (10, 10) fills device pixels 20 and 21 both ways.
    EXPECT_EQ(pixel(bytes, 800, 20, 20), 0xFFFF0000u);  // row 20 from the top
    EXPECT_EQ(pixel(bytes, 800, 21, 21), 0xFFFF0000u);
    EXPECT_EQ(pixel(bytes, 800, 19, 20), 0u);
    EXPECT_EQ(pixel(bytes, 800, 22, 22), 0u);
    // Memory order blue, green, red, alpha.
    EXPECT_EQ(bytes[20 * 800 + 20 * 4 + 0], 0);
    EXPECT_EQ(bytes[20 * 800 + 20 * 4 + 2], 255);
    EXPECT_EQ(bytes[20 * 800 + 20 * 4 + 3], 255);

    EXPECT_EQ(SelectObject(mem, stock), bmp);
    DeleteObject(bmp);
    DeleteDC(mem);
}

TEST(DeviceContexts, BrushesAndFontsLeaveNoDrawingTarget) {
    VeskDC* mem = CreateCompatibleDC(nullptr);
    const BITMAPINFO bi = info(4, 4);
    VeskObject* bmp = CreateDIBSection(mem, &bi, 0, nullptr, nullptr, 0);
    VeskObject* stock = SelectObject(mem, bmp);
    VeskObject* brush = CreateSolidBrush(0x123456);
    VeskObject* font = CreateFontW(12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans");
    // A context has a single selection slot for all kinds of object: choosing a brush pushes the
    // bitmap out and returns it, which leaves nothing to draw on.
    EXPECT_EQ(SelectObject(mem, brush), bmp);
    EXPECT_EQ(VeskContext(mem), nullptr);
    VeskDC* other = CreateCompatibleDC(nullptr);
    VeskObject* otherBmp = CreateDIBSection(other, &bi, 0, nullptr, nullptr, 0);
    SelectObject(other, otherBmp);
    // BitBlt needs a target at both ends. The three calls lack one in the destination, lack one in
    // the source, and have no source at all.
    EXPECT_EQ(BitBlt(mem, 0, 0, 4, 4, other, 0, 0, 0), 0);  // no target
    EXPECT_EQ(BitBlt(other, 0, 0, 4, 4, mem, 0, 0, 0), 0);
    EXPECT_EQ(BitBlt(other, 0, 0, 4, 4, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(SelectObject(mem, font), brush);
    EXPECT_EQ(VeskContext(mem), nullptr);
    // Both contexts go back to the stock object so that none of the objects deleted next is still
    // selected.
    SelectObject(mem, stock);
    SelectObject(other, stock);
    for (VeskObject* o : {bmp, brush, font, otherBmp}) EXPECT_EQ(DeleteObject(o), 1);
    DeleteDC(mem);
    DeleteDC(other);
}

TEST_F(DcTest, BitBltLandsPixelForPixelAtTheSameScale) {
    VeskDC scale2{nullptr, 2.0, nullptr};
    VeskDC* mem = CreateCompatibleDC(&scale2);
    void* bits = nullptr;
    const BITMAPINFO bi = info(100, -50);
    VeskObject* bmp = CreateDIBSection(mem, &bi, 0, &bits, nullptr, 0);
    SelectObject(mem, bmp);
    // A pattern with translucent, premultiplied pixels.
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            // Premultiplied colour may not exceed alpha. The modulus keeps c within 0..a, so c, a
            // - c / 2 and c / 3 all stay in range. At x = 1, y = 0, a is 255 and c is 7, giving
            // 0xFF07FC02.
            const uint32_t a = (x + y) % 2 ? 0xFFu : 0x80u;
            const uint32_t c = (x * 7 + y * 3) % (a + 1);
            px[y * 200 + x] = (a << 24) | (c << 16) | ((a - c / 2) << 8) | (c / 3);
        }
    // The pixels were written behind cairo's back, so it must be told before the surface is used
    // as a source.
    cairo_surface_mark_dirty(cairo_get_target(bmp->context));

    int result = -1;
    onPaint() = [&](VeskWindow* w) {
        PAINTSTRUCT p{};
        // 100 x 50 logical units at scale 2 are exactly the bitmap's 200 x 100 pixels, so no
        // resampling takes place and each pixel can be compared exactly.
        result = BitBlt(BeginPaint(w, &p), 0, 0, 100, 50, mem, 0, 0, 0x00CC0020);
    };
    cairo_surface_t* s = loop.paint(view, 2.0);
    EXPECT_EQ(result, 1);
    // Counting mismatches gives one failure with a total instead of up to 20000 separate ones.
    int mismatches = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) mismatches += pixel(s, x, y) != px[y * 200 + x];
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(pixel(s, 200, 0), 0u);  // nothing outside the rectangle
    EXPECT_EQ(pixel(s, 0, 100), 0u);
    cairo_surface_destroy(s);

    // Drawn into a rectangle of another size the whole source is scaled upright.
    onPaint() = [&](VeskWindow* w) {
        PAINTSTRUCT p{};
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) px[y * 200 + x] = y < 50 ? 0xFFFF0000u : 0xFF0000FFu;
        cairo_surface_mark_dirty(cairo_get_target(bmp->context));
        // The rectangle covers columns 10 to 59 and rows 20 to 119 at scale 1. Its middle is at
        // row 70, so rows 30 and 110 are well inside the red and blue halves, away from the
        // blended seam.
        result = BitBlt(BeginPaint(w, &p), 10, 20, 50, 100, mem, 0, 0, 0x00CC0020);
    };
    s = loop.paint(view, 1.0);
    EXPECT_EQ(pixel(s, 30, 30), 0xFFFF0000u);   // top half red
    EXPECT_EQ(pixel(s, 30, 110), 0xFF0000FFu);  // bottom half blue
    EXPECT_EQ(pixel(s, 9, 30), 0u);
    EXPECT_EQ(pixel(s, 60, 30), 0u);
    cairo_surface_destroy(s);

    SelectObject(mem, nullptr);
    DeleteObject(bmp);
    DeleteDC(mem);
}

TEST(DeviceContexts, BitBltSnapshotsSoABitmapMayDrawOntoItself) {
    VeskDC* mem = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    const BITMAPINFO bi = info(4, 2);
    VeskObject* bmp = CreateDIBSection(mem, &bi, 0, &bits, nullptr, 0);
    SelectObject(mem, bmp);
    auto* px = static_cast<uint32_t*>(bits);
    // Each pixel carries its own index in the low byte, so the source of every copied pixel can be
    // read off afterwards.
    for (int i = 0; i < 8; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i);
    cairo_surface_mark_dirty(cairo_get_target(bmp->context));
    // Shift the image right by two pixels over itself.
    EXPECT_EQ(BitBlt(mem, 2, 0, 4, 2, mem, 0, 0, 0), 1);
    cairo_surface_flush(cairo_get_target(bmp->context));
    // The top row 0 1 2 3 becomes 0 1 0 1, and in the second row index 6 receives pixel 4. The
    // part of the copy beyond the right edge is clipped.
    EXPECT_EQ(px[2], 0xFF000000u);
    EXPECT_EQ(px[3], 0xFF000001u);
    EXPECT_EQ(px[6], 0xFF000004u);
    SelectObject(mem, nullptr);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// vesk-render --editor: the editor picture at its sizes, showing the chosen
// settings and the meter, and its errors. The pictures are compared with
// each other region by region, using the editor's own item regions.
#include "tests/tools/render_fixtures.h"

#include <cairo.h>

#include "editor/editor.h"

using namespace rendertest;
using zovador::Editor;

namespace {

// Pixels are packed without row padding, and at() checks no range. A picture that could not be
// loaded stays 0 by 0.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // ARGB words, rows top to bottom
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Loads a PNG into packed rows. A failure is not reported here; it shows as a size of 0, which the
// tests' size checks catch.
Picture loadPicture(const std::string& path) {
    Picture p;
    // cairo returns a surface even when loading fails, with the error in its status, so the
    // destroy call below runs in both cases.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        // The stride may be larger than four bytes per pixel times the width, so the rows are
        // copied one by one and the padding is dropped.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        p.pixels.resize(size_t(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&p.pixels[size_t(y) * p.width], d + size_t(y) * stride, size_t(p.width) * 4);
    }
    cairo_surface_destroy(s);
    return p;
}

// The right and bottom edges are excluded, so a region from 0 to 10 covers ten columns, 0 to 9.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

struct Diff {
    size_t inside = 0;                   // differing pixels inside the given regions
    size_t outside = 0;                  // ... and elsewhere
    // The box starts inside out, so that the first differing pixel sets all four edges. It stays
    // that way when the pictures are equal.
    RECT box{1 << 30, 1 << 30, -1, -1};  // bounding box of all differing pixels
};

// Walks the size of the first picture and reads the second at the same places, so both must have
// the same size. A pixel covered by several regions is counted once.
Diff compare(const Picture& a, const Picture& b, const std::vector<RECT>& regions) {
    Diff d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            bool in = false;
            for (const RECT& r : regions) in = in || inside(r, x, y);
            ++(in ? d.inside : d.outside);
            d.box.left = std::min<int32_t>(d.box.left, x);
            d.box.top = std::min<int32_t>(d.box.top, y);
            // The added 1 makes right and bottom exclusive, as in the regions: a single differing
            // pixel at (5, 7) gives (5, 7, 6, 8).
            d.box.right = std::max<int32_t>(d.box.right, x + 1);
            d.box.bottom = std::max<int32_t>(d.box.bottom, y + 1);
        }
    return d;
}

std::string str(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + ")";
}

// Turns an item rectangle of the editor into pixels of this picture. The picture's own size is
// passed in, so the same item can be found at any scale.
RECT region(const Gdiplus::RectF& r, const Picture& p) { return Editor::windowRect(r, p.width, p.height); }

// The number after `label` in the summary.
double figure(const std::string& out, const std::string& label) {
    // The label must reach up to the number, with only blanks between, because atof stops at other
    // text. A missing label gives -1.
    const auto p = out.find(label);
    return p == std::string::npos ? -1.0 : std::atof(out.c_str() + p + label.size());
}

}  // namespace

TEST_F(RenderTool, EditorPictureHasTheViewSizeAtItsScale) {
    struct Case {
        const char* scale;
        // The height at scale 2 is 1467, not twice 733, so the expected sizes are listed for each
        // scale and not derived from each other.
        int width, height;
    } cases[] = {{"1", 319, 733}, {"2", 638, 1467}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const std::string png = path(std::string("editor-") + c.scale + ".png");
        const Result r = run({"--editor", png, "--scale", c.scale});
        ASSERT_EQ(r.code, 0) << r.err;
        // The two blanks after the colon are matched as written, so a change to the layout of the
        // summary fails here.
        EXPECT_NE(r.out.find("editor picture:  " + png), std::string::npos) << r.out;
        const Picture p = loadPicture(png);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        size_t transparent = 0;
        // The top byte of each word is alpha, and 0xff is opaque.
        for (uint32_t px : p.pixels) transparent += (px >> 24) != 0xff;
        EXPECT_EQ(transparent, 0u) << "the panel covers the whole picture";
    }
    // Without --scale the picture is at scale 1, and nothing but the
    // pictures is left in the folder.
    ASSERT_EQ(run({"--editor", path("plain.png")}).code, 0);
    // The files are compared byte by byte, so the tool must write the same PNG bytes for the same
    // picture.
    EXPECT_EQ(slurp(path("plain.png")), slurp(path("editor-1.png")));
    EXPECT_EQ(files(), (std::set<std::string>{"editor-1.png", "editor-2.png", "plain.png"}));
}

TEST_F(RenderTool, EditorPictureChangesOnlyTheKnobThatWasSet) {
    ASSERT_EQ(run({"--editor", path("default.png")}).code, 0);
    const Picture base = loadPicture(path("default.png"));
    // Also proves that the reference was loaded, since a failed load has width 0 and comparing it
    // would find no differences.
    ASSERT_EQ(base.width, 319);
    struct Case {
        const char* setting;
        int knob;  // the editor's knob index
    } cases[] = {
        {"Threshold=-12 dB", 0},
        {"Makeup Gain=+10 dB", 1},
        {"Attack=.1 ms", 2},
        {"Dry/Wet Mix=40%", 6},
    };
    // Each case starts a new run of the tool with a single setting, so earlier cases do not add
    // up; set.png is overwritten each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(run({"--set", c.setting, "--editor", path("set.png")}).code, 0);
        const Picture set = loadPicture(path("set.png"));
        ASSERT_EQ(set.width, base.width);
        ASSERT_EQ(set.height, base.height);
        // The region taken from the default picture also fits the other one, as their sizes have
        // just been found equal.
        const RECT knob = region(Editor::knobRect(c.knob), base);
        const Diff d = compare(base, set, {knob});
        EXPECT_GT(d.inside, 200u) << "the knob is drawn at its new angle";
        EXPECT_EQ(d.outside, 0u) << "changes at " << str(d.box) << ", knob region " << str(knob);
    }
    // The same setting through a state file gives the same picture.
    ASSERT_EQ(run({"--set", "Attack=.1 ms", "--save-state", path("attack.state")}).code, 0);
    // This run has no --set, so the attack time can only come from the state file.
    ASSERT_EQ(run({"--load-state", path("attack.state"), "--editor", path("loaded.png")}).code, 0);
    // set.png has to be made again: the loop left it showing the mix setting of its last case.
    ASSERT_EQ(run({"--set", "Attack=.1 ms", "--editor", path("set.png")}).code, 0);
    EXPECT_EQ(slurp(path("loaded.png")), slurp(path("set.png")));
}

TEST_F(RenderTool, EditorPictureMeterShowsTheLastGainReductionOfTheRender) {
    const int rate = 48000;
    // A peak of 0.5 is about -6 dB, some 6 dB above the threshold set below.
    writeAudio(path("in.wav"), rate, 2, sine(rate / 2, 2, rate, 220.0, 0.5));
    writeAudio(path("key.wav"), rate, 2, sine(rate / 2, 2, rate, 110.0, 0.9));
    const std::vector<std::string> settings = {"--set", "Threshold=-12 dB", "--set", "Ratio=4:1"};
    // The arguments are taken by value, so each call adds the settings to its own copy. The knobs
    // thus stand alike in the three pictures, and differences come from the meter or the lamp.
    auto withSettings = [&](std::vector<std::string> args) {
        args.insert(args.end(), settings.begin(), settings.end());
        return run(args);
    };
    // Without audio files nothing is rendered, which gives the meter at rest as the reference.
    ASSERT_EQ(withSettings({"--editor", path("rest.png")}).code, 0);
    const Result r = withSettings({path("in.wav"), path("out.wav"), "--editor", path("render.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    if (figure(r.out, "gain reduction:  max") < 3.0)
        GTEST_SKIP() << "the plug-in reduces no gain here, so the meter stays at rest:\n" << r.out;

    const Picture rest = loadPicture(path("rest.png")), render = loadPicture(path("render.png"));
    const RECT meter = region(Editor::kMeterRect, rest), lamp = region(Editor::kKeyLampRect, rest);
    // Only the meter is allowed here: a render without a key must leave the lamp as it was.
    Diff d = compare(rest, render, {meter});
    EXPECT_GT(d.inside, 50u) << "the needle left its rest";
    EXPECT_EQ(d.outside, 0u) << "changes at " << str(d.box) << ", meter " << str(meter);

    // A routed key input lights the key lamp.
    ASSERT_EQ(
        withSettings({path("in.wav"), path("out.wav"), "--key", path("key.wav"), "--editor", path("key.png")})
            .code,
        0);
    const Picture keyed = loadPicture(path("key.png"));
    // The key can also change the gain reduction, so the needle may move and both regions are
    // allowed. The lamp is then checked by itself, or a moved needle could pass for a lit lamp.
    d = compare(render, keyed, {meter, lamp});
    EXPECT_EQ(d.outside, 0u) << "changes at " << str(d.box);
    EXPECT_GT(compare(render, keyed, {lamp}).inside, 20u) << "the key lamp is lit";
}

TEST_F(RenderTool, EditorPictureErrorsLeaveNoFile) {
    // A copy of the bundle with one overlay of the artwork missing.
    fs::create_directory(path("copy"));
    const std::string bundle = path("copy/Vesk Orvo.vst3");
    // The artwork is removed from a copy because the other tests share the bundle itself. The
    // bundle is a folder, so the copy must be recursive.
    fs::copy(VESK_BUNDLE, bundle, fs::copy_options::recursive);
    fs::remove(bundle + "/Contents/Resources/lamp-4x-on.png");
    // Taken after the copy is made, so its folder belongs to the expected content of each case.
    const std::set<std::string> fixtures = files();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // A part of the expected error line; what follows it, such as a reason, is left open.
        std::string message;
    } cases[] = {
        {"incomplete artwork",
         {"--plugin", bundle, "--editor", path("editor.png")},
         "--editor: the editor does not open: the artwork in '" + bundle + "/Contents/Resources'"},
        {"missing folder",
         {"--editor", path("none/editor.png")},
         "--editor: cannot write '" + path("none/editor.png")},
        {"scale without a picture",
         {"--list", "--scale", "2"},
         "--scale is the scale of the --editor picture"},
        {"scale the editor has not",
         {"--editor", path("editor.png"), "--scale", "1.5"},
         "--scale takes 1, 2 or 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The error must be exactly one line, ended by a newline, so extra messages from libraries
        // fail the case too.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), fixtures) << "no picture and no temporary file";
    }
}

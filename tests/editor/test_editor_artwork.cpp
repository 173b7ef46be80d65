// The artwork every editor of the process shares: decoded once, reused by a
// second editor and by the same instance opening again, loaded anew when
// its files change, and gone with its last holder.
#include "tests/editor/editor_fixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace editortest;
using zovador::SharedArtwork;

namespace {

TEST(SharedArtwork, ASecondEditorReusesTheArtworkAndOnlyAddsItsOwnBuffers) {
    ASSERT_EQ(SharedArtwork::alive(), 0);
    Rig rig;
    const Picture first = take(rig.paint());
    ASSERT_EQ(SharedArtwork::alive(), 1);
    const SharedArtwork* art = EditorProbe::artwork(*rig.editor);
    ASSERT_NE(art, nullptr);
    EXPECT_TRUE(art->fitted());

    SecondEditor other(rig);
    ASSERT_TRUE(other.open());
    const Picture second = other.paint();
    EXPECT_EQ(SharedArtwork::alive(), 1);
    EXPECT_EQ(EditorProbe::artwork(*other.editor()), art);
    // Same patch bases, own rendered patches and frame.
    for (int k = 0; k < zovador::approved::kKnobCount; ++k) {
        const auto& a = EditorProbe::knobs(*rig.editor).patches[k];
        const auto& b = EditorProbe::knobs(*other.editor()).patches[k];
        ASSERT_FALSE(a.albedo.empty()) << k;
        EXPECT_EQ(a.albedo.data(), b.albedo.data()) << k;
        EXPECT_EQ(a.light.data(), b.light.data()) << k;
        EXPECT_EQ(a.mask.data(), b.mask.data()) << k;
        EXPECT_NE(a.pixels.data(), b.pixels.data()) << k;
    }
    EXPECT_NE(EditorProbe::frame(*rig.editor).data(), EditorProbe::frame(*other.editor()).data());
    // Both show the same settings the same way.
    EXPECT_TRUE(first.bgra == second.bgra);
}

TEST(SharedArtwork, KeptBetweenOpeningsAndFreedWithTheLastHolder) {
    ASSERT_EQ(SharedArtwork::alive(), 0);
    {
        Rig rig;
        take(rig.paint());
        const SharedArtwork* art = EditorProbe::artwork(*rig.editor);
        {
            SecondEditor other(rig);
            ASSERT_TRUE(other.open());
            other.paint();
            other.close();
            rig.close();
            // No editor is open; both instances keep the decoded artwork.
            EXPECT_EQ(SharedArtwork::alive(), 1);
            rig.open();
            ASSERT_NE(rig.editor, nullptr);
            EXPECT_EQ(EditorProbe::artwork(*rig.editor), art) << "opening again reuses it";
            rig.close();
        }
        EXPECT_EQ(SharedArtwork::alive(), 1) << "the first instance still holds it";
        // terminate lets go of it; an open editor keeps it until released.
        rig.open();
        take(rig.paint());
        rig.plugin->terminate();
        rig.plugin.initialized = false;
        EXPECT_EQ(SharedArtwork::alive(), 1);
        rig.close();
        EXPECT_EQ(SharedArtwork::alive(), 0);
    }
    EXPECT_EQ(SharedArtwork::alive(), 0);
}

TEST(SharedArtwork, ChangedFilesAreLoadedAnewAndTheOldCopyStaysWithItsHolder) {
    ASSERT_EQ(SharedArtwork::alive(), 0);
    const std::string folder = artefactFolder() + "/changing-artwork-" + std::to_string(::getpid());
    fs::remove_all(folder);
    writeSyntheticArtwork(folder);
    Rig rig(false);
    Gdiplus::setResourceFolder(folder.c_str());
    rig.open();
    ASSERT_NE(rig.editor, nullptr);
    const Picture before = take(rig.paint());
    const SharedArtwork* old = EditorProbe::artwork(*rig.editor);

    // A new panel picture (another colour) replaces the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<uint8_t> grey = flat(827, 1902, 90, 90, 90);
    ASSERT_TRUE(writePng(folder + "/" + zovador::kPanelFile, 827, 1902, grey));
    SecondEditor other(rig);
    ASSERT_TRUE(other.open());
    const Picture after = other.paint();
    EXPECT_NE(EditorProbe::artwork(*other.editor()), old);
    EXPECT_EQ(SharedArtwork::alive(), 2);
    EXPECT_EQ(after.at(10, 10)[0], 90) << "the new picture is shown";
    // The first editor keeps painting from its own copy.
    EditorProbe::dropFrame(*rig.editor);
    const Picture again = take(rig.paint());
    EXPECT_TRUE(again.bgra == before.bgra);

    other.close();
    other.plugin->terminate();
    other.plugin.initialized = false;
    EXPECT_EQ(SharedArtwork::alive(), 1);
    rig.close();
    Gdiplus::setResourceFolder(artworkFolder().c_str());
    fs::remove_all(folder);
}

TEST(SharedArtwork, RefusedArtworkIsNotKept) {
    ASSERT_EQ(SharedArtwork::alive(), 0);
    const std::string folder = artefactFolder() + "/refused-artwork-" + std::to_string(::getpid());
    fs::remove_all(folder);
    writeSyntheticArtwork(folder, 827, 61);
    Rig rig(false);
    Gdiplus::setResourceFolder(folder.c_str());
    EXPECT_EQ(rig.plugin->createView("editor"), nullptr);
    EXPECT_EQ(SharedArtwork::alive(), 0);
    Gdiplus::setResourceFolder(artworkFolder().c_str());
    fs::remove_all(folder);
}

// A frame larger than the photograph keeps only the regions painting
// restores; its whole frames and restored regions still show the scaled
// photograph exactly.
TEST(SharedArtwork, LargeFramesComposeFromTheScaledPhotograph) {
    Rig rig;
    ASSERT_TRUE(rig.resize(1276, 2935));
    const Picture frame = take(rig.paint());
    const Picture photo = scaledPhotograph(1276, 2935);
    EXPECT_EQ(colourDiffs(frame, photo, movingItems(1276, 2935)), 0u);
    // Turn a knob away and back: its region is restored from the kept copy.
    const double v = rig.get(2);
    rig.setValue(2, v < 0.5 ? 1.0 : 0.0);
    rig.editor->tick(rig.window());
    take(rig.paint());
    rig.setValue(2, v);
    rig.editor->tick(rig.window());
    const Picture back = take(rig.paint());
    EXPECT_TRUE(back.bgra == frame.bgra);
    // A whole new frame, composed by scaling the photograph again.
    EditorProbe::dropFrame(*rig.editor);
    const Picture whole = take(rig.paint());
    EXPECT_TRUE(whole.bgra == frame.bgra);
}

}  // namespace

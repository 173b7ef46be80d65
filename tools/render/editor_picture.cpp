// The plug-in header comes first (see plugin/tarrow.h).
#include "plugin/tarrow.h"

#include "tools/render/editor_picture.h"

#include <cairo.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bridge/headless.h"
#include "editor/editor.h"
#include "panel/gdiplus.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/memorystream.h"
#include "tools/render/audiofile.h"
#include "tools/render/host.h"

namespace vesk::render {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool ok(tresult r) { return r == kResultOk || r == kResultTrue; }

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Write callback for cairo. The element size is 1, so fwrite returns a byte count, and a short
// write is reported as an error that ends the PNG output.
cairo_status_t toFile(void* file, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(file)) == length ? CAIRO_STATUS_SUCCESS
                                                                                 : CAIRO_STATUS_WRITE_ERROR;
}

// Writes the surface as PNG into `path`; `shownPath` names the file in the
// error message.
bool writePng(cairo_surface_t* surface, const std::string& path, const std::string& shownPath,
              std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write '" + shownPath + "': " + std::strerror(errno);
        return false;
    }
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface, toFile, file);
    const int savedErrno = errno;
    // Closing flushes what stdio still buffers, so a full disk may show up only here; the result
    // therefore counts as much as cairo's status.
    const bool closed = std::fclose(file) == 0;
    if (st != CAIRO_STATUS_SUCCESS || !closed) {
        error = "cannot write '" + shownPath + "': " +
                (st == CAIRO_STATUS_WRITE_ERROR || !closed ? std::strerror(savedErrno)
                                                           : cairo_status_to_string(st));
        return false;
    }
    return true;
}

// The artwork folder of the bundle for as long as the picture is made.
class ResourceFolder {
public:
    // The folder is passed as a plain pointer. In draw() the string belongs to the caller and
    // outlives this object, so the pointer stays valid until the destructor resets the setting.
    explicit ResourceFolder(const std::string& folder) { Gdiplus::setResourceFolder(folder.c_str()); }
    ~ResourceFolder() { Gdiplus::setResourceFolder(nullptr); }
    // Not copyable: the destructor of a copy would reset the folder while the picture is still
    // being made.
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;
};

// A private plug-in instance, initialized without a host context.
class Instance {
public:
    Instance() {
        FUnknown* unknown = VeskTarrow::Tarrow::create(nullptr);
        // The cast goes down through IComponent, so create() must return the FUnknown that belongs
        // to the IComponent base; one from another base would give a wrong address.
        plugin = static_cast<VeskTarrow::Tarrow*>(static_cast<IComponent*>(unknown));
        initialized = ok(plugin->initialize(nullptr));
    }
    // terminate() only answers a successful initialize(), while the reference from create() is
    // given back in either case.
    ~Instance() {
        if (initialized) plugin->terminate();
        plugin->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VeskTarrow::Tarrow* plugin = nullptr;
    bool initialized = false;
};

// The editor view attached to a headless host view; removed and released on
// the way out.
class OpenView {
public:
    // Covers the early returns of draw(). On the normal path draw() has already called removed()
    // and cleared `attached`, so only the release is left to do here.
    ~OpenView() {
        if (!view) return;
        if (attached) view->removed();
        view->release();
    }
    IPlugView* view = nullptr;
    bool attached = false;
};

// Sets up the plug-in, then its view, then paints one frame. The order of the locals matters: they
// are destroyed in reverse, so the view goes before the instance, and the instance before the
// artwork folder and the platform.
bool draw(const EditorScene& scene, const std::string& resources, PendingFile& target, std::string& error) {
    vesk::bridge::HeadlessPlatform platform;  // before the instance: its windows live here
    ResourceFolder folder(resources);
    Instance instance;
    if (!instance.initialized) {
        error = "the plug-in's editor instance failed to initialize";
        return false;
    }
    VeskTarrow::Tarrow& plugin = *instance.plugin;

    MemoryStream stream;
    int32 written = 0;
    if (!scene.state.empty())
        stream.write(const_cast<uint8_t*>(scene.state.data()), static_cast<int32>(scene.state.size()),
                     &written);
    // Writing moved the position to the end, and setState reads from the current position. An
    // empty state reaches the plug-in as an empty stream, and its answer decides.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    if (!ok(plugin.setState(&stream))) {
        error = "the hosted plug-in's state does not fit this build's editor";
        return false;
    }
    if (scene.keyInput) plugin.activateBus(kAudio, kInput, 1, true);
    // No audio runs through this instance, so the meter reading is put straight into the engine.
    plugin.engine.meterDb.store(scene.meterDb);

    OpenView open;
    open.view = plugin.createView("editor");
    if (!open.view) {
        error = "the editor does not open: the artwork in '" + resources + "' is missing or incomplete";
        return false;
    }
    auto* editor = static_cast<zovador::Editor*>(open.view);
    // The scale is set before getSize() below, because the host view and the check of the painted
    // picture both go by that size.
    if (scene.scale != 1 && !ok(editor->setContentScaleFactor(
                                static_cast<IPlugViewContentScaleSupport::ScaleFactor>(scene.scale)))) {
        error = "the editor refuses the content scale " + std::to_string(scene.scale);
        return false;
    }
    ViewRect size;
    open.view->getSize(&size);
    // The host view is 16 units larger than the editor in each direction: 600 x 400 would get 616
    // x 416. Only the editor's own subview is painted, so the margin does not reach the picture.
    vesk::bridge::HeadlessPlatform::View* host =
        platform.createHostView(size.getWidth() + 16, size.getHeight() + 16);
    if (!ok(open.view->attached(host, zovador::Editor::kHeadlessPlatformType)) || host->subviews.empty()) {
        platform.destroyHostView(host);
        error = "the editor could not be attached to the headless view";
        return false;
    }
    open.attached = true;
    vesk::bridge::HeadlessPlatform::View* view = host->subviews.front();

    // One frame far enough after the opening that the needle has settled on
    // the meter reading.
    editor->tickAt(view->handle, steadyNowNs() + 10'000'000'000LL);

    // Painted at factor 1.0 because the editor has already been given the content scale; the
    // checks below expect exactly one pixel per unit of the view's size.
    cairo_surface_t* surface = platform.paint(view, 1.0);
    bool done = false;
    if (!surface) {
        error = "the editor painted nothing";
    } else if (cairo_image_surface_get_width(surface) != size.getWidth() ||
               cairo_image_surface_get_height(surface) != size.getHeight()) {
        error = "the editor painted " + std::to_string(cairo_image_surface_get_width(surface)) + " x " +
                std::to_string(cairo_image_surface_get_height(surface)) + " pixels instead of " +
                std::to_string(size.getWidth()) + " x " + std::to_string(size.getHeight());
    } else {
        // The data goes to the temporary path, while a message names the final path, the one the
        // user knows.
        done = writePng(surface, target.tempPath(), target.finalPath(), error);
    }
    if (surface) cairo_surface_destroy(surface);

    // The view is detached while its host still exists. Clearing the flag keeps ~OpenView from
    // calling removed() a second time.
    open.view->removed();
    open.attached = false;
    platform.destroyHostView(host);
    return done;
}

}  // namespace

// Compares the 16 raw bytes of the class ID; the name of the plug-in plays no part and is used
// only in the message.
bool editorPictureFits(const PluginHost& host, std::string& error) {
    if (std::memcmp(host.classId().data(), VeskTarrow::kTarrowClassId.toTUID(), host.classId().size()) == 0)
        return true;
    error =
        "the editor picture shows this build's own editor; '" + host.pluginName() + "' is another plug-in";
    return false;
}

bool writeEditorPicture(const EditorScene& scene, PendingFile& target, std::string& error) {
    if (scene.scale != 1 && scene.scale != 2 && scene.scale != 4) {
        error = "the content scale is 1, 2 or 4";
        return false;
    }
    // Trailing slashes are dropped before the folder is appended, so "Demo.vst3//" becomes
    // "Demo.vst3"; a lone "/" stays. The message below still shows the path as it was given.
    std::string bundle = scene.bundle;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const std::string resources = bundle + "/Contents/Resources";
    struct stat st {};
    // Only the folder itself is checked. Artwork missing inside it is noticed later, when draw()
    // gets no view.
    if (::stat(resources.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "the bundle '" + scene.bundle + "' has no artwork folder Contents/Resources";
        return false;
    }
    return draw(scene, resources, target, error);
}

}  // namespace vesk::render

// The editor picture: the plug-in's own editor drawn with the chosen settings
// into a PNG, without a display.
//
// The hosted module runs its editor on the host run-loop back end of the
// window bridge, which needs a host window. So the picture is made
// in-process instead: the tool links the plug-in code and the bridge's
// headless back end, creates a private instance of the plug-in, gives it the
// state stream taken from the hosted plug-in, opens its editor on a headless
// host view at the chosen content scale and writes the painted frame. The
// artwork is read from the hosted bundle's resource folder. Nothing in the
// shipped module changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::render {

class PendingFile;
class PluginHost;

struct EditorScene {
    std::vector<uint8_t> state;  // state stream of the hosted plug-in
    std::string bundle;          // the bundle whose artwork is drawn
    int scale = 1;               // content scale: 1, 2 or 4
    double meterDb = 0.0;        // gain reduction the meter shows; 0 is at rest
    bool keyInput = false;       // a key input was routed: the key lamp is lit
};

// Whether the hosted plug-in is the one whose editor this tool can draw; if
// not, `error` says why.
bool editorPictureFits(const PluginHost& host, std::string& error);

// Draws the editor for `scene` as a PNG into the temporary file of `target`
// (the caller commits it).
bool writeEditorPicture(const EditorScene& scene, PendingFile& target, std::string& error);

}  // namespace vesk::render

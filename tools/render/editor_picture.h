// The editor picture: the plug-in's editor drawn with the chosen settings into
// a PNG, through the editor's headless back end.
#pragma once

#include <string>

namespace vesk::render {

class PluginHost;

// Whether this build can draw the editor picture at all.
bool editorPictureAvailable();

// Draws the editor of the loaded plug-in at `scale` into `path`.
bool writeEditorPicture(PluginHost& host, const std::string& path, double scale, std::string& error);

}  // namespace vesk::render

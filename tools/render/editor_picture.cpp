#include "tools/render/editor_picture.h"

namespace vesk::render {

// The editor and its headless back end are not part of this build yet. When
// they are, this is the one place to create the view of the loaded plug-in,
// attach it to the headless back end at the chosen scale and write its pixels.
bool editorPictureAvailable() { return false; }

bool writeEditorPicture(PluginHost&, const std::string&, double, std::string& error) {
    error = "the editor picture is not available in this build";
    return false;
}

}  // namespace vesk::render

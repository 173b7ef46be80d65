// vesk_artwork_gen <outdir>: writes the panel picture and its six overlays.
#include <cstdio>
#include <string>

#include "tools/artwork/artwork.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <outdir>\n", argv[0]);
        return 2;
    }
    // Checked before rendering, so that no picture is written when a font is missing.
    const std::string problem = artwork::fontProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "vesk_artwork_gen: %s\n", problem.c_str());
        return 1;
    }
    const std::string dir = argv[1];
    // All the images are rendered before the first one is written.
    for (const artwork::NamedImage& n : artwork::renderAll()) {
        const std::string path = dir + "/" + n.file;
        // Stops at the first failure; files written before it remain. The output directory must
        // already exist, as it is not created here.
        if (!artwork::writePng(n.image, path, n.stored)) {
            std::fprintf(stderr, "vesk_artwork_gen: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %dx%d\n", path.c_str(), n.image.width, n.image.height);
    }
    return 0;
}

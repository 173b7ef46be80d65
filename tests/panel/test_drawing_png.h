// Writes small PNG fixtures with exact straight (non-premultiplied) RGBA
// values, and makes private temporary folders for them.
#pragma once

#include <png.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vesktest {

// rgba: width x height x 4 bytes, red, green, blue, alpha, top row first.
inline bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // Returns false when the file cannot be opened or libpng reports an error. The vector must
    // hold width x height x 4 bytes, because its size is not checked.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so a failure in one of the calls below
    // ends up in this cleanup branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores straight alpha, so the rows go out exactly as given, without premultiplying.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * size_t(width) * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// A solid opaque image of one colour.
inline bool writeSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return writePng(path, width, height, px);
}

// A fresh folder under /tmp, removed with its files by the destructor.
struct TempFolder {
    std::string path;
#ifndef _WIN32
    TempFolder() {
        // mkdtemp overwrites the X characters in place, so this must be a writable array. On
        // failure path stays empty.
        char name[] = "/tmp/vesk-panel-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~TempFolder() {
        if (!path.empty()) {
            const std::string cmd = "rm -rf '" + path + "'";
            if (std::system(cmd.c_str()) != 0) {}
        }
    }
#else
    TempFolder() {
        namespace fs = std::filesystem;
        static std::atomic<unsigned> serial{0};
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        // create_directory returns false if the folder already exists, so a clash moves on to the
        // next serial number, for at most 100 attempts.
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const fs::path p = fs::temp_directory_path() /
                               ("vesk-panel-" + std::to_string(tick) + "-" + std::to_string(serial++));
            std::error_code ec;
            // Forward slashes are used on Windows too, matching the one that file() adds.
            if (fs::create_directory(p, ec)) path = p.generic_string();
        }
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
#endif
    // Joins names only; the file need not exist.
    std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace vesktest

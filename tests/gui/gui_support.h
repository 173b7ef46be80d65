// Support for the GUI tests: a private Xvfb server per test, child
// processes with line pipes, xdotool, screenshots and picture comparison.
#pragma once

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Starts the programs a GUI test needs, feeds them input and compares what they draw. Process owns
// one child; Xvfb keeps a server in one, and run, xdotool and screenshot start short-lived ones.
// Xvfb sets DISPLAY in the test's own environment, which children inherit through environ and grab
// reads through xcb_connect, so it has to be up before they are used. Pictures from cairo, from
// the server or from a file are all brought to the same 0x00RRGGBB form, so differences can
// compare them pixel by pixel.
extern char** environ;

namespace guitest {

// Takes the first executable match in PATH order, or returns an empty string. An empty element
// means the current directory: "/a::/b" tries /a, then ".", then /b.
inline std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon yield its last, empty element.
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

// The tools every GUI test needs; empty when all are there, else what is missing.
inline std::string missingTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const std::string& t : tools)
        if (findProgram(t).empty()) missing += (missing.empty() ? "" : ", ") + t;
    return missing;
}

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A child process, optionally with pipes to its standard input and output.
class Process {
public:
    Process() = default;
    // The object owns a process id and two descriptors; a copy would signal and close them a
    // second time.
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    // argv[0] must be a path, as posix_spawn does not search PATH. With pipes, the child's input
    // and output go to this object; without them, quiet discards its output. Errors are discarded
    // whenever quiet is set. Use it only while no child is held, because pid and the pipe ends are
    // overwritten.
    bool start(const std::vector<std::string>& argv, bool pipes, bool quiet = true) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipes && (pipe(in) != 0 || pipe(out) != 0)) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipes) {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            // The child must not keep the parent's ends: holding the write end of its own input,
            // it would never see end of file.
            posix_spawn_file_actions_addclose(&actions, in[1]);
            posix_spawn_file_actions_addclose(&actions, out[0]);
        } else if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (pipes) {
            // The parent drops the child's ends, or reading fromChild would not report end of file
            // after the child exits.
            close(in[0]);
            close(out[1]);
            toChild = in[1];
            fromChild = out[0];
        }
        // After a failed spawn pid has no defined value; -1 keeps running and stop from acting on
        // it.
        if (rc != 0) pid = -1;
        return rc == 0;
    }

    // Also collects the child once it has ended. pid then becomes -1, so a later stop cannot
    // signal an unrelated process that got the same number.
    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exitStatus = status;
            pid = -1;
            return false;
        }
        return true;
    }

    // Waits up to `ms` for the process to end; its exit code, or -1.
    int wait(int ms) {
        for (int t = 0; t < ms; t += 10) {
            // A child ended by a signal has no exit code and gives -1, which stays distinct from
            // the -2 for a timeout.
            if (!running()) return WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
            sleepMs(10);
        }
        return -2;  // still running
    }

    // Closing the child's input first lets a program that reads to end of file finish by itself.
    // SIGTERM follows at once, and SIGKILL after about three seconds. A second call does nothing,
    // as the fields are back at -1.
    void stop() {
        if (toChild >= 0) close(toChild);
        toChild = -1;
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (wait(3000) == -2) {
                kill(pid, SIGKILL);
                // Waits without a limit, which is fine after SIGKILL, and leaves no zombie behind.
                waitpid(pid, nullptr, 0);
            }
            pid = -1;
        }
        if (fromChild >= 0) close(fromChild);
        fromChild = -1;
    }

    void send(const std::string& line) {
        const std::string s = line + "\n";
        // The result of write is dropped; a failed send shows up as a missing answer in readLine.
        if (toChild >= 0) (void)!write(toChild, s.data(), s.size());
    }

    // The next line of output, or "" after `ms` without one.
    std::string readLine(int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // The buffer is searched before the pipe is read, since one read may have brought
            // several lines.
            const size_t nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            // Timeout, missing pipe and closed output all give an empty string, and so does a
            // blank line, so callers cannot tell these apart.
            if (left <= 0 || fromChild < 0) return std::string();
            pollfd fd{fromChild, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the deadline decides.
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(fromChild, chunk, sizeof chunk);
            if (n <= 0) return std::string();
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends a command and returns the first answer line starting with `prefix`.
    std::string ask(const std::string& command, const std::string& prefix, int ms = 5000) {
        send(command);
        for (;;) {
            std::string line = readLine(ms);
            // Lines with another prefix are dropped. Each line read gets the full `ms` again, so
            // the whole call may take longer than that.
            if (line.empty() || line.rfind(prefix, 0) == 0) return line;
        }
    }

    pid_t pid = -1;
    // The raw status from waitpid, to be read with WIFEXITED and WEXITSTATUS.
    int exitStatus = 0;

private:
    int toChild = -1, fromChild = -1;
    // Output received beyond the last line returned, kept for the next readLine.
    std::string buffer;
};

// A private X server on a free display number, for the lifetime of the object.
class Xvfb {
public:
    explicit Xvfb(const char* geometry = "1280x1600x24") {
        const std::string xvfb = findProgram("Xvfb");
        if (xvfb.empty()) return;
        // Starting from the process id makes parallel tests begin at different numbers: process
        // 1234 starts at 90 + 34 = 124.
        for (int n = 90 + static_cast<int>(getpid() % 400); n < 1000; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
            const std::string name = ":" + std::to_string(n);
            // Without -noreset the server would start over whenever its last client leaves, as the
            // probing connection below does. A failed spawn ends the search, since another number
            // would not help.
            if (!server.start({xvfb, name, "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"}, false))
                return;
            // Tries to connect for about five seconds, and stops early when the server exits.
            for (int t = 0; t < 500 && server.running(); ++t) {
                xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
                const bool up = !xcb_connection_has_error(c);
                xcb_disconnect(c);
                if (up) {
                    display = name;
                    saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
                    // Kept apart from saved, because an unset DISPLAY and an empty one are
                    // restored differently.
                    hadDisplay = std::getenv("DISPLAY") != nullptr;
                    setenv("DISPLAY", display.c_str(), 1);
                    return;
                }
                sleepMs(10);
            }
            server.stop();  // another server took the number meanwhile: next
        }
    }
    ~Xvfb() {
        server.stop();
        // An empty display means that no server came up and DISPLAY was not touched.
        if (display.empty()) return;
        if (hadDisplay)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    bool ok() const { return !display.empty(); }
    std::string display;

private:
    Process server;
    std::string saved;
    bool hadDisplay = false;
};

// Runs a command to its end (at most `ms`); its exit code or a negative value.
inline int run(const std::vector<std::string>& argv, int ms = 10000) {
    Process p;
    std::vector<std::string> full = argv;
    // Bare names are looked up here, as Process::start needs a path. Results below zero mean: -100
    // not started, -2 stopped after `ms`, -1 ended by a signal.
    if (!full.empty() && full[0].find('/') == std::string::npos) full[0] = findProgram(full[0]);
    if (full.empty() || full[0].empty() || !p.start(full, false)) return -100;
    const int rc = p.wait(ms);
    if (rc == -2) p.stop();
    return rc;
}

inline int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// --- pictures ---------------------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, rows top to bottom
    bool empty() const { return rgb.empty(); }
    // No range check: x and y must lie inside the picture. The cast keeps the multiplication in
    // size_t.
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

inline Picture fromSurface(cairo_surface_t* s) {
    Picture p;
    // A null or failed surface gives an empty picture, so callers need not check first. Others
    // must be image surfaces with four bytes per pixel.
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return p;
    // Cairo may hold back drawing; it has to be flushed before the pixels are read directly.
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // Rows may be padded, so they are addressed by stride and not by width.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint32_t v;
            std::memcpy(&v, data + static_cast<size_t>(y) * stride + 4 * x, 4);
            // The top byte is alpha or undefined, depending on the format, and would spoil
            // comparisons.
            p.rgb[static_cast<size_t>(y) * p.width + x] = v & 0xFFFFFFu;
        }
    return p;
}

inline void save(const Picture& p, const std::string& file) {
    if (p.empty()) return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride, &p.rgb[static_cast<size_t>(y) * p.width],
                    static_cast<size_t>(p.width) * 4);
    // Cairo has to be told that the pixels were written behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
}

// The window's pixels read straight from the server (quicker than import,
// for polling).
inline Picture grab(uint32_t window) {
    Picture p;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return p;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (g) {
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height, ~0u), nullptr);
        // Only 24-bit windows with four bytes per pixel are taken; anything else gives an empty
        // picture. A 319 x 733 window needs 935308 bytes.
        if (img && g->depth == 24 &&
            xcb_get_image_data_length(img) >= static_cast<int>(g->width) * g->height * 4) {
            p.width = g->width;
            p.height = g->height;
            p.rgb.resize(static_cast<size_t>(p.width) * p.height);
            std::memcpy(p.rgb.data(), xcb_get_image_data(img), p.rgb.size() * 4);
            for (uint32_t& v : p.rgb) v &= 0xFFFFFFu;
        }
        std::free(img);
    }
    std::free(g);
    xcb_disconnect(c);
    return p;
}

// A screenshot of one window with ImageMagick's import, kept as `file`.
// import writes a name of this process's own first, so that two runs of a
// test at once never read each other's half-written picture.
inline Picture screenshot(uint32_t window, const std::string& file) {
    // The old picture goes first, so a failed run does not leave a stale one under this name.
    std::remove(file.c_str());
    const std::string own = file + "." + std::to_string(getpid()) + ".png";
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", window);
    if (run({"import", "-window", id, "png:" + own}) != 0) {
        std::remove(own.c_str());
        return Picture();
    }
    cairo_surface_t* s = cairo_image_surface_create_from_png(own.c_str());
    Picture p = fromSurface(s);
    cairo_surface_destroy(s);
    // The pixels are already in p, so a failed rename costs only the kept file.
    if (std::rename(own.c_str(), file.c_str()) != 0) std::remove(own.c_str());
    return p;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool empty() const { return right < left; }
    // An empty box counts as inside any other, so "no difference" passes a check that changes stay
    // within an area.
    bool inside(const Box& outer) const {
        return empty() ||
               (left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom);
    }
};

// The box around every pixel that differs, within the first `width` x
// `height` pixels (all of them by default).
inline Box differences(const Picture& a, const Picture& b, int width = -1, int height = -1) {
    Box box;
    // Pictures of different sizes give a box that is not empty, so a mismatch cannot pass for
    // equality.
    if (a.width != b.width || a.height != b.height) return Box{0, 0, a.width, a.height};
    const int w = width < 0 ? a.width : std::min(width, a.width);
    const int h = height < 0 ? a.height : std::min(height, a.height);
    // Starts inside out, so the first differing pixel sets all four edges. Differences at (5,2)
    // and (3,7) end as (3,2)-(5,7).
    box = Box{a.width, a.height, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    if (box.right < 0) return Box{};
    return box;
}

inline std::string describe(const Box& b) {
    if (b.empty()) return "no difference";
    return "(" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" + std::to_string(b.right) +
           "," + std::to_string(b.bottom) + ")";
}

// Polls `probe` until it returns true or `ms` pass.
inline bool eventually(const std::function<bool()>& probe, int ms = 5000, int step = 25) {
    // Only the sleeps count towards `ms`, so slow probes make the call longer. The defaults give
    // up to 200 tries and a last one after the final sleep.
    for (int t = 0; t < ms; t += step) {
        if (probe()) return true;
        sleepMs(step);
    }
    return probe();
}

}  // namespace guitest

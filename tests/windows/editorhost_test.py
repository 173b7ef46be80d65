#!/usr/bin/env python3
"""The Windows editor in the SDK's editorhost under Wine, as a user meets it.

Run inside a Wine session (scripts/windows_session.sh): opens the Windows
bundle's editor in editorhost.exe, compares its frame with the Linux build's
headless frame of the same default state, drives every control with a
drag, the wheel, a double-click and keys through the X server (xdotool),
presses the oversampling button, closes the host and checks that no window
is left. Prints a table of what each control did; exits 1 on a failure.

  editorhost_test.py EDITORHOST.exe BUNDLE LINUX_FRAME.png ARTEFACTS_DIR
"""
import os
import subprocess
import sys
import time

W, H = 319, 733  # the editor at content scale 1
# Knob centres in window pixels (the panel's reference units scaled to
# 319 x 733), in the order of the focus ring.
KNOBS = [("Threshold", 232.80, 708.90), ("Make-up", 593.17, 708.82), ("Attack", 233.92, 1073.05),
         ("Release", 593.33, 1072.94), ("Ratio", 233.48, 1413.13), ("S/C HPF", 591.86, 1413.28),
         ("Mix", 582.34, 1751.95)]
KNOBS = [(n, round(x * W / 827.0), round(y * H / 1902.0)) for n, x, y in KNOBS]
BUTTON = (round((107 + 37) * W / 827.0), round((1733 + 39) * H / 1902.0))
LAMPS = (round(233 * W / 827.0), round(1772 * H / 1902.0)), (round(321 * W / 827.0), round(1772 * H / 1902.0))
R = 24  # half the side of a knob's box


def sh(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def find_windows(name):
    out = sh("xdotool", "search", "--name", name, check=False)
    return [w for w in out.split() if w]


def grab(window):
    """The window's pixels as rows of (r, g, b), via ImageMagick's import."""
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return parse_ppm(ppm)


def parse_ppm(data):
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    px = data[pos:pos + w * h * 3]
    return w, h, px


def load_png(path):
    ppm = subprocess.run(["convert", path, "-background", "black", "-alpha", "remove", "-depth", "8", "ppm:-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return parse_ppm(ppm)


def differing(a, b, box=None):
    (aw, ah, ap), (bw, bh, bp) = a, b
    if (aw, ah) != (bw, bh):
        return None
    x0, y0, x1, y1 = box if box else (0, 0, aw, ah)
    n = 0
    for y in range(max(0, y0), min(ah, y1)):
        row = y * aw * 3
        for x in range(max(0, x0), min(aw, x1)):
            i = row + x * 3
            if ap[i:i + 3] != bp[i:i + 3]:
                n += 1
    return n


def bbox_of_difference(a, b):
    (aw, ah, ap), (_, _, bp) = a, b
    xs, ys = [], []
    for y in range(ah):
        for x in range(aw):
            i = (y * aw + x) * 3
            if ap[i:i + 3] != bp[i:i + 3]:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def main():
    editorhost, bundle, linux_frame, artefacts = sys.argv[1:5]
    os.makedirs(artefacts, exist_ok=True)
    run = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-run.sh")
    host = subprocess.Popen(["bash", run, editorhost, bundle], stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(artefacts, "editorhost.log"), "w"), stderr=subprocess.STDOUT)
    failures = []

    def expect(ok, what):
        print(("  ok   " if ok else "  FAIL ") + what)
        if not ok:
            failures.append(what)

    try:
        deadline = time.time() + 60
        window = None
        while time.time() < deadline and not window:
            for w in find_windows("^Editor$"):
                geometry = sh("xdotool", "getwindowgeometry", w)
                if "%dx%d" % (W, H) in geometry:
                    window = w
            time.sleep(0.5)
        expect(window is not None, "the editor opens in a %d x %d window" % (W, H))
        if not window:
            return 1
        time.sleep(2.0)  # the meter at rest, the first frames painted
        sh("xdotool", "mousemove", "--window", window, "5", "5")
        time.sleep(0.5)

        def frame(name):
            f = grab(window)
            subprocess.run(["convert", "-size", "%dx%d" % (f[0], f[1]), "-depth", "8", "rgb:-",
                            os.path.join(artefacts, name + ".png")], input=f[2], check=True)
            return f

        first = frame("wine-frame")
        linux = load_png(linux_frame)
        n = differing(first, linux)
        box = bbox_of_difference(first, linux) if n else None
        print("frame: %d of %d pixels differ from the Linux headless frame%s" %
              (n if n is not None else -1, W * H, (" (within x %d..%d, y %d..%d)" %
                                                    (box[0], box[2], box[1], box[3])) if box else ""))
        expect(n == 0, "the frame equals the Linux headless frame")

        def box_of(cx, cy):
            return (cx - R, cy - R, cx + R + 1, cy + R + 1)

        def changed(before, after, cx, cy):
            return differing(before, after, box_of(cx, cy)) > 0

        def settle():
            time.sleep(0.4)

        print("\n%-10s %-6s %-6s %-12s %-6s" % ("control", "drag", "wheel", "double-click", "keys"))
        base = first
        for ordinal, (name, cx, cy) in enumerate(KNOBS):
            results = []
            # A drag of 40 pixels up, or down for a control at its top
            # already (Threshold, Release and Mix start there).
            dragged = None
            for sign in (1, -1):
                sh("xdotool", "mousemove", "--window", window, str(cx), str(cy), "mousedown", "1")
                for dy in range(4, 44, 4):
                    sh("xdotool", "mousemove", "--window", window, str(cx), str(cy - sign * dy))
                    time.sleep(0.02)
                sh("xdotool", "mouseup", "1")
                settle()
                dragged = frame("drag-%d" % ordinal)
                if changed(base, dragged, cx, cy):
                    break
            results.append(changed(base, dragged, cx, cy))
            # double-click: back to the default
            sh("xdotool", "mousemove", "--window", window, str(cx), str(cy), "click", "--repeat", "2",
               "--delay", "80", "1")
            settle()
            reset = frame("double-click-%d" % ordinal)
            double = changed(dragged, reset, cx, cy) and not changed(base, reset, cx, cy)
            # wheel: two notches up, or down
            wheeled = None
            for button in ("4", "5"):
                sh("xdotool", "mousemove", "--window", window, str(cx), str(cy), "click", "--repeat", "2", button)
                settle()
                wheeled = frame("wheel-%d" % ordinal)
                if changed(reset, wheeled, cx, cy):
                    break
            results.append(changed(reset, wheeled, cx, cy))
            results.append(double)
            # keys: Tab moves the focus ring to this control, End takes it to
            # its top, Home to its bottom
            sh("xdotool", "mousemove", "--window", window, "5", "5", "click", "1")
            sh("xdotool", "key", "--delay", "60", *(["Tab"] * (ordinal + 1)))
            sh("xdotool", "key", "--delay", "60", "End")
            settle()
            top = frame("key-end-%d" % ordinal)
            sh("xdotool", "key", "--delay", "60", "Home")
            settle()
            bottom = frame("key-home-%d" % ordinal)
            results.append(changed(top, bottom, cx, cy))
            print("%-10s %-6s %-6s %-12s %-6s" % ((name,) + tuple("yes" if r else "NO" for r in results)))
            for what, r in zip(("drag", "wheel", "double-click", "keys"), results):
                if not r:
                    failures.append("%s: %s" % (name, what))
            # back to the default for the next control
            sh("xdotool", "mousemove", "--window", window, str(cx), str(cy), "click", "--repeat", "2",
               "--delay", "80", "1")
            settle()
            base = frame("base-%d" % ordinal)

        # The oversampling button: a click goes to 2x, a second to 4x.
        lamps = [(x - 4, y - 4, x + 5, y + 5) for x, y in LAMPS]
        sh("xdotool", "mousemove", "--window", window, str(BUTTON[0]), str(BUTTON[1]), "click", "1")
        settle()
        two = frame("oversampling-2x")
        sh("xdotool", "mousemove", "--window", window, str(BUTTON[0]), str(BUTTON[1]), "click", "1")
        settle()
        four = frame("oversampling-4x")
        print()
        expect(differing(base, two, lamps[0]) > 0 and differing(base, two, lamps[1]) == 0,
               "a click on the oversampling button lights the 2x lamp")
        expect(differing(two, four, lamps[0]) > 0 and differing(base, four, lamps[1]) > 0,
               "a second click lights the 4x lamp instead")

        # Closing the host's window (Alt+F4, as a user would) ends the host
        # and leaves no window.
        sh("xdotool", "mousemove", "--window", window, "5", "5", "click", "1")
        sh("xdotool", "key", "alt+F4")
        try:
            host.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pass
        expect(host.poll() is not None, "closing the editor's window ends editorhost")
        # A timer or window left behind by the editor fires into a module
        # that is gone once the host unloads it: the host would crash.
        expect(host.poll() == 0, "editorhost exits cleanly (exit code %s)" % host.poll())
        expect(not find_windows("^Editor$"), "no editor window is left")
    finally:
        if host.poll() is None:
            host.kill()
    print("\neditorhost under Wine: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

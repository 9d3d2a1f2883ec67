#!/usr/bin/env python3
# End-to-end run of the real window under Xvfb, driven as a screen reader
# drives it (through the accessibility interface): open a photo through the
# Open button and its file dialog, convert it, choose "Cartoon Colours", and
# check that the picture on the screen is, pixel for pixel, the picture that
# the command-line tool writes for the same photo and style (the photo fits the
# view, so it is shown at 100 %). Then the window closes cleanly and has
# written its settings file; started again with the photo as its argument, it
# opens it.
#
# Usage: window_e2e.py PROGRAM DUDODE PHOTO ARTIFACTS_DIR GUI_TOOLS_DIR
import os
import re
import subprocess
import sys
import tempfile


def raw_rgb(path):
    """(width, height, bytes) of an image file, 3 bytes a pixel, via ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True).stdout
    w, h = (int(v) for v in size.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return w, h, data


def find_picture(screen, picture):
    """Top-left corner of picture inside screen (exact pixels), or None."""
    sw, sh, s = screen
    pw, ph, p = picture
    first = p[: 3 * pw]
    for y in range(sh - ph + 1):
        row = s[3 * sw * y : 3 * sw * (y + 1)]
        x = row.find(first)
        while x >= 0:
            if x % 3 == 0 and 3 * sw - x >= 3 * pw:
                col = x // 3
                if all(
                    s[3 * (sw * (y + j) + col) : 3 * (sw * (y + j) + col + pw)] == p[3 * pw * j : 3 * pw * (j + 1)]
                    for j in range(ph)
                ):
                    return col, y
            x = row.find(first, x + 1)
    return None


def main():
    prog, dudode, photo, artifacts, tools = sys.argv[1:6]
    sys.path.insert(0, tools)
    import gui

    os.makedirs(artifacts, exist_ok=True)
    name = os.path.basename(photo)
    reference = os.path.join(artifacts, "dudode-cartoon-colours.png")
    subprocess.run([dudode, "convert", photo, "-o", reference, "--style", "Cartoon Colours"], check=True)
    pw, ph, _ = picture = raw_rgb(reference)

    config = tempfile.mkdtemp(prefix="zd-e2e-config-")
    with gui.Session(prog, title="Zintar Dudode", artifacts=artifacts, env={"XDG_CONFIG_HOME": config},
                     timeout=20, total_timeout=180) as s:
        s.press("Open")
        s.file_dialog(photo)
        s.wait_status(r"^%s : %d x %d pixels : \d+ dpi : 100%%$" % (re.escape(name), pw, ph))
        s.press("Start Conversion")
        s.find(role="push button", name="Conversion Done", timeout=120)
        s.select("Cartoon Colours")
        s.expect_combo("Cartoon Colours")
        s.find(role="slider", label="Opacity :")
        shot = s.screenshot(os.path.join(artifacts, "window-cartoon-colours.png"))
        at = find_picture(raw_rgb(shot), picture)
        if at is None:
            raise SystemExit("the window does not show the picture dudode writes for %s in Cartoon Colours" % name)
        print("the window shows dudode's picture at %d,%d of the screen" % at)
        s.close_window()
        code = s.wait_exit()
        if code != 0:
            raise SystemExit("the program ended with %d" % code)
    ini = os.path.join(config, "Travok", "ZintarDudode.ini")
    text = open(ini).read()
    for key in ("Left", "Top", "Width", "Height", "Maximized"):
        if not re.search(r"^%s=-?\d+$" % key, text, re.M):
            raise SystemExit("%s lacks %s: %r" % (ini, key, text))
    # A photo named on the command line opens at start-up as Open does.
    with gui.Session(prog, args=[photo], title="Zintar Dudode", artifacts=artifacts,
                     env={"XDG_CONFIG_HOME": config}, timeout=20, total_timeout=120) as s:
        s.wait_status(r"^%s : %d x %d pixels : \d+ dpi : 100%%$" % (re.escape(name), pw, ph))
        s.find(role="push button", name="Start Conversion", states=("enabled",))
        s.close_window()
        if s.wait_exit() != 0:
            raise SystemExit("the program ended with an error after opening its argument")
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# End-to-end run of the real window under Xvfb, driven as a screen reader
# drives it (through the accessibility interface): open a photo through the
# Open button and its file dialog, convert it, choose "Cartoon Colours", and
# check that the picture on the screen is, pixel for pixel, the picture that
# the command-line tool writes for the same photo and style (the photo fits the
# view, so it is shown at 100 %). Copy puts the picture on the clipboard, where
# another program (xclip) finds it as a BMP file, as an image any program can
# paste, and as the RAW record, all three with the pixels that Save writes
# through the save dialog. Then the window closes cleanly and has written its
# settings file; started again with the photo as its argument, it opens it.
#
# Usage: window_e2e.py PROGRAM DUDODE PHOTO ARTIFACTS_DIR GUI_TOOLS_DIR
import os
import re
import struct
import subprocess
import sys
import tempfile
import time


def raw_rgb(path):
    """(width, height, bytes) of an image file, 3 bytes a pixel, via ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True).stdout
    w, h = (int(v) for v in size.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return w, h, data


def raw_record_rgb(raw):
    """(width, height, bytes) of a 24-bit RAW record, 3 bytes a pixel in red, green, blue order."""
    if raw[:12] != b"TIEBITMAPRAW":
        raise SystemExit("the RAW record does not start with its signature: %r" % raw[:12])
    (palette,) = struct.unpack_from("<i", raw, 16)
    at = 20 + 3 * palette
    w, h = struct.unpack_from("<ii", raw, at)
    pixel_format = raw[at + 8]
    if pixel_format != 5:
        raise SystemExit("the RAW record holds pixel format %d, not 24-bit colour" % pixel_format)
    rows = at + 8 + 1 + 1 + 4 + 8 + 8 + 16 + 1 + 4 + 4
    rowlen = (w * 3 + 3) // 4 * 4
    out = bytearray()
    for y in range(h):
        row = raw[rows + rowlen * y : rows + rowlen * y + 3 * w]
        for x in range(w):
            b, g, r = row[3 * x : 3 * x + 3]
            out += bytes((r, g, b))
    return w, h, bytes(out)


def clipboard_check(s, artifacts, name):
    """Copy, read the clipboard as another program does, and compare it with what Save writes."""
    s.press("Copy")
    deadline = time.time() + 20
    targets = []
    while time.time() < deadline:
        try:
            targets = s.clipboard_targets()
        except Exception:  # nobody owns the clipboard yet
            targets = []
        if "TIEBITMAP RAW FORMAT" in targets:
            break
        time.sleep(0.2)
    print("clipboard targets: %s" % ", ".join(targets))
    for want in ("image/bmp", "image/png", "TIEBITMAP RAW FORMAT"):
        if want not in targets:
            raise SystemExit("the clipboard does not offer %s: %s" % (want, targets))
    bmp = s.clipboard_get("image/bmp", path=os.path.join(artifacts, "clipboard.bmp"))
    png = s.clipboard_get("image/png", path=os.path.join(artifacts, "clipboard.png"))
    raw = s.clipboard_get("TIEBITMAP RAW FORMAT", path=os.path.join(artifacts, "clipboard.raw"))
    if bmp[:2] != b"BM" or struct.unpack_from("<I", bmp, 2)[0] != len(bmp):
        raise SystemExit("image/bmp is not a whole BMP file (%d bytes)" % len(bmp))
    (ppm,) = struct.unpack_from("<i", bmp, 14 + 24)
    if ppm != 11811:
        raise SystemExit("the bitmap's header gives %d pixels per metre, not the view's 300 dpi (11811)" % ppm)

    saved = os.path.join(artifacts, "saved-" + os.path.splitext(name)[0] + ".png")
    if os.path.exists(saved):
        os.remove(saved)
    s.press("Save")
    s.file_dialog(saved)
    deadline = time.time() + 20
    while not os.path.exists(saved) and time.time() < deadline:
        time.sleep(0.2)
    reference = raw_rgb(saved)
    for label, picture in (("image/bmp", raw_rgb(os.path.join(artifacts, "clipboard.bmp"))),
                           ("image/png", raw_rgb(os.path.join(artifacts, "clipboard.png"))),
                           ("the RAW record", raw_record_rgb(raw))):
        if picture != reference:
            raise SystemExit("%s on the clipboard differs from the saved picture (%dx%d against %dx%d)"
                             % (label, picture[0], picture[1], reference[0], reference[1]))
    print("the clipboard's image/bmp, image/png and RAW record hold the %dx%d pixels Save wrote" % reference[:2])
    return reference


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
        if clipboard_check(s, artifacts, name) != picture:
            raise SystemExit("Save wrote another picture than dudode for the same photo and style")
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

#!/usr/bin/env python3
"""Turns the Lucide icons Vesk draws into the path data its parser reads.

Each icon's SVG shapes (path, circle, ellipse, rect, line, polyline, polygon)
become one path in absolute coordinates with only M, L, C and Z: relative
commands become absolute, H and V become L, quadratic and shorthand curves and
arcs become cubics, and the separate shapes are joined as further subpaths.
Numbers keep at most three decimals.

The output is committed, so building Vesk needs no network:
  app/Vesk/kit/IconData.cpp          the path table
  app/Vesk/kit/assets/lucide-LICENSE.txt   the icon set's licence notice

Usage: scripts/import-icons.py [--package-dir DIR]
Without --package-dir the pinned package is fetched with `npm pack`.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ET

VERSION = "1.87.0"  # every name below exists in this release

NAMES = [
    "activity", "app-window", "app-window-mac", "archive", "arrow-down", "arrow-up",
    "arrow-up-down", "audio-waveform", "badge-check", "battery-full", "bell", "bell-dot",
    "bell-off", "box", "brain", "chart-pie", "check", "chevron-down", "chevron-left",
    "chevron-right", "chevron-up", "circle", "circle-arrow-down", "circle-arrow-up",
    "circle-check", "circle-user", "clipboard-copy", "clock", "code-xml", "coffee", "cog",
    "copy", "corner-up-right", "cpu", "crosshair", "database", "eye", "eye-off", "fan", "file",
    "file-cog", "file-down", "file-text", "film", "folder", "folder-minus", "globe", "hammer",
    "hand", "hard-drive", "hard-drive-download", "heart", "history", "hourglass", "image",
    "images", "inbox", "info", "key-round", "keyboard", "laptop", "layers", "layout-grid",
    "list-checks", "lock", "logs", "mail", "memory-stick", "message-circle", "messages-square",
    "monitor", "package", "package-x", "palette", "play", "plug", "plug-zap", "refresh-cw",
    "rotate-ccw-key", "rotate-cw", "search", "settings", "share", "shield", "shield-alert",
    "shield-check", "shield-x", "sliders-horizontal", "sparkles", "square-dashed", "sun",
    "terminal", "thermometer", "trash-2", "triangle-alert", "user-x", "wand-sparkles", "wifi",
    "x", "zap",
]

KAPPA = 0.5522847498307936  # cubic handle length of a quarter circle


def fmt(v):
    v = round(v, 3)
    if v == 0:
        v = 0.0  # no "-0"
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return s


class Out:
    """Collects absolute M/L/C/Z segments of one icon."""

    def __init__(self):
        self.parts = []

    def M(self, x, y):
        self.parts.append("M" + " ".join(fmt(v) for v in (x, y)))

    def L(self, x, y):
        self.parts.append("L" + " ".join(fmt(v) for v in (x, y)))

    def C(self, *v):
        self.parts.append("C" + " ".join(fmt(a) for a in v))

    def Z(self):
        self.parts.append("Z")

    def text(self):
        return "".join(self.parts)


TOKEN = re.compile(r"[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def tokens(d):
    return TOKEN.findall(d)


def read_flag(toks, i):
    # Arc flags may be written without separators ("a1 1 0 011 1").
    t = toks[i]
    if len(t) > 1 and t[0] in "01" and not t.startswith(("0.", "1.")):
        toks[i:i + 1] = [t[0], t[1:]]
    return float(toks[i])


def arc_to_cubics(out, x1, y1, rx, ry, phi_deg, large, sweep, x2, y2):
    if (x1, y1) == (x2, y2):
        return
    if rx == 0 or ry == 0:
        out.L(x2, y2)
        return
    rx, ry = abs(rx), abs(ry)
    phi = math.radians(phi_deg)
    cp, sp = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    x1p = cp * dx + sp * dy
    y1p = -sp * dx + cp * dy
    lam = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry)
    if lam > 1:
        s = math.sqrt(lam)
        rx, ry = rx * s, ry * s
    num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    den = rx * rx * y1p * y1p + ry * ry * x1p * x1p
    co = math.sqrt(max(num / den, 0)) if den else 0
    if large == sweep:
        co = -co
    cxp = co * rx * y1p / ry
    cyp = -co * ry * x1p / rx
    cx = cp * cxp - sp * cyp + (x1 + x2) / 2
    cy = sp * cxp + cp * cyp + (y1 + y2) / 2

    def ang(ux, uy, vx, vy):
        a = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
        return a

    t1 = ang(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    dt = ang((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    elif sweep and dt < 0:
        dt += 2 * math.pi
    n = max(1, math.ceil(abs(dt) / (math.pi / 2) - 1e-9))
    step = dt / n
    k = 4 / 3 * math.tan(step / 4)

    def pt(t):
        x, y = rx * math.cos(t), ry * math.sin(t)
        return cp * x - sp * y + cx, sp * x + cp * y + cy

    def deriv(t):
        x, y = -rx * math.sin(t), ry * math.cos(t)
        return cp * x - sp * y, sp * x + cp * y

    t = t1
    for i in range(n):
        a, b = t, t + step
        p0, p3 = pt(a), pt(b)
        d0, d3 = deriv(a), deriv(b)
        if i == n - 1:
            p3 = (x2, y2)
        out.C(p0[0] + k * d0[0], p0[1] + k * d0[1], p3[0] - k * d3[0], p3[1] - k * d3[1], p3[0], p3[1])
        t = b


def convert_path(out, d):
    toks = tokens(d)
    i = 0
    cmd = None
    x = y = sx = sy = 0.0
    last_c = None  # reflected control point for S
    last_q = None  # control point for T

    def num():
        nonlocal i
        v = float(toks[i])
        i += 1
        return v

    while i < len(toks):
        t = toks[i]
        if re.fullmatch(r"[A-Za-z]", t):
            cmd = t
            i += 1
            if cmd in "Zz":
                out.Z()
                x, y = sx, sy
                last_c = last_q = None
                continue
        elif cmd is None:
            raise ValueError("path data must start with a command")
        rel = cmd.islower()
        c = cmd.upper()
        ox, oy = (x, y) if rel else (0.0, 0.0)
        if c == "M":
            x, y = num() + ox, num() + oy
            sx, sy = x, y
            out.M(x, y)
            cmd = "l" if rel else "L"  # extra pairs are line-tos
            last_c = last_q = None
        elif c == "L":
            x, y = num() + ox, num() + oy
            out.L(x, y)
            last_c = last_q = None
        elif c == "H":
            x = num() + ox
            out.L(x, y)
            last_c = last_q = None
        elif c == "V":
            y = num() + oy
            out.L(x, y)
            last_c = last_q = None
        elif c == "C":
            x1, y1, x2, y2 = num() + ox, num() + oy, num() + ox, num() + oy
            x, y = num() + ox, num() + oy
            out.C(x1, y1, x2, y2, x, y)
            last_c, last_q = (x2, y2), None
        elif c == "S":
            x1, y1 = (2 * x - last_c[0], 2 * y - last_c[1]) if last_c else (x, y)
            x2, y2 = num() + ox, num() + oy
            x, y = num() + ox, num() + oy
            out.C(x1, y1, x2, y2, x, y)
            last_c, last_q = (x2, y2), None
        elif c in "QT":
            if c == "Q":
                qx, qy = num() + ox, num() + oy
            else:
                qx, qy = (2 * x - last_q[0], 2 * y - last_q[1]) if last_q else (x, y)
            ex, ey = num() + ox, num() + oy
            out.C(x + 2 / 3 * (qx - x), y + 2 / 3 * (qy - y), ex + 2 / 3 * (qx - ex), ey + 2 / 3 * (qy - ey), ex, ey)
            x, y = ex, ey
            last_c, last_q = None, (qx, qy)
        elif c == "A":
            rx, ry, rot = num(), num(), num()
            large = read_flag(toks, i); i += 1
            sweep = read_flag(toks, i); i += 1
            ex, ey = num() + ox, num() + oy
            arc_to_cubics(out, x, y, rx, ry, rot, int(large), int(sweep), ex, ey)
            x, y = ex, ey
            last_c = last_q = None
        else:
            raise ValueError("unsupported command " + cmd)


def ellipse(out, cx, cy, rx, ry):
    kx, ky = rx * KAPPA, ry * KAPPA
    out.M(cx + rx, cy)
    out.C(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry)
    out.C(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy)
    out.C(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry)
    out.C(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy)
    out.Z()


def rect(out, x, y, w, h, rx, ry):
    if rx is None and ry is None:
        rx = ry = 0.0
    elif rx is None:
        rx = ry
    elif ry is None:
        ry = rx
    rx, ry = min(rx, w / 2), min(ry, h / 2)
    if rx <= 0 or ry <= 0:
        out.M(x, y); out.L(x + w, y); out.L(x + w, y + h); out.L(x, y + h); out.Z()
        return
    kx, ky = rx * (1 - KAPPA), ry * (1 - KAPPA)
    out.M(x + rx, y)
    out.L(x + w - rx, y)
    out.C(x + w - kx, y, x + w, y + ky, x + w, y + ry)
    out.L(x + w, y + h - ry)
    out.C(x + w, y + h - ky, x + w - kx, y + h, x + w - rx, y + h)
    out.L(x + rx, y + h)
    out.C(x + kx, y + h, x, y + h - ky, x, y + h - ry)
    out.L(x, y + ry)
    out.C(x, y + ky, x + kx, y, x + rx, y)
    out.Z()


def icon_path(svg_text):
    root = ET.fromstring(svg_text)
    out = Out()
    for el in root.iter():
        tag = el.tag.split("}")[-1]
        a = {k: el.get(k) for k in el.keys()}
        f = lambda k, d=0.0: float(a[k]) if a.get(k) is not None else d
        if tag == "path":
            convert_path(out, a["d"])
        elif tag == "circle":
            ellipse(out, f("cx"), f("cy"), f("r"), f("r"))
        elif tag == "ellipse":
            ellipse(out, f("cx"), f("cy"), f("rx"), f("ry"))
        elif tag == "rect":
            rect(out, f("x"), f("y"), f("width"), f("height"),
                 float(a["rx"]) if "rx" in a else None, float(a["ry"]) if "ry" in a else None)
        elif tag == "line":
            out.M(f("x1"), f("y1")); out.L(f("x2"), f("y2"))
        elif tag in ("polyline", "polygon"):
            nums = [float(v) for v in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", a["points"])]
            pts = list(zip(nums[0::2], nums[1::2]))
            out.M(*pts[0])
            for p in pts[1:]:
                out.L(*p)
            if tag == "polygon":
                out.Z()
        elif tag in ("svg", "g", "title", "desc"):
            continue
        else:
            raise ValueError("unsupported element " + tag)
    return out.text()


def fetch(version, into):
    subprocess.run(["npm", "pack", f"lucide-static@{version}", "--silent"], cwd=into, check=True,
                   stdout=subprocess.DEVNULL)
    with tarfile.open(os.path.join(into, f"lucide-static-{version}.tgz")) as tar:
        tar.extractall(into, filter="data") if sys.version_info >= (3, 12) else tar.extractall(into)
    return os.path.join(into, "package")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--package-dir", help="an unpacked lucide-static package")
    args = ap.parse_args()
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as tmp:
        pkg = args.package_dir or fetch(VERSION, tmp)
        with open(os.path.join(pkg, "package.json"), encoding="utf-8") as f:
            found = re.search(r'"version"\s*:\s*"([^"]+)"', f.read()).group(1)
        rows = []
        for name in NAMES:
            with open(os.path.join(pkg, "icons", name + ".svg"), encoding="utf-8") as f:
                d = icon_path(re.sub(r"<!--.*?-->", "", f.read(), flags=re.S))
            if re.search(r"(^|[^0-9.e])-\d", d):
                print(f"warning: {name} has a negative coordinate", file=sys.stderr)
            rows.append((name, d))
        with open(os.path.join(pkg, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()

    kit = os.path.join(repo, "app", "Vesk", "kit")
    os.makedirs(os.path.join(kit, "assets"), exist_ok=True)
    with open(os.path.join(kit, "assets", "lucide-LICENSE.txt"), "w", encoding="utf-8") as f:
        f.write(f"The icon outlines in IconData.cpp come from lucide-static {found}\n"
                "(https://lucide.dev), converted by scripts/import-icons.py.\n\n" + licence)
    with open(os.path.join(kit, "IconData.cpp"), "w", encoding="utf-8") as f:
        f.write("// Generated by scripts/import-icons.py from lucide-static " + found + ".\n"
                "// Do not edit by hand; run the script again instead.\n"
                "//\n"
                "// Lucide icons, ISC License, Copyright (c) Lucide Icons and Contributors;\n"
                "// icons derived from Feather: MIT License, Copyright (c) 2013-present Cole Bemis.\n"
                "// The full notice is in assets/lucide-LICENSE.txt.\n"
                "#include \"IconData.h\"\n\n"
                "namespace {\n\n"
                "constexpr LucideData::Entry kPaths[] = {\n")
        for name, d in rows:
            f.write(f'    {{"{name}", "{d}"}},\n')
        f.write("};\n\n}  // namespace\n\n"
                "std::span<const LucideData::Entry> LucideData::entries() { return kPaths; }\n")
    print(f"wrote {len(rows)} icons from lucide-static {found}")


if __name__ == "__main__":
    main()

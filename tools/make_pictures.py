#!/usr/bin/env python3
"""Draws the app's icons, avatar, logo and language flags into resources/pictures/ as RGBA PNG
files.

Shapes are signed distance functions (circles, rounded boxes, capsules, arcs, polygons);
each pixel is sampled on a small grid inside it and the coverage of every sample comes from
its distance to the edge, so edges come out smooth at any size. PNG files are written
with zlib and struct only. The output is the same on every run.

The line icons are drawn on a 24-unit grid with 2-unit strokes (white on transparent) and
scaled to 128 px; the avatar and the logo use the app's dark theme and its accent #3FB68B.

The app's icon for the desktop is the logo: PNG at 48, 128 and 256 pixels drawn by the same
shapes, and a scalable SVG written from the same numbers.

Usage: tools/make_pictures.py [OUTPUT_DIR [NAME...]]   (default: resources/pictures)
       tools/make_pictures.py --icons [OUTPUT_DIR]      (default: packaging/icons)
"""

import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 3  # samples per pixel along each axis


def hex_color(value, alpha=1.0):
    return ((value >> 16 & 255) / 255.0, (value >> 8 & 255) / 255.0, (value & 255) / 255.0, alpha)


WHITE = (1.0, 1.0, 1.0, 1.0)
ACCENT = hex_color(0x3FB68B)
ACCENT_LIGHT = hex_color(0x5CCFA3)
BACKGROUND = hex_color(0x111418)
SURFACE = hex_color(0x1B2027)
SURFACE_RAISED = hex_color(0x252C35)
TEXT = hex_color(0xE8ECEF)
MUTED = hex_color(0xC3CBD3)
GLOW = hex_color(0x7FF0C4)


# --- signed distance functions (negative inside) ------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(cx, cy, hw, hh, r=0.0, angle=0.0):
    """A rectangle with half sizes hw, hh and corner radius r, rotated by angle (radians)
    about its centre."""
    c, s = math.cos(-angle), math.sin(-angle)

    def sdf(x, y):
        px, py = x - cx, y - cy
        if angle:
            px, py = px * c - py * s, px * s + py * c
        qx = abs(px) - hw + r
        qy = abs(py) - hh + r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return sdf


def segment(ax, ay, bx, by, width):
    """A thick line with round caps."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def sdf(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2

    return sdf


def arc(cx, cy, r, start_deg, end_deg, width):
    """A thick arc with round caps, from start to end angle going clockwise on screen
    (y grows downwards, so angles grow clockwise)."""
    a0 = math.radians(start_deg)
    span = math.radians((end_deg - start_deg) % 360 or 360)
    p0 = (cx + r * math.cos(a0), cy + r * math.sin(a0))
    p1 = (cx + r * math.cos(a0 + span), cy + r * math.sin(a0 + span))

    def sdf(x, y):
        a = (math.atan2(y - cy, x - cx) - a0) % (2 * math.pi)
        if a <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - p0[0], y - p0[1]), math.hypot(x - p1[0], y - p1[1])) - width / 2

    return sdf


def polygon(points):
    n = len(points)

    def sdf(x, y):
        d = float("inf")
        sign = 1.0
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            ex, ey = xj - xi, yj - yi
            wx, wy = x - xi, y - yi
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            c1 = y >= yi
            c2 = y < yj
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                sign = -sign
            j = i
        return sign * d

    return sdf


def union(*sdfs):
    return lambda x, y: min(f(x, y) for f in sdfs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def stroke(sdf, width):
    return lambda x, y: abs(sdf(x, y)) - width / 2


def grow(sdf, amount):
    return lambda x, y: sdf(x, y) - amount


def arrow_head(tip_x, tip_y, dir_x, dir_y, length, half_width, roundness=0.5):
    """A filled triangle whose tip is at (tip_x, tip_y), pointing along (dir_x, dir_y)."""
    norm = math.hypot(dir_x, dir_y)
    ux, uy = dir_x / norm, dir_y / norm
    nx, ny = -uy, ux
    bx, by = tip_x - ux * length, tip_y - uy * length
    pts = [(tip_x, tip_y), (bx + nx * half_width, by + ny * half_width),
           (bx - nx * half_width, by - ny * half_width)]
    # Shrink towards the centroid, then grow back out: rounds the corners.
    gx = sum(p[0] for p in pts) / 3
    gy = sum(p[1] for p in pts) / 3
    k = 1 - roundness * 2.2 / length
    pts = [(gx + (px - gx) * k, gy + (py - gy) * k) for px, py in pts]
    return grow(polygon(pts), roundness)


# --- canvas ---------------------------------------------------------------------------------

class Canvas:
    """Premultiplied RGBA in floats; shapes are given in design units, `scale` pixels each."""

    def __init__(self, size, scale=1.0):
        self.size = size
        self.scale = scale
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def _coverage(self, sdf, x, y):
        n = SUPERSAMPLE
        total = 0.0
        step = 1.0 / n
        for sy in range(n):
            for sx in range(n):
                u = (x + (sx + 0.5) * step) / self.scale
                v = (y + (sy + 0.5) * step) / self.scale
                d = sdf(u, v) * self.scale * n  # in sample widths
                total += max(0.0, min(1.0, 0.5 - d))
        return total / (n * n)

    def _pixels(self, sdf, bounds):
        """Yields (index, coverage) of every pixel the shape touches."""
        extent = self.size / self.scale
        x0, y0, x1, y1 = bounds if bounds else (0, 0, extent, extent)
        s = self.scale
        x0, y0 = max(0, int(x0 * s) - 2), max(0, int(y0 * s) - 2)
        x1, y1 = min(self.size, int(math.ceil(x1 * s)) + 2), min(self.size, int(math.ceil(y1 * s)) + 2)
        for y in range(y0, y1):
            for x in range(x0, x1):
                # A quick test at the centre: far from the edge the pixel is all in or all out.
                d = sdf((x + 0.5) / s, (y + 0.5) / s) * s
                if d > 1.0:
                    continue
                cov = 1.0 if d < -1.0 else self._coverage(sdf, x, y)
                if cov > 0:
                    yield y * self.size + x, cov, x, y

    def fill(self, sdf, color, bounds=None):
        """Paints the shape over what is there. color is RGBA or a function of (u, v) in
        0..1 across the canvas giving RGBA."""
        for i, cov, x, y in self._pixels(sdf, bounds):
            c = color((x + 0.5) / self.size, (y + 0.5) / self.size) if callable(color) else color
            a = c[3] * cov
            p = self.px[i]
            keep = 1.0 - a
            p[0] = c[0] * a + p[0] * keep
            p[1] = c[1] * a + p[1] * keep
            p[2] = c[2] * a + p[2] * keep
            p[3] = a + p[3] * keep

    def erase(self, sdf, bounds=None):
        """Cuts the shape out of what is there."""
        for i, cov, _, _ in self._pixels(sdf, bounds):
            keep = 1.0 - cov
            self.px[i] = [v * keep for v in self.px[i]]

    def save(self, path):
        rows = bytearray()
        for y in range(self.size):
            rows.append(0)  # filter: none
            for x in range(self.size):
                r, g, b, a = self.px[y * self.size + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                rows += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))
        write_png(path, self.size, self.size, bytes(rows))


def write_png(path, width, height, raw_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(raw_rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


# --- line icons (24-unit grid, 2-unit strokes) ------------------------------------------------

ICON_SIZE = 128
GRID = 24
LINE = 2.0


def icon_canvas():
    return Canvas(ICON_SIZE, ICON_SIZE / GRID)


def send_icon():
    c = icon_canvas()
    plane = polygon([(3.0, 20.5), (21.5, 12.0), (3.0, 3.5), (3.0, 10.2), (15.0, 12.0), (3.0, 13.8)])
    c.fill(grow(plane, 0.35), WHITE)
    return c


def stop_icon():
    c = icon_canvas()
    c.fill(box(12, 12, 6.0, 6.0, 1.6), WHITE)
    return c


def camera_icon():
    c = icon_canvas()
    body = box(12, 13.25, 9.5, 6.75, 2.5)
    bump = box(12, 6.0, 3.6, 2.0, 1.0)
    c.fill(stroke(union(body, bump), LINE), WHITE)
    c.fill(stroke(circle(12, 13.5, 3.6), LINE), WHITE)
    c.fill(circle(17.6, 9.9, 1.05), WHITE)
    return c


def microphone_icon():
    c = icon_canvas()
    c.fill(stroke(box(12, 8.0, 3.2, 5.5, 3.2), LINE), WHITE)
    c.fill(arc(12, 10.5, 6.8, 0, 180, LINE), WHITE)
    c.fill(segment(12, 17.3, 12, 21.0, LINE), WHITE)
    c.fill(segment(8.5, 21.0, 15.5, 21.0, LINE), WHITE)
    return c


def speaker_body():
    return polygon([(3.5, 9.0), (7.5, 9.0), (12.5, 4.5), (12.5, 19.5), (7.5, 15.0), (3.5, 15.0)])


def speaker_on_icon():
    c = icon_canvas()
    c.fill(stroke(speaker_body(), LINE), WHITE)
    c.fill(arc(13.0, 12.0, 3.8, -50, 50, LINE), WHITE)
    c.fill(arc(13.0, 12.0, 7.6, -55, 55, LINE), WHITE)
    return c


def speaker_off_icon():
    c = icon_canvas()
    c.fill(stroke(speaker_body(), LINE), WHITE)
    c.fill(segment(15.5, 9.0, 21.0, 15.0, LINE), WHITE)
    c.fill(segment(21.0, 9.0, 15.5, 15.0, LINE), WHITE)
    return c


def copy_icon():
    c = icon_canvas()
    back_sheet = box(9.25, 9.25, 5.75, 5.75, 2.0)
    front_sheet = box(14.75, 14.75, 5.75, 5.75, 2.0)
    c.fill(stroke(back_sheet, LINE), WHITE)
    c.erase(grow(front_sheet, LINE / 2 + 1.2))
    c.fill(stroke(front_sheet, LINE), WHITE)
    return c


def regenerate_icon():
    c = icon_canvas()
    cx, cy, r = 12.0, 12.5, 7.5
    start, end = -25.0, 265.0
    c.fill(arc(cx, cy, r, start, end, LINE), WHITE)
    a = math.radians(end)
    ex, ey = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)  # clockwise tangent
    c.fill(arrow_head(ex + tx * 3.2, ey + ty * 3.2, tx, ty, 5.4, 3.4), WHITE)
    return c


def settings_icon():
    c = icon_canvas()
    teeth = [box(12 + 7.6 * math.cos(k * math.pi / 4), 12 + 7.6 * math.sin(k * math.pi / 4),
                 1.9, 1.75, 0.7, angle=k * math.pi / 4) for k in range(8)]
    gear = union(circle(12, 12, 6.6), *teeth)
    c.fill(stroke(gear, LINE), WHITE)
    c.fill(stroke(circle(12, 12, 2.7), LINE), WHITE)
    return c


def back_icon():
    c = icon_canvas()
    c.fill(segment(4.5, 12, 19.5, 12, LINE), WHITE)
    c.fill(segment(4.5, 12, 11, 5.5, LINE), WHITE)
    c.fill(segment(4.5, 12, 11, 18.5, LINE), WHITE)
    return c


def history_icon():
    c = icon_canvas()
    cx, cy, r = 13.0, 12.0, 8.0
    start, end = 195.0, 155.0
    c.fill(arc(cx, cy, r, start, end, LINE), WHITE)
    a = math.radians(start)
    sx, sy = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = math.sin(a), -math.cos(a)  # counter-clockwise tangent
    c.fill(arrow_head(sx + tx * 3.0, sy + ty * 3.0, tx, ty, 5.2, 3.3), WHITE)
    c.fill(segment(13, 12, 13, 7.5, LINE), WHITE)
    c.fill(segment(13, 12, 16.2, 14.2, LINE), WHITE)
    return c


def image_icon():
    c = icon_canvas()
    frame = box(12, 12, 9.0, 8.0, 2.5)
    c.fill(stroke(frame, LINE), WHITE)
    c.fill(circle(8.6, 8.8, 1.7), WHITE)
    hills = polygon([(4.2, 18.0), (9.8, 12.2), (13.2, 15.4), (15.6, 13.0), (19.8, 17.2), (19.8, 18.0)])
    c.fill(grow(hills, 0.3), WHITE)
    return c


def share_icon():
    c = icon_canvas()
    a, b, d = (17.5, 5.8), (6.5, 12.0), (17.5, 18.2)
    c.fill(segment(a[0], a[1], b[0], b[1], LINE), WHITE)
    c.fill(segment(d[0], d[1], b[0], b[1], LINE), WHITE)
    for x, y in (a, b, d):
        c.fill(circle(x, y, 3.0), WHITE)
    return c


def image_placeholder():
    """Where a generated picture will be: a raised square with a faint picture icon."""
    c = Canvas(256)
    c.fill(box(128, 128, 128, 128, 0), SURFACE_RAISED)
    faint = hex_color(0x8A96A3, 0.55)
    c.fill(stroke(box(128, 128, 44, 38, 10), 5), faint)
    c.fill(circle(110, 112, 8), faint)
    hills = polygon([(90, 156), (117, 128), (133, 143), (145, 131), (166, 152), (166, 156)])
    c.fill(grow(hills, 1.5), faint)
    return c


def switch_camera_icon():
    c = icon_canvas()
    c.fill(arc(12, 12, 7.5, 200, 340, LINE), WHITE)
    c.fill(arc(12, 12, 7.5, 20, 160, LINE), WHITE)
    a = math.radians(340)
    ex, ey = 12 + 7.5 * math.cos(a), 12 + 7.5 * math.sin(a)
    c.fill(arrow_head(ex + 1.2, ey + 2.6, 0.25, 1.0, 4.6, 3.0), WHITE)
    a = math.radians(160)
    ex, ey = 12 + 7.5 * math.cos(a), 12 + 7.5 * math.sin(a)
    c.fill(arrow_head(ex - 1.2, ey - 2.6, -0.25, -1.0, 4.6, 3.0), WHITE)
    c.fill(stroke(circle(12, 12, 2.6), LINE), WHITE)
    return c


def folder_icon():
    c = icon_canvas()
    body = box(12, 13.5, 9.0, 6.0, 1.8)
    tab = box(7.5, 7.2, 4.0, 1.6, 1.0)
    c.fill(stroke(union(body, tab), LINE), WHITE)
    return c


def file_icon():
    c = icon_canvas()
    c.fill(stroke(box(12, 12, 6.5, 8.5, 1.8), LINE), WHITE)
    for y in (9.0, 12.5, 16.0):
        c.fill(segment(8.8, y, 15.2, y, LINE * 0.8), WHITE)
    return c


def upload_icon():
    c = icon_canvas()
    c.fill(segment(12, 15.5, 12, 5.5, LINE), WHITE)
    c.fill(arrow_head(12, 3.6, 0, -1, 5.0, 3.6), WHITE)
    c.fill(segment(4.5, 14.5, 4.5, 19.5, LINE), WHITE)
    c.fill(segment(4.5, 19.5, 19.5, 19.5, LINE), WHITE)
    c.fill(segment(19.5, 19.5, 19.5, 14.5, LINE), WHITE)
    return c


def rename_icon():
    c = icon_canvas()
    # A pencil leaning to the right, its tip at the bottom left, over a short line.
    c.fill(stroke(box(12.5, 10.5, 2.4, 7.6, 0.6, angle=math.pi / 4), LINE), WHITE)
    c.fill(segment(13.8, 7.0, 17.2, 10.4, LINE * 0.8), WHITE)
    c.fill(grow(polygon([(4.0, 20.0), (5.2, 15.6), (8.4, 18.8)]), 0.2), WHITE)
    c.fill(segment(12.0, 20.0, 20.0, 20.0, LINE), WHITE)
    return c


def trash_icon():
    c = icon_canvas()
    c.fill(stroke(polygon([(6.2, 7.5), (17.8, 7.5), (16.6, 20.5), (7.4, 20.5)]), LINE), WHITE)
    c.fill(segment(4.0, 7.0, 20.0, 7.0, LINE), WHITE)
    c.fill(stroke(box(12, 4.6, 2.8, 1.4, 0.8), LINE * 0.8), WHITE)
    for x in (10.0, 14.0):
        c.fill(segment(x, 10.5, x, 17.5, LINE * 0.8), WHITE)
    return c


def export_icon():
    c = icon_canvas()
    c.fill(segment(12, 3.5, 12, 13.5, LINE), WHITE)
    c.fill(arrow_head(12, 15.4, 0, 1, 5.0, 3.6), WHITE)
    c.fill(segment(4.5, 14.5, 4.5, 19.5, LINE), WHITE)
    c.fill(segment(4.5, 19.5, 19.5, 19.5, LINE), WHITE)
    c.fill(segment(19.5, 19.5, 19.5, 14.5, LINE), WHITE)
    return c


def search_icon():
    c = icon_canvas()
    c.fill(stroke(circle(10.5, 10.5, 6.0), LINE), WHITE)
    c.fill(segment(15.0, 15.0, 20.0, 20.0, LINE * 1.2), WHITE)
    return c


# --- avatar and logo ----------------------------------------------------------------------

def avatar():
    c = Canvas(256)
    # Accent disc, a little lighter towards the top left.
    c.fill(circle(128, 128, 124),
           lambda u, v: mix(ACCENT_LIGHT, ACCENT, (u + v) * 0.6 - 0.1))
    # Antenna.
    c.fill(segment(128, 44, 128, 72, 9), SURFACE)
    c.fill(circle(128, 40, 12), TEXT)
    c.fill(circle(124, 36, 4), WHITE)
    # Ears, then the head.
    for x in (44, 212):
        c.fill(box(x, 142, 12, 22, 8), MUTED)
    c.fill(box(128, 144, 84, 68, 44), lambda u, v: mix(WHITE, TEXT, v * 1.4 - 0.3))
    # Visor with glowing eyes and a smile.
    c.fill(box(128, 142, 64, 42, 36), SURFACE)
    for x in (100, 156):
        c.fill(circle(x, 132, 19), hex_color(0x3FB68B, 0.35))
        c.fill(circle(x, 132, 13), GLOW)
        c.fill(circle(x - 4, 128, 4), WHITE)
    c.fill(arc(128, 146, 16, 30, 150, 7), GLOW)
    return c


def logo(size=512):
    c = Canvas(size, size / 512)
    c.fill(box(256, 256, 240, 240, 112),
           lambda u, v: mix(SURFACE_RAISED, BACKGROUND, v * 1.1 - 0.05))
    bubble = union(box(256, 250, 156, 122, 72),
                   grow(polygon([(176, 330), (150, 414), (262, 354)]), 6))
    c.fill(bubble, lambda u, v: mix(ACCENT_LIGHT, ACCENT, v * 1.6 - 0.3))
    # Antenna.
    c.fill(segment(256, 128, 256, 92, 16), ACCENT_LIGHT)
    c.fill(circle(256, 78, 22), ACCENT_LIGHT)
    # Face.
    for x in (200, 312):
        c.fill(box(x, 228, 18, 30, 18), BACKGROUND)
        c.fill(circle(x - 6, 214, 6), hex_color(0xFFFFFF, 0.85))
    c.fill(arc(256, 262, 54, 28, 152, 18), BACKGROUND)
    return c


def svg_color(color):
    return "#%02x%02x%02x" % tuple(int(round(v * 255)) for v in color[:3])


def logo_svg():
    """The logo as SVG, shape for shape. A gradient mix(a, b, v * k + o) runs from a at
    v = -o / k to b at v = (1 - o) / k across the 512-unit square."""

    def gradient(name, a, b, k, o):
        return (f'<linearGradient id="{name}" x1="0" y1="0" x2="0" y2="512" '
                f'gradientUnits="userSpaceOnUse">'
                f'<stop offset="{-o / k:.4f}" stop-color="{svg_color(a)}"/>'
                f'<stop offset="{(1 - o) / k:.4f}" stop-color="{svg_color(b)}"/></linearGradient>')

    def arc_path(cx, cy, r, start_deg, end_deg):
        a0, a1 = math.radians(start_deg), math.radians(end_deg)
        x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
        x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
        return f"M{x0:.2f} {y0:.2f}A{r} {r} 0 0 1 {x1:.2f} {y1:.2f}"

    bg, accent = svg_color(BACKGROUND), svg_color(ACCENT_LIGHT)
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">',
        "<defs>",
        gradient("plate", SURFACE_RAISED, BACKGROUND, 1.1, -0.05),
        gradient("bubble", ACCENT_LIGHT, ACCENT, 1.6, -0.3),
        "</defs>",
        '<rect x="16" y="16" width="480" height="480" rx="112" fill="url(#plate)"/>',
        '<rect x="100" y="128" width="312" height="244" rx="72" fill="url(#bubble)"/>',
        '<path d="M176 330L150 414L262 354Z" fill="url(#bubble)" stroke="url(#bubble)" '
        'stroke-width="12" stroke-linejoin="round"/>',
        f'<path d="M256 128V92" stroke="{accent}" stroke-width="16" stroke-linecap="round"/>',
        f'<circle cx="256" cy="78" r="22" fill="{accent}"/>',
    ]
    for x in (200, 312):
        parts.append(f'<rect x="{x - 18}" y="198" width="36" height="60" rx="18" fill="{bg}"/>')
        parts.append(f'<circle cx="{x - 6}" cy="214" r="6" fill="#ffffff" fill-opacity="0.85"/>')
    parts.append(f'<path d="{arc_path(256, 262, 54, 28, 152)}" fill="none" stroke="{bg}" '
                 'stroke-width="18" stroke-linecap="round"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


ICON_SIZES = (48, 128, 256)


def write_icons(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for size in ICON_SIZES:
        logo(size).save(os.path.join(out_dir, f"tulvor-{size}.png"))
        print(f"tulvor-{size}.png  {size}x{size}")
    with open(os.path.join(out_dir, "tulvor.svg"), "w") as f:
        f.write(logo_svg())
    print("tulvor.svg")


# --- language flags (round, 96 px; the selected picture adds an accent ring) ----------------

FLAG_SIZE = 96
FLAG_R = 38.0
FLAG_C = FLAG_SIZE / 2


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def flag_canvas():
    return Canvas(FLAG_SIZE, 1.0)


def disc():
    return circle(FLAG_C, FLAG_C, FLAG_R)


def bands(c, colors, vertical):
    """Equal bands across the disc, left to right or top to bottom."""
    n = len(colors)
    left, size = FLAG_C - FLAG_R, 2 * FLAG_R / n
    for i, color in enumerate(colors):
        lo = left + i * size
        half = size / 2 + (0.5 if i + 1 < n else 0)
        if vertical:
            shape = box(lo + size / 2, FLAG_C, half, FLAG_R + 1)
        else:
            shape = box(FLAG_C, lo + size / 2, FLAG_R + 1, half)
        c.fill(intersect(disc(), shape), color)


def star(cx, cy, r, points=5, inner=0.45, turn=-math.pi / 2):
    pts = []
    for i in range(points * 2):
        a = turn + i * math.pi / points
        rr = r if i % 2 == 0 else r * inner
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return polygon(pts)


RED = hex_color(0xD62B3A)
BLUE = hex_color(0x25408F)
GREEN = hex_color(0x1E8C4E)
GOLD = hex_color(0xF5C518)
BLACK = hex_color(0x1A1A1A)
SNOW = hex_color(0xFFFFFF)


def flag_en():
    c = flag_canvas()
    c.fill(disc(), SNOW)
    top, stripe = FLAG_C - FLAG_R, 2 * FLAG_R / 13
    for i in range(0, 13, 2):
        c.fill(intersect(disc(), box(FLAG_C, top + (i + 0.5) * stripe, FLAG_R + 1, stripe / 2)), RED)
    canton = box(FLAG_C - FLAG_R / 2, top + 7 * stripe / 2, FLAG_R / 2 + 0.5, 7 * stripe / 2)
    c.fill(intersect(disc(), canton), BLUE)
    for row in range(3):
        for col in range(3):
            c.fill(circle(22 + col * 9, 22 + row * 8, 1.6), SNOW)
    return c


def flag_tr():
    c = flag_canvas()
    c.fill(disc(), RED)
    c.fill(subtract(circle(42, FLAG_C, 17), circle(47, FLAG_C, 13.5)), SNOW)
    c.fill(star(61, FLAG_C, 8, turn=math.pi), SNOW)
    return c


def flag_fr():
    c = flag_canvas()
    bands(c, [BLUE, SNOW, RED], True)
    return c


def flag_de():
    c = flag_canvas()
    bands(c, [BLACK, RED, GOLD], False)
    return c


def flag_es():
    c = flag_canvas()
    bands(c, [RED, GOLD, GOLD, RED], False)
    c.fill(box(34, FLAG_C, 5, 7, 2), hex_color(0xAD1519))
    return c


def flag_ja():
    c = flag_canvas()
    c.fill(disc(), SNOW)
    c.fill(circle(FLAG_C, FLAG_C, 15), hex_color(0xBC002D))
    return c


def flag_it():
    c = flag_canvas()
    bands(c, [GREEN, SNOW, RED], True)
    return c


def flag_pt():
    c = flag_canvas()
    c.fill(disc(), RED)
    c.fill(intersect(disc(), box(FLAG_C - FLAG_R + 15, FLAG_C, 15.5, FLAG_R + 1)),
           hex_color(0x006600))
    c.fill(stroke(circle(40, FLAG_C, 11), 3), GOLD)
    c.fill(box(40, FLAG_C + 1, 5, 6, 2.5), SNOW)
    return c


def flag_ar():
    c = flag_canvas()
    c.fill(disc(), hex_color(0x006C35))
    # The inscription, drawn as flowing strokes, and the sword under it.
    for x0 in (26, 40, 54):
        c.fill(arc(x0 + 6, 40, 6, 180, 360, 2.2), SNOW)
        c.fill(segment(x0, 40, x0, 33, 2.2), SNOW)
    c.fill(segment(26, 58, 70, 58, 2.6), SNOW)
    c.fill(segment(64, 54, 64, 62, 2.6), SNOW)
    return c


def selected(draw):
    def picture():
        c = draw()
        c.fill(stroke(circle(FLAG_C, FLAG_C, FLAG_R + 5), 4), ACCENT)
        return c
    return picture


# --- suggestion categories, the category panel and the persona cards ------------------------

def close_icon():
    c = icon_canvas()
    c.fill(segment(6, 6, 18, 18, LINE), WHITE)
    c.fill(segment(18, 6, 6, 18, LINE), WHITE)
    return c


def chevron_icon():
    c = icon_canvas()
    c.fill(segment(6, 9.5, 12, 15.5, LINE), WHITE)
    c.fill(segment(18, 9.5, 12, 15.5, LINE), WHITE)
    return c


def sparkle(cx, cy, r, waist):
    """A four-pointed star, its points r from the centre and its waist `waist` wide."""
    pts = []
    for k in range(8):
        a = k * math.pi / 4 - math.pi / 2
        d = r if k % 2 == 0 else waist
        pts.append((cx + d * math.cos(a), cy + d * math.sin(a)))
    return polygon(pts)


def suggestions_icon():
    c = icon_canvas()
    c.fill(stroke(sparkle(10.5, 13, 7.5, 2.2), LINE * 0.9), WHITE)
    c.fill(grow(sparkle(18.5, 6.0, 3.2, 0.9), 0.2), WHITE)
    return c


def category_general():
    c = icon_canvas()
    bubble = union(box(12, 10.5, 8.5, 6.5, 3.5), polygon([(7, 15), (7, 20.5), (12.5, 16.5)]))
    c.fill(stroke(bubble, LINE), WHITE)
    for x in (8.5, 12, 15.5):
        c.fill(circle(x, 10.5, 1.15), WHITE)
    return c


def category_games():
    c = icon_canvas()
    c.fill(stroke(box(12, 13, 9.5, 5.8, 5.0), LINE), WHITE)
    c.fill(segment(5.8, 13, 10.2, 13, LINE), WHITE)
    c.fill(segment(8, 10.8, 8, 15.2, LINE), WHITE)
    c.fill(circle(15.4, 12.0, 1.2), WHITE)
    c.fill(circle(17.8, 14.4, 1.2), WHITE)
    return c


def category_education():
    c = icon_canvas()
    cap = polygon([(12, 4.5), (22, 9.5), (12, 14.5), (2, 9.5)])
    c.fill(stroke(cap, LINE), WHITE)
    c.fill(stroke(box(12, 15.2, 5.2, 3.0, 2.4), LINE), WHITE)
    c.erase(grow(polygon([(12, 6.6), (19.2, 9.9), (12, 13.1), (4.8, 9.9)]), 0.1))
    c.fill(stroke(cap, LINE), WHITE)
    c.fill(segment(21, 10, 21, 16, LINE), WHITE)
    return c


def category_astrology():
    c = icon_canvas()
    moon = subtract(circle(10.5, 12, 7.5), circle(14.5, 9.5, 6.2))
    c.fill(grow(moon, 0.1), WHITE)
    c.fill(grow(sparkle(18, 16.5, 3.6, 1.0), 0.2), WHITE)
    c.fill(circle(19.5, 6.0, 1.0), WHITE)
    return c


def category_health():
    c = icon_canvas()
    heart = union(circle(8.4, 9.6, 4.4), circle(15.6, 9.6, 4.4),
                  polygon([(4.3, 11.2), (12, 20.0), (19.7, 11.2), (12, 8.0)]))
    c.fill(stroke(heart, LINE), WHITE)
    c.fill(segment(6.5, 12.5, 9.5, 12.5, LINE * 0.8), WHITE)
    c.fill(segment(9.5, 12.5, 11, 10, LINE * 0.8), WHITE)
    c.fill(segment(11, 10, 13, 15, LINE * 0.8), WHITE)
    c.fill(segment(13, 15, 14.5, 12.5, LINE * 0.8), WHITE)
    c.fill(segment(14.5, 12.5, 17.5, 12.5, LINE * 0.8), WHITE)
    return c


def category_food():
    c = icon_canvas()
    for x in (5.5, 8, 10.5):
        c.fill(segment(x, 3.5, x, 9, LINE * 0.8), WHITE)
    c.fill(stroke(box(8, 9.5, 2.5, 1.0, 1.0), LINE * 0.8), WHITE)
    c.fill(segment(8, 10, 8, 20.5, LINE), WHITE)
    blade = polygon([(16.5, 3.5), (19.5, 6.0), (19.5, 12.5), (16.5, 12.5)])
    c.fill(grow(blade, 0.6), WHITE)
    c.fill(segment(17.2, 12, 17.2, 20.5, LINE), WHITE)
    return c


def category_career():
    c = icon_canvas()
    c.fill(stroke(box(12, 13.5, 9.0, 6.5, 2.0), LINE), WHITE)
    c.fill(stroke(box(12, 5.8, 3.4, 2.2, 1.2), LINE), WHITE)
    c.erase(box(12, 8.2, 2.4, 0.9))
    c.fill(segment(3, 12, 21, 12, LINE), WHITE)
    c.fill(box(12, 12.5, 1.8, 1.8, 0.6), WHITE)
    return c


def category_beauty():
    c = icon_canvas()
    c.fill(stroke(sparkle(10, 13.5, 7.5, 2.0), LINE * 0.9), WHITE)
    c.fill(grow(sparkle(18.5, 5.5, 3.2, 0.9), 0.2), WHITE)
    c.fill(grow(sparkle(19.0, 18.5, 2.4, 0.7), 0.2), WHITE)
    return c


def category_technology():
    c = icon_canvas()
    c.fill(stroke(box(12, 12, 6.5, 6.5, 1.8), LINE), WHITE)
    c.fill(box(12, 12, 2.6, 2.6, 0.6), WHITE)
    for k in (-3.0, 0.0, 3.0):
        c.fill(segment(12 + k, 2.5, 12 + k, 5.5, LINE * 0.8), WHITE)
        c.fill(segment(12 + k, 18.5, 12 + k, 21.5, LINE * 0.8), WHITE)
        c.fill(segment(2.5, 12 + k, 5.5, 12 + k, LINE * 0.8), WHITE)
        c.fill(segment(18.5, 12 + k, 21.5, 12 + k, LINE * 0.8), WHITE)
    return c


def category_sport():
    c = icon_canvas()
    c.fill(stroke(circle(12, 12, 8.5), LINE), WHITE)
    c.fill(arc(1.5, 12, 8.0, -48, 48, LINE * 0.85), WHITE)
    c.fill(arc(22.5, 12, 8.0, 132, 228, LINE * 0.85), WHITE)
    c.fill(segment(12, 3.5, 12, 20.5, LINE * 0.85), WHITE)
    return c


def category_travel():
    c = icon_canvas()
    plane = polygon([(21.0, 3.0), (3.5, 10.5), (10.0, 13.0), (12.5, 20.5)])
    c.fill(stroke(plane, LINE * 0.9), WHITE)
    c.fill(segment(10.0, 13.0, 21.0, 3.0, LINE * 0.9), WHITE)
    return c


def category_finance():
    c = icon_canvas()
    c.fill(segment(3.5, 20.5, 20.5, 20.5, LINE), WHITE)
    for x, h in ((6.5, 5.0), (12, 9.0), (17.5, 13.0)):
        c.fill(stroke(box(x, 18.0 - h / 2, 1.8, h / 2 + 0.6, 0.8), LINE * 0.85), WHITE)
    c.fill(segment(4.5, 10, 10, 5.5, LINE * 0.85), WHITE)
    c.fill(segment(10, 5.5, 13, 7.5, LINE * 0.85), WHITE)
    c.fill(segment(13, 7.5, 19.5, 2.8, LINE * 0.85), WHITE)
    return c


CATEGORIES = {
    "general": category_general, "games": category_games, "education": category_education,
    "astrology": category_astrology, "health": category_health, "food": category_food,
    "career": category_career, "beauty": category_beauty, "technology": category_technology,
    "sport": category_sport, "travel": category_travel, "finance": category_finance,
}

# The persona cards' frame strips: a chosen card glows in the persona's own colour from left to
# right; a card not chosen keeps a quiet grey with a trace of it.
PERSONA_COLORS = {
    "assistant": 0x3FB68B, "tutor": 0x5AA9FF, "chef": 0xF29E4C, "travel": 0x2EC4B6,
    "career": 0xB388FF, "writer": 0xF06292, "coder": 0xFFD166,
}


def persona_frame(value, chosen):
    def picture():
        c = Canvas(64)
        base = hex_color(value)
        if chosen:
            paint = lambda u, v: mix(mix(base, WHITE, 0.35), base, u)
        else:
            quiet = mix(SURFACE_RAISED, base, 0.22)
            paint = lambda u, v: mix(quiet, SURFACE_RAISED, u * 0.6)
        c.fill(box(32, 32, 32, 32, 0), paint)
        return c
    return picture


FLAGS = {
    "en": flag_en, "tr": flag_tr, "fr": flag_fr, "de": flag_de, "es": flag_es,
    "ja": flag_ja, "it": flag_it, "pt": flag_pt, "ar": flag_ar,
}


PICTURES = {
    "avatar": avatar,
    "send": send_icon,
    "stop": stop_icon,
    "camera": camera_icon,
    "microphone": microphone_icon,
    "speaker_on": speaker_on_icon,
    "speaker_off": speaker_off_icon,
    "copy": copy_icon,
    "regenerate": regenerate_icon,
    "settings": settings_icon,
    "back": back_icon,
    "history": history_icon,
    "image": image_icon,
    "share": share_icon,
    "image_placeholder": image_placeholder,
    "switch_camera": switch_camera_icon,
    "folder": folder_icon,
    "file": file_icon,
    "upload": upload_icon,
    "rename": rename_icon,
    "trash": trash_icon,
    "export": export_icon,
    "search": search_icon,
    "logo": logo,
}
PICTURES.update({"close": close_icon, "chevron": chevron_icon, "suggestions": suggestions_icon})
for name, draw in CATEGORIES.items():
    PICTURES["category_" + name] = draw
for name, value in PERSONA_COLORS.items():
    PICTURES["persona_" + name] = persona_frame(value, False)
    PICTURES["persona_" + name + "_selected"] = persona_frame(value, True)
for code, draw in FLAGS.items():
    PICTURES["flag_" + code] = draw
    PICTURES["flag_" + code + "_selected"] = selected(draw)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) > 1 and sys.argv[1] == "--icons":
        write_icons(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "packaging", "icons"))
        return
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "pictures")
    os.makedirs(out_dir, exist_ok=True)
    only = set(sys.argv[2:])
    for name, draw in PICTURES.items():
        if only and name not in only:
            continue
        canvas = draw()
        canvas.save(os.path.join(out_dir, name + ".png"))
        print(f"{name}.png  {canvas.size}x{canvas.size}")


if __name__ == "__main__":
    main()

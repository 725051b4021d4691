#!/usr/bin/env python3
"""Mountain ridges for the installer's pictures, printed as ImageMagick draw commands.

    ridges.py PRESET WIDTH HEIGHT

prints one line per ridge of the preset, farthest first: the highest point and the base line
(pixels from the top), the crest and valley colours and the ridge as an ImageMagick path closed
along the bottom edge, separated by "|".  make-art.sh fills each path with a vertical gradient
from the crest colour to the valley colour.  The ridge lines are soft, rounded peaks (a sum of bell curves
with a gentle ripple) so that they read as hills after rain rather than as sharp rock.  A fixed
seed per ridge keeps every run identical.
"""
import math
import random
import sys

# Each ridge: (base line, peak height, seed, number of peaks, crest colour, valley colour),
# the valley colour being the haze that gathers at the foot of the range;
# base line and height as fractions of the picture's height.
PRESETS = {
    # The full-screen wallpaper: five ranges fading into the haze of a clearing sky.
    "wallpaper": [
        (0.62, 0.22, 11, 4, "#4D6E9F", "#93AED0"),
        (0.70, 0.19, 23, 5, "#3B5B8B", "#7391BC"),
        (0.78, 0.17, 37, 4, "#2B4672", "#56739F"),
        (0.87, 0.15, 41, 5, "#1C2F50", "#3A5479"),
        (0.97, 0.13, 53, 3, "#111B30", "#1E3050"),
    ],
    # The windows' background: a few low, dark ranges along the bottom edge only.
    "window": [
        (0.84, 0.13, 7, 3, "#262B36", "#20242C"),
        (0.92, 0.10, 19, 4, "#21252E", "#1D2027"),
        (1.00, 0.07, 29, 3, "#1D2026", "#1B1D22"),
    ],
    # The lower strip of a window (bg_down.jpg): one range, barely lighter than the panel.
    "strip": [
        (0.80, 0.45, 61, 3, "#25282F", "#202227"),
        (1.00, 0.35, 67, 4, "#202226", "#1E1F23"),
    ],
    # Showcase slides: the same ranges in the light of four times of day.
    "slide-dawn": [
        (0.70, 0.22, 71, 4, "#7FA6D8", "#5477AE"),
        (0.82, 0.20, 73, 3, "#4D6FA6", "#33507F"),
        (0.96, 0.16, 79, 4, "#263E66", "#1A2B49"),
    ],
    "slide-day": [
        (0.72, 0.22, 83, 5, "#6C9CD6", "#4A78B4"),
        (0.84, 0.18, 89, 4, "#3E69A6", "#2C4E82"),
        (0.97, 0.15, 97, 3, "#1F3966", "#16284A"),
    ],
    "slide-dusk": [
        (0.70, 0.20, 101, 4, "#7A78B8", "#54568F"),
        (0.83, 0.18, 103, 5, "#48497E", "#33345E"),
        (0.97, 0.15, 107, 3, "#24264A", "#191A36"),
    ],
    "slide-night": [
        (0.72, 0.20, 109, 4, "#3D5786", "#2B4068"),
        (0.84, 0.17, 113, 4, "#2A3D62", "#1E2D4A"),
        (0.97, 0.14, 127, 5, "#172238", "#10182A"),
    ],
}


def profile(width, base, height, seed, peaks, steps):
    """Heights of one ridge line at steps + 1 evenly spaced points, in pixels from the top."""
    rng = random.Random(seed)
    bells = []
    for i in range(peaks):
        centre = (i + rng.uniform(0.15, 0.85)) / peaks
        spread = rng.uniform(0.045, 0.11)
        lift = rng.uniform(0.45, 1.0)
        bells.append((centre, spread, lift))
    ripple = [(rng.uniform(4, 9), rng.uniform(0, math.tau), rng.uniform(0.03, 0.07)) for _ in range(3)]
    raw = []
    for s in range(steps + 1):
        u = s / steps
        h = 0.15
        for centre, spread, lift in bells:
            h += lift * math.exp(-((u - centre) / spread) ** 2 / 2)
        for freq, phase, amp in ripple:
            h += amp * math.sin(freq * math.tau * u + phase)
        raw.append(max(h, 0.0))
    top = max(raw)
    return [(s / steps * width, base - height * h / top) for s, h in enumerate(raw)]


def smooth_path(points, bottom):
    """A closed path through the points with Catmull-Rom curves, closed along the bottom edge."""
    def fmt(p):
        return "%.1f,%.1f" % p
    cmds = ["M %s,%.1f" % ("%.1f" % (points[0][0] - 2), bottom), "L " + fmt((points[0][0] - 2, points[0][1]))]
    for i in range(len(points) - 1):
        p0 = points[max(i - 1, 0)]
        p1 = points[i]
        p2 = points[i + 1]
        p3 = points[min(i + 2, len(points) - 1)]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        cmds.append("C %s %s %s" % (fmt(c1), fmt(c2), fmt(p2)))
    last = points[-1]
    cmds.append("L %.1f,%.1f" % (last[0] + 2, last[1]))
    cmds.append("L %.1f,%.1f Z" % (last[0] + 2, bottom))
    return " ".join(cmds)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in PRESETS:
        sys.exit("usage: ridges.py {%s} WIDTH HEIGHT" % ",".join(sorted(PRESETS)))
    name, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    for base, amp, seed, peaks, crest, valley in PRESETS[name]:
        points = profile(width, height * base, height * amp, seed, peaks, 96)
        print("%d|%d|%s|%s|path '%s'" % (round(height * (base - amp)), round(height * base),
                                         crest, valley, smooth_path(points, height + 2)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the project's own test signatures into this folder.

Each file is a pen trajectory in the text form the simulator reads (a count
line, then one "X Y T B AZ AL P" line per sample, CR LF line ends, Y growing
upwards, absolute times in milliseconds), drawn from curves, not recorded
from anyone. The set covers what the tests need from real handwriting:
looped cursive strokes, several strokes with hovering between them, a dot,
long and short signatures, pressure from faint to full, and times that step
backwards by a few milliseconds as tablets' clocks do.

    python3 tests/data/signatures/make-corpus.py     # rewrites the *.TXT files

The output depends on nothing but this script, so running it again gives
the same bytes.
"""

import math
import os
import pathlib
import random

HERE = pathlib.Path(__file__).resolve().parent


def loops(x0, y0, width, height, count, samples, rng):
    """A cursive run of `count` loops, left to right."""
    points = []
    for i in range(samples):
        t = i / (samples - 1)
        a = t * count * 2 * math.pi
        x = x0 + t * width + 0.18 * width / count * math.cos(a + math.pi)
        y = y0 + height * (0.5 + 0.5 * math.sin(a)) * (0.7 + 0.3 * math.sin(3 * t))
        points.append((x + rng.uniform(-6, 6), y + rng.uniform(-6, 6)))
    return points


def arc(cx, cy, r, start, end, samples):
    return [
        (cx + r * math.cos(start + (end - start) * i / (samples - 1)),
         cy + r * math.sin(start + (end - start) * i / (samples - 1)))
        for i in range(samples)
    ]


def line(x0, y0, x1, y1, samples):
    return [(x0 + (x1 - x0) * i / (samples - 1), y0 + (y1 - y0) * i / (samples - 1))
            for i in range(samples)]


def pressure_curve(n, low, high, rng):
    """Pressure rising at the start of a stroke and fading at its end."""
    out = []
    for i in range(n):
        t = i / max(1, n - 1)
        envelope = math.sin(math.pi * min(1.0, 0.15 + 0.85 * t)) ** 0.5
        out.append(max(1, min(1023, int(low + (high - low) * envelope + rng.uniform(-15, 15)))))
    return out


def write(name, strokes, rng, start=20000000, step=10, hover=4, backstep=False,
          low=120, high=900):
    """strokes: lists of (x, y); hover samples (pressure 0) join them."""
    rows = []
    t = start
    for s, stroke in enumerate(strokes):
        if s > 0:
            (px, py), (nx, ny) = rows[-1][0:2], stroke[0]
            for h in range(1, hover + 1):
                f = h / (hover + 1)
                t += step
                rows.append((px + (nx - px) * f, py + (ny - py) * f, t, 1, 0))
        pressures = pressure_curve(len(stroke), low, high, rng)
        for i, (x, y) in enumerate(stroke):
            t += step
            if backstep and s == 1 and i == 3:
                t -= 3 * step // 2
            rows.append((x, y, t, 0 if i == 0 else 1, pressures[i]))
    lines = [str(len(rows))]
    for x, y, t, b, p in rows:
        azimuth = 1250 + int(40 * math.sin(t / 700))
        altitude = 450 + int(30 * math.cos(t / 900))
        lines.append(f"{int(round(x))} {int(round(y))} {t} {b} {azimuth} {altitude} {p}")
    data = ("\r\n".join(lines) + "\r\n").encode()
    path = HERE / name
    tmp = path.with_suffix(".tmp")
    tmp.write_bytes(data)
    os.replace(tmp, path)


def main():
    rng = random.Random(17)
    # One long looped stroke, the shape of a quick scrawl.
    write("SCRIBBLE.TXT", [loops(2000, 3000, 6000, 2400, 6, 160, rng)], rng)
    # A name and a flourish: three strokes with hovering between them.
    write("NAME.TXT", [
        loops(1500, 4200, 2600, 1800, 3, 70, rng),
        loops(4400, 4000, 3400, 1600, 4, 90, rng),
        line(1400, 3400, 8200, 3600, 30),
    ], rng, backstep=True)
    # Initials with a dot: a one-sample stroke among longer ones.
    write("INITIALS.TXT", [
        line(2500, 3000, 2500, 7000, 25) + arc(3300, 6000, 800, math.pi, -0.5 * math.pi, 25),
        [(4600, 6900)],
        arc(6200, 5000, 1500, 0.3, 2 * math.pi - 0.3, 60),
    ], rng, low=300, high=1023)
    # Many short strokes, faint: hatching across the pad.
    write("HATCH.TXT",
          [line(1500 + 600 * k, 2500, 2100 + 600 * k, 7000, 12) for k in range(11)],
          rng, hover=2, low=20, high=260)
    # Long: a page of handwriting, well over a thousand samples.
    write("LONG.TXT", [loops(800, 1000 + 1500 * row, 8400, 1100, 12, 260, rng)
                       for row in range(5)], rng, step=5)
    # Short: a tick.
    write("TICK.TXT", [line(4000, 5000, 4400, 4400, 4) + line(4400, 4400, 5600, 6400, 8)], rng)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the app's interface sounds to resources/sounds/ as 16-bit mono 44.1 kHz WAV files.

Every clip is synthesised here from sines, soft square waves and filtered noise, so the
output is the same on every run (the noise uses fixed seeds). Clips are normalised to a
peak of about -6 dBFS and get short fades so that they start and end without a click.
The typing clip and the background music are built on circular buffers so that they loop
seamlessly.

Usage: tools/make_sounds.py [OUTPUT_DIR]   (default: resources/sounds next to this folder)
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 44100
PEAK = 0.5  # -6 dBFS
TWO_PI = 2.0 * math.pi


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def add(buf, start, samples, wrap=False):
    """Mixes samples into buf from sample index start (wrapping around the end if asked)."""
    n = len(buf)
    for i, s in enumerate(samples):
        j = start + i
        if wrap:
            buf[j % n] += s
        elif j < n:
            buf[j] += s


def envelope(n, attack, release):
    """Linear attack, then an exponential-ish release to zero over the whole clip."""
    a = max(1, int(attack * RATE))
    out = []
    for i in range(n):
        t = i / RATE
        ramp = min(1.0, i / a)
        out.append(ramp * math.exp(-t / release))
    return out


def tone(seconds, freq, amp=1.0, attack=0.004, decay=0.08, harmonics=((1, 1.0),), glide=None):
    """A decaying tone. freq may glide linearly to `glide` over the tone's length."""
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out = []
    phase = 0.0
    end_freq = glide if glide is not None else freq
    for i in range(n):
        f = freq + (end_freq - freq) * (i / max(1, n - 1))
        phase += TWO_PI * f / RATE
        s = 0.0
        for mult, weight in harmonics:
            s += weight * math.sin(phase * mult)
        out.append(amp * env[i] * s)
    fade = min(n, int(0.005 * RATE))  # the tone may be cut while still sounding
    for k in range(fade):
        out[n - 1 - k] *= k / fade
    return out


def bell(seconds, freq, amp=1.0):
    """A soft bell: a fundamental with a few inharmonic partials that fade faster."""
    n = int(seconds * RATE)
    partials = ((1.0, 1.0, 0.9), (2.0, 0.35, 0.45), (2.76, 0.18, 0.25), (5.4, 0.06, 0.12))
    out = []
    attack = int(0.003 * RATE)
    for i in range(n):
        t = i / RATE
        ramp = min(1.0, i / attack)
        s = 0.0
        for mult, weight, decay in partials:
            s += weight * math.exp(-t / decay) * math.sin(TWO_PI * freq * mult * t)
        out.append(amp * ramp * s)
    return out


def noise(seconds, seed, cutoff_start, cutoff_end=None, highpass=0.0):
    """White noise through a one-pole low-pass whose cutoff moves from start to end (Hz),
    optionally minus a low-passed copy (a crude high-pass) to thin it out."""
    rnd = random.Random(seed)
    n = int(seconds * RATE)
    end = cutoff_end if cutoff_end is not None else cutoff_start
    lp = 0.0
    hp_state = 0.0
    hp_coef = 1.0 - math.exp(-TWO_PI * highpass / RATE) if highpass > 0 else 0.0
    out = []
    for i in range(n):
        cutoff = cutoff_start + (end - cutoff_start) * (i / max(1, n - 1))
        coef = 1.0 - math.exp(-TWO_PI * cutoff / RATE)
        lp += coef * (rnd.uniform(-1.0, 1.0) - lp)
        s = lp
        if hp_coef:
            hp_state += hp_coef * (s - hp_state)
            s -= hp_state
        out.append(s)
    return out


def shape(samples, fn):
    n = len(samples)
    return [s * fn(i / RATE, i / max(1, n - 1)) for i, s in enumerate(samples)]


def finish(buf, fade_in=0.003, fade_out=0.02, peak=PEAK):
    """Normalises to the peak and applies raised-cosine fades at both ends."""
    top = max((abs(s) for s in buf), default=0.0)
    scale = peak / top if top > 0 else 0.0
    n = len(buf)
    fi = max(1, int(fade_in * RATE))
    fo = max(1, int(fade_out * RATE))
    out = []
    for i, s in enumerate(buf):
        g = scale
        if i < fi:
            g *= 0.5 - 0.5 * math.cos(math.pi * i / fi)
        if i >= n - fo:
            g *= 0.5 - 0.5 * math.cos(math.pi * (n - 1 - i) / fo)
        out.append(s * g)
    return out


def note(name):
    """Frequency of a note such as 'A4', 'C#5'."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semis -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2.0 ** ((semis + (octave - 4) * 12) / 12.0)


SOFT_SQUARE = ((1, 1.0), (3, 0.22), (5, 0.08))
WARM = ((1, 1.0), (2, 0.25), (3, 0.08))


# --- the clips -----------------------------------------------------------------------------

def click():
    buf = silence(0.12)
    add(buf, 0, tone(0.12, 1500, decay=0.018, harmonics=((1, 1.0), (2.01, 0.3))))
    add(buf, 0, [0.35 * s for s in shape(noise(0.01, 1, 6000), lambda t, u: 1 - u)])
    return finish(buf, fade_out=0.03)


def select():
    buf = silence(0.18)
    add(buf, 0, tone(0.09, note("E6"), decay=0.035, harmonics=WARM))
    add(buf, int(0.055 * RATE), tone(0.125, note("B6"), decay=0.045, harmonics=WARM))
    return finish(buf, fade_out=0.04)


def back():
    buf = silence(0.15)
    add(buf, 0, tone(0.15, 1000, glide=560, decay=0.045, harmonics=WARM))
    return finish(buf, fade_out=0.04)


def send():
    buf = silence(0.35)
    whoosh = noise(0.35, 2, 400, 5000, highpass=250)
    whoosh = shape(whoosh, lambda t, u: math.sin(math.pi * u) ** 1.5)
    add(buf, 0, whoosh)
    lift = tone(0.35, 420, glide=1100, attack=0.08, decay=0.25, harmonics=((1, 1.0),))
    add(buf, 0, [0.12 * s for s in shape(lift, lambda t, u: math.sin(math.pi * u))])
    return finish(buf, fade_in=0.02, fade_out=0.05)


def capture():
    buf = silence(0.3)
    for start, seed, level, cut in ((0.0, 3, 1.0, 7000), (0.11, 4, 0.7, 5000)):
        burst = noise(0.06, seed, cut, highpass=900)
        burst = shape(burst, lambda t, u: math.exp(-t / 0.012))
        add(buf, int(start * RATE), [level * s for s in burst])
        body = tone(0.05, 320 if seed == 3 else 260, decay=0.012)
        add(buf, int(start * RATE), [0.5 * level * s for s in body])
    return finish(buf, fade_out=0.05)


def switch():
    buf = silence(0.2)
    add(buf, 0, tone(0.08, note("A5"), decay=0.025, harmonics=SOFT_SQUARE))
    add(buf, int(0.07 * RATE), tone(0.13, note("E6"), decay=0.035, harmonics=SOFT_SQUARE))
    return finish(buf, fade_out=0.04)


def scan():
    n = int(0.8 * RATE)
    buf = []
    phase = 0.0
    for i in range(n):
        u = i / (n - 1)
        f = 700 + 700 * math.sin(math.pi * u) ** 2
        phase += TWO_PI * f / RATE
        trem = 0.75 + 0.25 * math.sin(TWO_PI * 14 * i / RATE)
        s = math.sin(phase) + 0.2 * math.sin(2 * phase)
        buf.append(s * trem * math.sin(math.pi * u) ** 0.7)
    add(buf, 0, [0.25 * s for s in shape(noise(0.8, 5, 3000, highpass=1200),
                                          lambda t, u: math.sin(math.pi * u))])
    return finish(buf, fade_in=0.02, fade_out=0.06)


def scan_open():
    buf = silence(0.4)
    for k, name in enumerate(("C6", "E6", "G6")):
        add(buf, int(k * 0.07 * RATE), tone(0.4 - k * 0.07, note(name), decay=0.07, harmonics=WARM))
    return finish(buf, fade_out=0.06)


def two_notes(first, second, harmonics, length=0.25):
    buf = silence(length)
    add(buf, 0, tone(0.12, note(first), decay=0.05, harmonics=harmonics))
    add(buf, int(0.09 * RATE), tone(length - 0.09, note(second), decay=0.06, harmonics=harmonics))
    return finish(buf, fade_out=0.05)


def sound_on():
    return two_notes("E5", "A5", WARM)


def sound_off():
    return two_notes("A5", "E5", WARM)


def record_start():
    return two_notes("G5", "D6", SOFT_SQUARE)


def record_stop():
    return two_notes("D6", "G5", SOFT_SQUARE)


def robot_voice(seconds, freq_fn, amp_fn, harmonics=SOFT_SQUARE):
    """A tone whose pitch and level follow functions of time (seconds, 0..1 position)."""
    n = int(seconds * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        u = i / max(1, n - 1)
        phase += TWO_PI * freq_fn(t, u) / RATE
        s = 0.0
        for mult, weight in harmonics:
            s += weight * math.sin(phase * mult)
        out.append(s * amp_fn(t, u))
    return out


def robot_circle():
    # A warble that spins round: the pitch circles up and down three times.
    buf = robot_voice(0.9, lambda t, u: 620 + 260 * math.sin(TWO_PI * 3.3 * t),
                      lambda t, u: math.sin(math.pi * u) ** 0.6)
    return finish(buf, fade_in=0.01, fade_out=0.08)


def robot_fly():
    # Takes off: a glide from low to high with a breath of air under it.
    buf = robot_voice(0.9, lambda t, u: 260 + 1200 * u ** 1.6,
                      lambda t, u: min(1.0, u * 8) * (1 - u) ** 0.8, harmonics=WARM)
    air = shape(noise(0.9, 6, 600, 4500, highpass=300), lambda t, u: math.sin(math.pi * u))
    add(buf, 0, [0.35 * s for s in air])
    return finish(buf, fade_in=0.01, fade_out=0.08)


def robot_middle():
    # A happy chatter of short bleeps.
    buf = silence(0.9)
    pattern = (("C6", 0.00, 0.10), ("G5", 0.13, 0.10), ("E6", 0.26, 0.10), ("A5", 0.39, 0.10),
               ("C6", 0.52, 0.09), ("G6", 0.64, 0.24))
    for name, start, length in pattern:
        f = note(name)
        add(buf, int(start * RATE), tone(length, f, glide=f * 1.04, decay=length * 0.6,
                                         harmonics=SOFT_SQUARE))
    return finish(buf, fade_out=0.08)


def splash():
    buf = silence(1.4)
    for k, name in enumerate(("C5", "E5", "G5", "C6")):
        start = int(k * 0.11 * RATE)
        add(buf, start, bell(1.4 - k * 0.11, note(name), amp=1.0 - 0.08 * k))
    return finish(buf, fade_out=0.25)


def robot_intro():
    # "Hi there!": a few friendly bleeps that end on a rising question.
    buf = silence(1.0)
    pattern = (("E6", "E6", 0.00, 0.09), ("C6", "C6", 0.12, 0.09), ("G6", "G6", 0.24, 0.12),
               ("D6", "D6", 0.42, 0.08), ("E6", "C7", 0.55, 0.30))
    for a, b, start, length in pattern:
        add(buf, int(start * RATE), tone(length, note(a), glide=note(b), attack=0.006,
                                         decay=length * 0.7, harmonics=SOFT_SQUARE))
    return finish(buf, fade_out=0.1)


def typing():
    # Soft key ticks at an uneven pace; written into a circular buffer so the end runs into
    # the start without a seam when the clip loops.
    buf = silence(1.2)
    rnd = random.Random(7)
    t = 0.02
    while t < 1.2 - 0.01:
        level = rnd.uniform(0.55, 1.0)
        tick = noise(0.03, rnd.randrange(1 << 30), rnd.uniform(3500, 6000), highpass=1500)
        tick = shape(tick, lambda tt, u: math.exp(-tt / 0.004))
        body = tone(0.03, rnd.uniform(900, 1300), attack=0.0005, decay=0.006)
        add(buf, int(t * RATE), [level * (a + 0.4 * b) for a, b in zip(tick, body)], wrap=True)
        t += rnd.uniform(0.07, 0.16)
    top = max(abs(s) for s in buf)
    return [s * 0.4 / top for s in buf]  # no fades: the loop must stay continuous


def music():
    # A calm eight-second loop for behind the app: four chords (Am, F, C, G) as a soft pad,
    # with a slow arpeggio over them. Written into a circular buffer so that it loops without
    # a seam; quieter than the interface sounds.
    length = 8.0
    buf = silence(length)
    chords = [("A3", "C4", "E4"), ("F3", "A3", "C4"), ("C3", "E3", "G3"), ("G3", "B3", "D4")]
    for i, chord in enumerate(chords):
        start = int(i * 2.0 * RATE)
        for name in chord:
            pad = tone(2.6, note(name), amp=0.22, attack=0.5, decay=1.2, harmonics=WARM)
            add(buf, start, pad, wrap=True)
        for k, name in enumerate(chord + (chord[1],)):
            up = name[:-1] + str(int(name[-1]) + 1)
            add(buf, start + int(k * 0.5 * RATE), bell(0.9, note(up), amp=0.12), wrap=True)
    top = max(abs(s) for s in buf)
    return [s * 0.25 / top for s in buf]  # no fades: the loop must stay continuous


CLIPS = {
    "click": (click, 0.12),
    "select": (select, 0.18),
    "back": (back, 0.15),
    "send": (send, 0.35),
    "capture": (capture, 0.3),
    "switch": (switch, 0.2),
    "scan": (scan, 0.8),
    "scan_open": (scan_open, 0.4),
    "sound_on": (sound_on, 0.25),
    "sound_off": (sound_off, 0.25),
    "robot_circle": (robot_circle, 0.9),
    "robot_fly": (robot_fly, 0.9),
    "robot_middle": (robot_middle, 0.9),
    "record_start": (record_start, 0.25),
    "record_stop": (record_stop, 0.25),
    "splash": (splash, 1.4),
    "robot_intro": (robot_intro, 1.0),
    "typing": (typing, 1.2),
    "music": (music, 8.0),
}


def write_wav(path, samples):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767)))))
                      for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sounds")
    os.makedirs(out_dir, exist_ok=True)
    for name, (make, length) in CLIPS.items():
        samples = make()
        want = int(round(length * RATE))
        samples = (samples + [0.0] * want)[:want]  # exactly the declared length
        write_wav(os.path.join(out_dir, name + ".wav"), samples)
        peak = max(abs(s) for s in samples)
        db = 20 * math.log10(peak) if peak > 0 else float("-inf")
        print(f"{name}.wav  {length:.2f} s  peak {db:.1f} dBFS")


if __name__ == "__main__":
    main()

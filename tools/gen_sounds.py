#!/usr/bin/env python3
"""Writes the game's sounds into assets/sounds/, synthesised from scratch.

    python3 tools/gen_sounds.py [OUTDIR]

Everything is made here from sine, square and noise voices with simple
envelopes, so the output is the same on every run:

  music_menu.wav   16 s loop, C major, relaxed    (IMA ADPCM, 22050 Hz mono)
  music_level.wav  16 s loop, A minor, driving    (IMA ADPCM, 22050 Hz mono)
  engine.wav       1 s seamless diesel hum, resampled live for its pitch
  click.wav        button release
  hit.wav          a rock striking the truck

The loops are 4-bit IMA ADPCM, which SDL reads natively, to stay under
200 KB; the short effects are plain 16-bit PCM.
"""

import math
import os
import random
import struct
import sys

RATE = 22050
TAU = 2.0 * math.pi


def note_hz(name):
    """'A4' -> 440.0; sharps as 'C#4'."""
    names = {"C": -9, "C#": -8, "D": -7, "D#": -6, "E": -5, "F": -4, "F#": -3, "G": -2,
             "G#": -1, "A": 0, "A#": 1, "B": 2}
    pitch, octave = name[:-1], int(name[-1])
    return 440.0 * 2.0 ** ((names[pitch] + 12 * (octave - 4)) / 12.0)


class Track:
    """A buffer `seconds` long; notes that run past the end wrap to the start,
    so the file loops without a seam."""

    def __init__(self, seconds):
        self.n = int(round(seconds * RATE))
        self.buf = [0.0] * self.n

    def add(self, start, samples):
        i0 = int(start * RATE)
        n = self.n
        buf = self.buf
        for k, v in enumerate(samples):
            buf[(i0 + k) % n] += v

    def normalised(self, peak=0.89):
        top = max(1e-9, max(abs(v) for v in self.buf))
        return [v * peak / top for v in self.buf]


def envelope(n, attack, decay, sustain, release):
    a, d, r = int(attack * RATE), int(decay * RATE), int(release * RATE)
    out = []
    for i in range(n + r):
        if i < a:
            g = i / max(a, 1)
        elif i < a + d:
            g = 1.0 - (1.0 - sustain) * (i - a) / max(d, 1)
        elif i < n:
            g = sustain
        else:
            g = sustain * (1.0 - (i - n) / max(r, 1))
        out.append(g)
    return out


def voice(freq, seconds, kind, volume, attack=0.005, decay=0.1, sustain=0.6, release=0.08):
    n = int(seconds * RATE)
    env = envelope(n, attack, decay, sustain, release)
    out = []
    phase = 0.0
    step = freq / RATE
    for i, g in enumerate(env):
        if kind == "sine":
            s = math.sin(TAU * phase)
        elif kind == "soft":  # a few odd harmonics: a mellow square
            s = (math.sin(TAU * phase) + math.sin(3 * TAU * phase) / 5.0 +
                 math.sin(5 * TAU * phase) / 11.0)
        elif kind == "pad":  # detuned pair with even harmonics
            s = (math.sin(TAU * phase) + 0.5 * math.sin(2 * TAU * phase * 1.003) +
                 0.25 * math.sin(3 * TAU * phase * 0.997))
        elif kind == "pluck":  # bright attack that mellows
            bright = math.exp(-i / (0.05 * RATE))
            s = math.sin(TAU * phase) + bright * 0.6 * math.sin(2 * TAU * phase) + \
                bright * 0.3 * math.sin(3 * TAU * phase)
        else:
            raise ValueError(kind)
        out.append(s * g * volume)
        phase += step
    return out


def kick(volume):
    out = []
    phase = 0.0
    for i in range(int(0.28 * RATE)):
        t = i / RATE
        f = 45.0 + 90.0 * math.exp(-t * 28.0)
        phase += f / RATE
        out.append(math.sin(TAU * phase) * math.exp(-t * 11.0) * volume)
    return out


def noise_hit(seconds, decay, volume, rng, tone=0.0, tone_hz=180.0, smooth=0.0):
    out = []
    last = 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        w = rng.uniform(-1.0, 1.0)
        last = last * smooth + w * (1.0 - smooth)
        s = last + tone * math.sin(TAU * tone_hz * t)
        out.append(s * math.exp(-t * decay) * volume)
    return out


def drums(track, bars, beat, pattern, rng):
    """pattern: per eighth note of a bar, a string of 'k' kick, 's' snare, 'h' hat."""
    for bar in range(bars):
        for step, hits in enumerate(pattern):
            at = (bar * 8 + step) * beat / 2.0
            if "k" in hits:
                track.add(at, kick(0.9))
            if "s" in hits:
                track.add(at, noise_hit(0.18, 22.0, 0.35, rng, tone=0.5, tone_hz=190.0))
            if "h" in hits:
                track.add(at, noise_hit(0.05, 90.0, 0.12, rng))


def chord_tones(root, minor):
    base = note_hz(root)
    third = 3 if minor else 4
    return [base, base * 2 ** (third / 12.0), base * 2 ** (7 / 12.0)]


# Samples in one ADPCM block of 512 bytes: loops are whole blocks long, so
# the last block needs no padding and the loop point has no seam.
ADPCM_BLOCK = 512
ADPCM_SAMPLES = (ADPCM_BLOCK - 4) * 2 + 1


def song(chords, bpm, style, seed):
    rng = random.Random(seed)
    bars = len(chords)
    # The tempo bends by a hair so the loop is a whole number of blocks.
    blocks = math.ceil(bars * 4 * 60.0 / bpm * RATE / ADPCM_SAMPLES)
    seconds = blocks * ADPCM_SAMPLES / RATE
    beat = seconds / (bars * 4)
    track = Track(seconds)
    for bar, (root, minor) in enumerate(chords):
        t0 = bar * 4 * beat
        tones = chord_tones(root + "3", minor)
        bass = note_hz(root + "2")
        # Pad: the chord held through the bar.
        for f in tones:
            track.add(t0, voice(f, 4 * beat, "pad", 0.07, attack=0.25, decay=0.5, sustain=0.7,
                                release=0.4))
        if style == "menu":
            for k in range(4):
                track.add(t0 + k * beat, voice(bass, beat * 0.9, "pluck", 0.32, decay=0.3,
                                               sustain=0.3))
            # Arpeggio in eighths, an octave up.
            order = [0, 1, 2, 1, 0, 2, 1, 2]
            for k, idx in enumerate(order):
                track.add(t0 + k * beat / 2.0, voice(tones[idx] * 2.0, beat * 0.45, "soft", 0.1,
                                                     decay=0.15, sustain=0.25))
        else:
            for k in range(8):
                f = bass * (2.0 if k % 4 == 3 else 1.0)
                track.add(t0 + k * beat / 2.0, voice(f, beat * 0.42, "soft", 0.26, decay=0.12,
                                                     sustain=0.5))
            # A short riff on the chord's tones, answered every other bar.
            riff = [(0, 0, 1.0), (1.5, 2, 0.5), (2, 1, 0.5), (3, 2, 1.0)]
            if bar % 2:
                riff = [(0, 2, 0.5), (0.5, 1, 0.5), (1, 0, 1.5), (3, 1, 0.5)]
            for at, idx, length in riff:
                track.add(t0 + at * beat, voice(tones[idx] * 2.0, beat * length, "pluck", 0.16,
                                                decay=0.2, sustain=0.4))
    if style == "menu":
        drums(track, bars, beat, ["kh", "h", "h", "h", "sh", "h", "h", "h"], rng)
    else:
        drums(track, bars, beat, ["kh", "h", "sh", "kh", "kh", "h", "sh", "h"], rng)
    return track.normalised()


def engine_hum():
    """One second of a diesel at idle: every partial fits a whole number of
    cycles in the second, so the loop has no seam."""
    rng = random.Random(7)
    n = RATE
    out = [0.0] * n
    fire = 28.0  # firing pulses per second
    partials = [(56.0, 0.5), (84.0, 0.3), (112.0, 0.35), (168.0, 0.18), (224.0, 0.1),
                (336.0, 0.05)]
    rumble = 0.0
    for i in range(n):
        t = i / RATE
        pulse = 0.55 + 0.45 * math.sin(TAU * fire * t) ** 2
        s = sum(a * math.sin(TAU * f * t + f * 0.1) for f, a in partials)
        rumble = rumble * 0.97 + rng.uniform(-1.0, 1.0) * 0.03
        out[i] = (s * pulse + rumble * 2.5) * 0.5
    top = max(abs(v) for v in out)
    return [v * 0.8 / top for v in out]


def click():
    out = []
    for i in range(int(0.045 * RATE)):
        t = i / RATE
        s = math.sin(TAU * 1700.0 * t) * 0.7 + math.sin(TAU * 2600.0 * t) * 0.3
        out.append(s * math.exp(-t * 120.0) * 0.8)
    return out


def hit():
    rng = random.Random(3)
    out = []
    last = 0.0
    phase = 0.0
    for i in range(int(0.45 * RATE)):
        t = i / RATE
        f = 40.0 + 80.0 * math.exp(-t * 18.0)
        phase += f / RATE
        thud = math.sin(TAU * phase) * math.exp(-t * 9.0)
        last = last * 0.8 + rng.uniform(-1.0, 1.0) * 0.2
        crunch = last * math.exp(-t * 25.0) * 1.6
        clank = (math.sin(TAU * 523.0 * t) + 0.6 * math.sin(TAU * 1307.0 * t)) * math.exp(-t * 14.0) * 0.25
        out.append((thud + crunch + clank) * 0.7)
    return out


def pcm16(samples):
    return b"".join(struct.pack("<h", max(-32768, min(32767, int(round(v * 32767))))) for v in samples)


def write_pcm(path, samples):
    data = pcm16(samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
         60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
         337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411,
         1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358,
         5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
         20350, 22385, 24623, 27086, 29794, 32767]
INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def write_adpcm(path, samples, block_align=ADPCM_BLOCK):
    """Mono IMA ADPCM: each block starts with the exact sample and step index,
    then two 4-bit codes per byte, low nibble first."""
    per_block = (block_align - 4) * 2 + 1
    ints = [max(-32768, min(32767, int(round(v * 32767)))) for v in samples]
    blocks = []
    index = 0
    for b0 in range(0, len(ints), per_block):
        chunk = ints[b0:b0 + per_block]
        chunk += [chunk[-1]] * (per_block - len(chunk))
        predicted = chunk[0]
        out = bytearray(struct.pack("<hBB", predicted, index, 0))
        codes = []
        for s in chunk[1:]:
            step = STEPS[index]
            diff = s - predicted
            code = 0
            if diff < 0:
                code = 8
                diff = -diff
            if diff >= step:
                code |= 4
                diff -= step
            if diff >= step >> 1:
                code |= 2
                diff -= step >> 1
            if diff >= step >> 2:
                code |= 1
            delta = step >> 3
            if code & 4:
                delta += step
            if code & 2:
                delta += step >> 1
            if code & 1:
                delta += step >> 2
            predicted = predicted - delta if code & 8 else predicted + delta
            predicted = max(-32768, min(32767, predicted))
            index = max(0, min(88, index + INDEX[code & 7]))
            codes.append(code)
        for k in range(0, len(codes), 2):
            out.append(codes[k] | (codes[k + 1] << 4))
        blocks.append(bytes(out))
    data = b"".join(blocks)
    avg = RATE * block_align // per_block
    fmt = struct.pack("<HHIIHHHH", 0x11, 1, RATE, avg, block_align, 4, 2, per_block)
    fact = struct.pack("<I", len(samples))
    with open(path, "wb") as f:
        size = 4 + (8 + len(fmt)) + (8 + len(fact)) + (8 + len(data))
        f.write(b"RIFF" + struct.pack("<I", size) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"fact" + struct.pack("<I", len(fact)) + fact)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "sounds")
    os.makedirs(out, exist_ok=True)
    menu = [("C", False), ("G", False), ("A", True), ("F", False),
            ("C", False), ("G", False), ("F", False), ("G", False)]
    level = [("A", True), ("F", False), ("C", False), ("G", False),
             ("A", True), ("F", False), ("G", False), ("E", True)]
    write_adpcm(os.path.join(out, "music_menu.wav"), song(menu, 120, "menu", 11))
    write_adpcm(os.path.join(out, "music_level.wav"), song(level, 120, "level", 12))
    write_pcm(os.path.join(out, "engine.wav"), engine_hum())
    write_pcm(os.path.join(out, "click.wav"), click())
    write_pcm(os.path.join(out, "hit.wav"), hit())
    for name in sorted(os.listdir(out)):
        print("%-16s %7d bytes" % (name, os.path.getsize(os.path.join(out, name))))


if __name__ == "__main__":
    main()

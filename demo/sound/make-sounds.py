#!/usr/bin/env python3
"""Synthesises the demo title's sounds as 16-bit PCM WAV files into a folder: two tunes,
three character voices and a hummed background voice, two effects, a rain ambience that
loops, and the system sounds SSE01..SSE09. Standard library only; deterministic (fixed
random seeds), and quick enough to run on every demo build.

Usage: make-sounds.py OUT_DIR"""
import math
import random
import struct
import sys
import operator
import wave
from array import array
from itertools import accumulate, repeat
from pathlib import Path

MUSIC_RATE = 44100
VOICE_RATE = 22050  # voices differ from the device rate, so playing them resamples
TABLE = 2048  # samples in one cycle of a wavetable
TAU = 2 * math.pi


def write_wav(path, rate, channels):
    """channels: one list of floats (-1..1) per channel, all of the same length; a sound
    that would clip is scaled down to fit instead."""
    peak = max(max(max(c), -min(c)) for c in channels)
    scale = 32767 / max(1.0, peak)
    frames = array("h", bytes(2 * len(channels) * len(channels[0])))
    for k, c in enumerate(channels):
        frames[k::len(channels)] = array("h", [int(v * scale) for v in c])
    if sys.byteorder != "little":
        frames.byteswap()
    with wave.open(str(path), "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


def wavetable(partials):
    """One cycle of a harmonic tone: partials is a list of (harmonic, gain)."""
    table = [0.0] * TABLE
    for harmonic, gain in partials:
        for i in range(TABLE):
            table[i] += gain * math.sin(TAU * harmonic * i / TABLE)
    peak = max(abs(v) for v in table)
    return [v / peak for v in table]


def note_freq(name):
    """'C4', 'F#5', 'Bb3' -> Hz (A4 = 440)."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        steps, rest = steps + 1, rest[1:]
    elif rest.startswith("b"):
        steps, rest = steps - 1, rest[1:]
    return 440.0 * 2 ** ((steps + 12 * (int(rest) - 4)) / 12)


_tone_cache = {}


def tone(table, freq, length, rate, attack, decay, release, vibrato=0.0):
    """A note of `length` samples: linear attack (s), exponential decay (per s) and a
    linear release over the last `release` seconds. Cached, since tunes repeat notes."""
    key = (id(table), freq, length, rate, attack, decay, release, vibrato)
    if key in _tone_cache:
        return _tone_cache[key]
    step = freq * TABLE / rate
    mask = TABLE - 1
    envelope = accumulate(repeat(math.exp(-decay / rate), length), operator.mul)
    if vibrato:
        wobble = TAU * 5.0 / rate
        depth = vibrato * step / wobble  # the phase offset whose slope is vibrato * step
        out = [table[int(i * step + depth * math.sin(wobble * i)) & mask] * e for i, e in zip(range(length), envelope)]
    else:
        out = [table[int(i * step) & mask] * e for i, e in zip(range(length), envelope)]
    attack_n = min(length, max(1, int(attack * rate)))
    release_n = min(length, max(1, int(release * rate)))
    for i in range(attack_n):
        out[i] *= i / attack_n
    for i in range(release_n):
        out[length - 1 - i] *= i / release_n
    _tone_cache[key] = out
    return out


def place(buffer, start, samples, gain):
    end = min(len(buffer), start + len(samples))
    buffer[start:end] = [b + gain * v for b, v in zip(buffer[start:end], samples)]


def pan(first, second):
    """Two (mono buffer, position 0 = left .. 1 = right) pairs -> left, right."""
    (a, pa), (b, pb) = first, second
    gains = [(math.cos(p * math.pi / 2), math.sin(p * math.pi / 2)) for p in (pa, pb)]
    (la, ra), (lb, rb) = gains
    left = [la * x + lb * y for x, y in zip(a, b)]
    right = [ra * x + rb * y for x, y in zip(a, b)]
    return left, right


def tune_one():
    """About 12 s at 120 beats a minute in C major: electric-piano chords with a bass on
    the left, a bell-like melody on the right. Loops from its start."""
    rate, beat = MUSIC_RATE, 0.5
    length = int(24 * beat * rate)
    keys_table = wavetable([(1, 1.0), (2, 0.45), (3, 0.2), (4, 0.12), (6, 0.05)])
    lead_table = wavetable([(1, 1.0), (2, 0.3), (3, 0.25), (5, 0.08)])
    chords = [  # (beat, beats, notes)
        (0, 4, ["C4", "E4", "G4"]), (4, 4, ["A3", "C4", "E4"]), (8, 4, ["F3", "A3", "C4"]),
        (12, 4, ["G3", "B3", "D4"]), (16, 2, ["F3", "A3", "C4"]), (18, 2, ["G3", "B3", "D4"]),
        (20, 4, ["E3", "G3", "C4"]),
    ]
    bass = {0: "C2", 4: "A1", 8: "F1", 12: "G1", 16: "F1", 18: "G1", 20: "C2"}
    melody = [  # (beat, beats, note)
        (0, 1, "E5"), (1, 1, "G5"), (2, 1.5, "C6"), (3.5, 0.5, "B5"),
        (4, 2, "A5"), (6, 1, "E5"), (7, 1, "C5"),
        (8, 1, "F5"), (9, 1, "A5"), (10, 1, "C6"), (11, 1, "A5"),
        (12, 1.5, "G5"), (13.5, 0.5, "F5"), (14, 1, "E5"), (15, 1, "D5"),
        (16, 1, "C5"), (17, 1, "F5"), (18, 1, "D5"), (19, 1, "B4"),
        (20, 4, "C5"),
    ]
    keys = [0.0] * length
    for at, beats, notes in chords:
        # Each chord is struck on its first beat and again, softer, halfway through.
        for offset in range(0, beats, 2):
            n = int(min(beats - offset, 2) * beat * rate)
            for name in notes:
                gain = 0.13 if offset == 0 else 0.09
                place(keys, int((at + offset) * beat * rate), tone(keys_table, note_freq(name), n, rate, 0.01, 1.2, 0.08), gain)
    for at, name in bass.items():
        beats = 2 if at in (16, 18) else 4
        n = int(beats * beat * rate)
        place(keys, int(at * beat * rate), tone(keys_table, note_freq(name) * 2, n, rate, 0.01, 0.6, 0.1), 0.22)
    lead = [0.0] * length
    for at, beats, name in melody:
        n = int(beats * beat * rate)
        place(lead, int(at * beat * rate), tone(lead_table, note_freq(name), n, rate, 0.005, 2.5, 0.06), 0.3)
    return pan((keys, 0.3), (lead, 0.72))


def tune_two():
    """6 s in A minor, three beats to the bar at 120 beats a minute: a harp's broken chords
    on the left and a flute with vibrato on the right."""
    rate, beat = MUSIC_RATE, 0.5
    length = int(12 * beat * rate)
    harp_table = wavetable([(1, 1.0), (2, 0.5), (3, 0.3), (4, 0.2), (5, 0.1)])
    flute_table = wavetable([(1, 1.0), (2, 0.12), (3, 0.05)])
    harp = [0.0] * length
    bars = [["A2", "E3", "A3", "C4", "E4", "C4"], ["D3", "A3", "D4", "F4", "A4", "F4"],
            ["E3", "B3", "E4", "G#4", "B4", "G#4"], ["A2", "E3", "A3", "C4", "E4", "A4"]]
    for b, notes in enumerate(bars):
        for k, name in enumerate(notes):
            at = (b * 3 + k * 0.5) * beat
            place(harp, int(at * rate), tone(harp_table, note_freq(name), int(1.2 * rate), rate, 0.004, 3.0, 0.1), 0.16)
    flute = [0.0] * length
    melody = [(0, 2, "E5"), (2, 1, "C5"), (3, 2, "D5"), (5, 1, "F5"), (6, 1.5, "E5"), (7.5, 0.5, "D5"),
              (8, 1, "B4"), (9, 3, "A4")]
    for at, beats, name in melody:
        n = int(beats * beat * rate)
        place(flute, int(at * beat * rate), tone(flute_table, note_freq(name), n, rate, 0.06, 0.3, 0.08, 0.006), 0.3)
    return pan((harp, 0.25), (flute, 0.7))


# Formant centres (Hz) and their widths for the vowels the voices use, and a hummed "m".
FORMANTS = {
    "a": [(800, 1.0, 110), (1200, 0.6, 130), (2500, 0.25, 200)],
    "i": [(300, 1.0, 70), (2300, 0.45, 160), (3000, 0.3, 220)],
    "o": [(500, 1.0, 90), (850, 0.7, 110), (2500, 0.15, 200)],
    "e": [(500, 1.0, 90), (1900, 0.5, 150), (2500, 0.25, 200)],
    "m": [(250, 1.0, 60), (1100, 0.05, 150), (2200, 0.03, 200)],
}


def vowel_table(vowel, f0, rate):
    """One cycle of a voice at f0: its harmonics weighted by the vowel's formants."""
    partials = []
    k = 1
    while k * f0 < min(4000, rate / 2 - 200):
        f = k * f0
        gain = sum(g * math.exp(-((f - c) / w) ** 2 / 2) for c, g, w in FORMANTS[vowel])
        partials.append((k, gain / k ** 0.3 + 0.02 / k))
        k += 1
    return wavetable(partials)


def voice(vowels, f0, duration, contour, seed):
    """A short vocal sound gliding through `vowels` (equal parts) at pitch f0, whose pitch
    follows contour(t) (a factor, t from 0 to 1)."""
    rate = VOICE_RATE
    n = int(duration * rate)
    tables = [vowel_table(v, f0, rate) for v in vowels]
    rng = random.Random(seed)
    out = [0.0] * n
    phase = 0.0
    parts = len(tables) - 1
    for i in range(n):
        t = i / n
        where = t * parts
        a = min(int(where), parts - 1) if parts else 0
        mix = where - a if parts else 0.0
        j = int(phase) & (TABLE - 1)
        v = tables[a][j] * (1 - mix) + (tables[a + 1][j] * mix if parts else 0.0)
        env = min(1.0, i / (0.04 * rate), (n - i) / (0.12 * rate))
        out[i] = 0.6 * env * v + 0.004 * env * (rng.random() - 0.5)  # a little breath
        phase += f0 * contour(t) * TABLE / rate
    return out


def hum_loop():
    """2 s of Mio humming on "m", seamless when looped: the pitch, its vibrato and the
    swell all complete whole cycles within the loop."""
    rate = VOICE_RATE
    n = 2 * rate
    f0 = 220.0  # 440 cycles in the loop
    table = vowel_table("m", f0, rate)
    out = [0.0] * n
    for i in range(n):
        t = i / rate
        phase = f0 * t + 0.6 * math.sin(TAU * 3 * t)  # vibrato of 3 whole cycles a second
        v = table[int(phase * TABLE) & (TABLE - 1)]
        out[i] = 0.45 * (0.8 + 0.2 * math.cos(TAU * 0.5 * t)) * v
    return out


def bell(freq, duration, rate, strike=1.0):
    n = int(duration * rate)
    partials = [(1.0, 1.0, 2.2), (2.0, 0.5, 3.0), (2.76, 0.35, 4.5), (5.4, 0.2, 7.0), (8.93, 0.1, 10.0)]
    out = [0.0] * n
    for ratio, gain, decay in partials:
        w = TAU * freq * ratio / rate
        k = math.exp(-decay / rate)
        env = gain * strike
        for i in range(n):
            out[i] += env * math.sin(w * i)
            env *= k
    return out


def chime():
    """Two bell strokes, high then low, a little apart in the stereo field."""
    rate = MUSIC_RATE
    n = int(1.8 * rate)
    high, low = bell(1318.5, 1.8, rate), bell(987.8, 1.4, rate)
    left, right = [0.0] * n, [0.0] * n
    place(left, 0, high, 0.22)
    place(right, 0, high, 0.14)
    start = int(0.3 * rate)
    place(left, start, low, 0.14)
    place(right, start, low, 0.22)
    return left, right


def knock():
    """Two knocks on a wooden door: a damped low thump with a short burst of filtered noise."""
    rate = VOICE_RATE
    n = int(0.6 * rate)
    out = [0.0] * n
    rng = random.Random(7)
    for start in (0, int(0.17 * rate)):
        low = 0.0
        for i in range(n - start):
            t = i / rate
            thump = math.sin(TAU * 170 * t) * math.exp(-38 * t)
            low += 0.35 * ((rng.random() - 0.5) - low)
            out[start + i] += 0.7 * thump + 0.9 * low * math.exp(-90 * t)
    return out


def rain():
    """3 s of rain that loops: lowpassed noise with scattered drops, each channel its own,
    the last 0.3 s crossfaded into the first so the seam cannot be heard."""
    rate = MUSIC_RATE
    n = 3 * rate
    fade = int(0.3 * rate)
    channels = []
    for seed in (11, 12):
        rng = random.Random(seed)
        total = n + fade
        noise = [0.0] * total
        low = high = 0.0
        for i in range(total):
            x = rng.random() - 0.5
            low += 0.25 * (x - low)
            high += 0.02 * (low - high)
            noise[i] = 0.5 * (low - high)
        for _ in range(90):
            at = rng.randrange(total - 2000)
            freq = rng.uniform(2500, 5000)
            gain = rng.uniform(0.04, 0.12)
            w = TAU * freq / rate
            for i in range(1500):
                noise[at + i] += gain * math.sin(w * i) * math.exp(-i / 200)
        out = noise[:n]
        for i in range(fade):
            mix = i / fade
            out[i] = noise[n + i] * (1 - mix) + noise[i] * mix
        channels.append(out)
    return channels


def system_sound(number):
    """SSE01..SSE09: short clicks and blips for the menus (5 opens a screen, 6 closes it,
    1 changes a setting)."""
    rate = MUSIC_RATE
    rng = random.Random(100 + number)

    def sweep(f_from, f_to, duration, decay, gain=0.5, square=False):
        n = int(duration * rate)
        out = [0.0] * n
        phase = 0.0
        for i in range(n):
            t = i / n
            phase += TAU * (f_from + (f_to - f_from) * t) / rate
            v = math.sin(phase)
            if square:
                v = 0.6 if v >= 0 else -0.6
            out[i] = gain * v * math.exp(-decay * t) * min(1.0, i / 40, (n - i) / 80)
        return out

    def join(*parts):
        out = []
        for p in parts:
            out.extend(p)
        return out

    if number == 1:  # a click
        return [0.6 * (rng.random() - 0.5) * math.exp(-i / 90) + 0.4 * math.sin(TAU * 2000 * i / rate) * math.exp(-i / 150)
                for i in range(int(0.04 * rate))]
    if number == 2:
        return sweep(600, 1200, 0.08, 3)
    if number == 3:
        return sweep(1200, 600, 0.08, 3)
    if number == 4:
        return join(sweep(900, 900, 0.05, 2), [0.0] * int(0.03 * rate), sweep(900, 900, 0.05, 2))
    if number == 5:  # a screen opens
        return join(sweep(660, 660, 0.07, 1.5), sweep(990, 990, 0.11, 3))
    if number == 6:  # a screen closes
        return join(sweep(990, 990, 0.07, 1.5), sweep(660, 660, 0.11, 3))
    if number == 7:  # a tick
        return sweep(3000, 2800, 0.02, 5, 0.4)
    if number == 8:  # refused
        return sweep(200, 180, 0.15, 1, 0.35, square=True)
    # 9: accepted, a major third struck together
    a, b = sweep(880, 880, 0.25, 4, 0.3), sweep(1108.7, 1108.7, 0.25, 4, 0.3)
    return [x + y for x, y in zip(a, b)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_wav(out / "music01.wav", MUSIC_RATE, tune_one())
    write_wav(out / "music02.wav", MUSIC_RATE, tune_two())
    write_wav(out / "aoi_001.wav", VOICE_RATE, [voice("aoi", 300, 1.3, lambda t: 1.0 + 0.12 * math.sin(math.pi * t), 1)])
    write_wav(out / "mio_001.wav", VOICE_RATE, [voice("mio", 260, 1.1, lambda t: 1.1 - 0.2 * t, 2)])
    write_wav(out / "ren_001.wav", VOICE_RATE, [voice("em", 130, 1.6, lambda t: 1.0 + 0.08 * t - 0.15 * t * t, 3)])
    write_wav(out / "bgv_mio.wav", VOICE_RATE, [hum_loop()])
    write_wav(out / "se_chime.wav", MUSIC_RATE, list(chime()))
    write_wav(out / "se_knock.wav", VOICE_RATE, [knock()])
    write_wav(out / "amb_rain.wav", MUSIC_RATE, rain())
    for number in range(1, 10):
        write_wav(out / f"SSE{number:02d}.wav", MUSIC_RATE, [system_sound(number)])


if __name__ == "__main__":
    main()

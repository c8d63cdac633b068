#!/usr/bin/env python3
"""Writes the benchmark's data files, the same bytes on every run.

gen.py KIND LINES END PATH
  KIND  words: lines of mixed-case words and blanks, some blank lines, and
        MARKERS marker lines spread evenly through the file;
        long: long lines of words (about 100 KB each), markers as for words
  LINES number of lines
  END   crlf or lf

The numbers come from a fixed linear congruential generator, not from the
language's random module, so that the files do not change with its version.
"""
import sys

MARKER = b"Talvorn Bench Marker"
MARKERS = 8

WORDS = [
    b"alpha", b"Bravo", b"CHARLIE", b"delta", b"Echo", b"foxtrot", b"Golf", b"HOTEL",
    b"india", b"Juliett", b"kilo", b"Lima", b"MIKE", b"november", b"Oscar", b"papa",
    b"Quebec", b"romeo", b"SIERRA", b"tango", b"Uniform", b"victor", b"Whiskey", b"x-ray",
    b"Yankee", b"zulu", b"amber", b"Basalt", b"copper", b"Dune", b"ember", b"Fjord",
    b"granite", b"Harbour", b"island", b"JASPER", b"kestrel", b"Lantern", b"meadow", b"Nickel",
    b"orchard", b"Pebble", b"quartz", b"River", b"saddle", b"Timber", b"umber", b"Valley",
    b"willow", b"Yarrow", b"zephyr", b"a", b"of", b"the", b"AND", b"to", b"In", b"is",
    b"2024", b"17", b"x", b"key=value", b"[section]", b"#", b"-", b"path/to/file.cfg",
]

STATE = 0x2545F4914F6CDD1D


def Next():
    """The next 32-bit number of the generator."""
    global STATE
    STATE = (STATE * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
    return STATE >> 33


def WordsLine(count):
    parts = []
    for _ in range(count):
        parts.append(WORDS[Next() % len(WORDS)])
    line = b" ".join(parts)
    if Next() % 8 == 0:
        line = b"    " + line
    return line


def MakePool(size, wordsLow, wordsHigh):
    pool = []
    for _ in range(size):
        if Next() % 10 == 0:
            pool.append(b"")
        else:
            pool.append(WordsLine(wordsLow + Next() % (wordsHigh - wordsLow + 1)))
    return pool


def main():
    kind, lines, end, path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    ending = b"\r\n" if end == "crlf" else b"\n"
    if kind == "words":
        pool = MakePool(1 << 16, 2, 11)
    else:
        pool = [WordsLine(14000 + Next() % 4000) for _ in range(64)]
    step = max(lines // MARKERS, 1)
    markerAt = {step // 2 + i * step for i in range(MARKERS) if step // 2 + i * step < lines}
    with open(path, "wb") as out:
        chunk = []
        for number in range(lines):
            if number in markerAt:
                chunk.append(MARKER)
            else:
                chunk.append(pool[Next() % len(pool)])
            if len(chunk) == 65536:
                out.write(ending.join(chunk) + ending)
                chunk = []
        if chunk:
            out.write(ending.join(chunk) + ending)


main()

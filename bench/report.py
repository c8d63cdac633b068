#!/usr/bin/env python3
"""Turns the benchmark's hyperfine results into a table, the target checks and the plot data.

report.py OUT DATA "PLOTFILES": reads OUT/json/GROUP.FILE.ROUND.json, OUT/memory.txt,
OUT/instructions.txt, OUT/machine.txt; writes OUT/results.md and OUT/r-time.dat.
"""
import glob
import json
import os
import statistics
import sys

out, data, plotfiles = sys.argv[1], sys.argv[2], sys.argv[3].split()
GROUPS = [
    ("R", "R (replace the marker lines)", "sed -i s/^...$/.../"),
    ("D", "D (delete the marker lines)", "sed -i /^...$/d"),
    ("C", "C (change text, case folded)", "sed -i s/.../.../I"),
    ("CC", "CC (change text, exact case)", "sed -i s/.../.../"),
    ("ATop", "A at the top (TOF)", "sed -i '1i ...'"),
    ("AEnd", "A at the end", "sed -i '$a ...'"),
    ("FSC", "F, mode SC, no match", "grep -c -F"),
    ("FSI", "F, mode SI, no match", "grep -c -i"),
    ("RDiff", "R with --diff", "the same R without --diff"),
]
FILES = ["small", "mid", "midlf", "quarter", "half", "big", "biglf", "long"]
ENDS = {"small": "CR LF", "mid": "CR LF", "midlf": "LF", "quarter": "CR LF", "half": "CR LF", "big": "CR LF",
        "biglf": "LF", "long": "long lines, LF"}

# medians[(group, file)] = [talvorn, counterpart, cp] in seconds
medians = {}
for path in glob.glob(os.path.join(out, "json", "*.json")):
    group, file, _ = os.path.basename(path).split(".", 2)
    times = medians.setdefault((group, file), [[], [], []])
    for i, result in enumerate(json.load(open(path))["results"]):
        times[i].extend(result["times"])
medians = {key: [statistics.median(t) for t in value] for key, value in medians.items()}
sizes = {f: os.path.getsize(os.path.join(data, f + ".txt")) for f in FILES if os.path.exists(os.path.join(data, f + ".txt"))}


def Rounded(size):
    return "%d KB" % round(size / 1e3) if size < 1e6 else "%d MB" % round(size / 1e6)


DESCRIBE = {f: "%s, %s" % (Rounded(sizes[f]), ENDS[f]) for f in sizes}


def ms(seconds):
    return "%.1f" % (seconds * 1000) if seconds < 10 else "%.0f" % (seconds * 1000)


lines = ["# Benchmark results", ""]
lines += ["```"] + open(os.path.join(out, "machine.txt")).read().rstrip().split("\n") + ["```", ""]
lines += ["File sizes: " + ", ".join("%s %s (%d bytes)" % (f, DESCRIBE[f], sizes[f]) for f in FILES if f in sizes), ""]
lines += ["Medians in milliseconds; ratios are talvorn's median over the other's.", ""]
lines += ["| file | function | talvorn | counterpart | counterpart ms | cp ms | talvorn / counterpart | talvorn / cp |",
          "|---|---|---:|---|---:|---:|---:|---:|"]
for file in FILES:
    for group, title, other in GROUPS:
        if (group, file) not in medians:
            continue
        t, o, c = medians[(group, file)]
        lines.append("| %s | %s | %s | %s | %s | %s | %.2f | %.2f |" % (
            DESCRIBE[file], title, ms(t), other, ms(o), ms(c), t / o, t / c))
lines.append("")

memory = [line.split() for line in open(os.path.join(out, "memory.txt")) if line.strip()]
lines += ["Peak memory (maximum resident set size) of R:", "",
          "| file | program | file size | peak | peak / file size |", "|---|---|---:|---:|---:|"]
for file, tool, size, kb in memory:
    lines.append("| %s | %s | %.1f MiB | %.1f MiB | %.2f |" % (
        DESCRIBE[file], tool, int(size) / 2**20, int(kb) / 1024, int(kb) * 1024 / int(size)))
lines.append("")
counts = [line.split() for line in open(os.path.join(out, "instructions.txt")) if line.strip()]
lines += ["Instructions (callgrind, user space) of R on the 10 MB file: " +
          ", ".join("%s %s" % (tool, "{:,}".format(int(n.replace(",", "")))) for tool, n in counts), ""]

# The targets.
checks = []
def check(name, reached, detail):
    checks.append("| %s | %s | %s |" % (name, "reached" if reached else "**not reached**", detail))

for file in ("big", "biglf"):
    for group in ("R", "D", "C", "CC", "ATop"):
        if (group, file) in medians:
            t, o, c = medians[(group, file)]
            check("%s on %s: at most 3 x cp" % (group, DESCRIBE[file]), t <= 3 * c, "%.2f x cp" % (t / c))
            check("%s on %s: at most 1/3 of sed -i" % (group, DESCRIBE[file]), t <= o / 3, "%.2f x sed -i" % (t / o))
    if ("RDiff", file) in medians:
        t, o, c = medians[("RDiff", file)]
        check("R with --diff on %s: at most 1.1 x R without it" % DESCRIBE[file], t <= 1.1 * o, "%.2f x R" % (t / o))
    if ("FSC", file) in medians:
        t, o, c = medians[("FSC", file)]
        check("F on %s: at most 2 x grep -c -F" % DESCRIBE[file], t <= 2 * o, "%.2f x grep -c -F" % (t / o))
for file, tool, size, kb in memory:
    if file == "big" and tool == "talvorn":
        limit = 1.6 * int(size) + 16 * 2**20
        check("peak memory of R on %s: at most 1.6 x size + 16 MiB" % DESCRIBE[file], int(kb) * 1024 <= limit,
              "%.1f MiB of %.1f MiB allowed" % (int(kb) / 1024, limit / 2**20))
if ("R", "small") in medians:
    t, o, c = medians[("R", "small")]
    check("R on the 2 KB file: no slower than sed -i", t <= o, "%.2f x sed -i" % (t / o))
for big, mid in (("big", "mid"), ("biglf", "midlf")):
    if ("R", big) in medians and ("R", mid) in medians:
        ratio = medians[("R", big)][0] / medians[("R", mid)][0]
        check("R on %s: at most 16 x %s" % (DESCRIBE[big], DESCRIBE[mid]), ratio <= 16, "%.1f x" % ratio)
lines += ["Targets:", "", "| target | result | figure |", "|---|---|---|"] + checks + [""]
open(os.path.join(out, "results.md"), "w").write("\n".join(lines))

with open(os.path.join(out, "r-time.dat"), "w") as dat:
    dat.write("# size_MB talvorn_ms sed_ms cp_ms\n")
    for file in plotfiles:
        if ("R", file) in medians:
            t, o, c = medians[("R", file)]
            dat.write("%.6f %.3f %.3f %.3f\n" % (sizes[file] / 1e6, t * 1000, o * 1000, c * 1000))
print("\n".join(lines))

#!/usr/bin/env python3
"""Turns the benchmark's hyperfine results into a table, the target checks and the plot data.

report.py OUT DATA "PLOTFILES": reads OUT/json/[disk-]GROUP.FILE.ROUND.json, OUT/memory.txt,
OUT/instructions.txt, OUT/split.txt, OUT/machine.txt; writes OUT/results.md and OUT/r-time.dat.
"""
import glob
import json
import os
import statistics
import sys

out, data, plotfiles = sys.argv[1], sys.argv[2], sys.argv[3].split()
# group, title, counterpart, third command
GROUPS = [
    ("R", "R (replace the marker lines)", "sed -i s/^...$/.../", "cp"),
    ("D", "D (delete the marker lines)", "sed -i /^...$/d", "cp"),
    ("C", "C (change text, case folded)", "sed -i s/.../.../I", "cp"),
    ("CC", "CC (change text, exact case)", "sed -i s/.../.../", "cp"),
    ("ATop", "A at the top (TOF)", "sed -i '1i ...'", "cp"),
    ("ANext", "A after the first marker line", "sed -i '0,/^...$/s//&\\n.../'", "cp"),
    ("AEnd", "A at the end", "sed -i '$a ...'", "cp"),
    ("RNone", "R that matches nothing", "grep -c -F", "cp"),
    ("FSC", "F, mode SC, no match", "grep -c -F", "rg -c -F"),
    ("FSI", "F, mode SI, no match", "grep -c -F", "rg -c -F"),
    ("FII", "F, mode II (default), no match", "grep -c -F", "rg -c -F"),
    ("FIC", "F, mode IC, no match", "grep -c -F", "rg -c -F"),
    ("RDiff", "R with --diff, one line replaced (COUNT 1)", "the same R without --diff", "cp"),
    ("RDiffAll", "R with --diff, the 8 marker lines replaced", "the same R without --diff", "cp"),
    ("List", "--edits, a list of five edits (R, R, C, D, A at the top)", "one R", "the five edits as five runs"),
]
CHANGING = ["R", "D", "C", "CC", "ATop", "ANext", "AEnd"]
FILES = ["small", "mid", "midlf", "quarter", "half", "big", "biglf", "long"]
ENDS = {"small": "CR LF", "mid": "CR LF", "midlf": "LF", "quarter": "CR LF", "half": "CR LF", "big": "CR LF",
        "biglf": "LF", "long": "long lines, LF"}

# medians[(place, group, file)] = [talvorn, counterpart, third] in seconds
medians = {}
for path in glob.glob(os.path.join(out, "json", "*.json")):
    name = os.path.basename(path)
    place = "disk" if name.startswith("disk-") else "tmpfs"
    group, file, _ = name[5:].split(".", 2) if place == "disk" else name.split(".", 2)
    times = medians.setdefault((place, group, file), [[], [], []])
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
lines += ["Medians in milliseconds; ratios are talvorn's median over the other's. Every command's output",
          "went to a pipe (hyperfine --output=pipe).", ""]
for place in ("tmpfs", "disk"):
    rows = [(f, g) for f in FILES for g in GROUPS if (place, g[0], f) in medians]
    if not rows:
        continue
    lines += ["On %s:" % ("tmpfs" if place == "tmpfs" else "the real disk (the peers end with sync of the file they wrote)"), ""]
    lines += ["| file | function | talvorn | counterpart | counterpart ms | third | third ms | talvorn / counterpart | talvorn / third |",
              "|---|---|---:|---|---:|---|---:|---:|---:|"]
    for file, (group, title, other, third) in rows:
        t, o, c = medians[(place, group, file)]
        if place == "disk" and group != "List":
            other, third = other + " && sync", "cp && sync"
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %.2f | %.2f |" % (
            DESCRIBE[file], title, ms(t), other, ms(o), third, ms(c), t / o, t / c))
    lines.append("")

memory = [line.split() for line in open(os.path.join(out, "memory.txt")) if line.strip()]
lines += ["Peak memory of talvorn (maximum resident set size), against 16 MiB + twice the longest line:", "",
          "| file | function | peak MiB | allowed MiB |", "|---|---|---:|---:|"]
for file, group, size, kb, longest in memory:
    lines.append("| %s | %s | %.1f | %.1f |" % (DESCRIBE[file], group, int(kb) / 1024, 16 + 2 * int(longest) / 2**20))
lines.append("")
counts = [line.split() for line in open(os.path.join(out, "instructions.txt")) if line.strip()]
lines += ["Instructions (callgrind, user space) of R on the 10 MB file: " +
          ", ".join("%s %s" % (tool, "{:,}".format(int(n.replace(",", "")))) for tool, n in counts), ""]
if os.path.exists(os.path.join(out, "split.txt")):
    lines += ["Time split of single runs on the 150 MB CR LF file (bench/split.py over strace -ttt -T; strace",
              "slows every call down, so the sum is above the medians):", "", "```"]
    lines += open(os.path.join(out, "split.txt")).read().rstrip().split("\n") + ["```", ""]

longline = os.path.join(out, "longline.txt")
longrows = [line.rstrip("\n").split("|") for line in open(longline) if line.strip()] if os.path.exists(longline) else []
if longrows:
    lines += ["Peak memory on a file of one long line and on a sparse file of zeros without a line end (GNU time):",
              "", "| file | run | peak MiB | seconds |", "|---|---|---:|---:|"]
    for file, args, result in longrows:
        kb, seconds = result.split()
        lines.append("| %s | %s | %.1f | %s |" % (file, args.replace("|", "\\|"), int(kb) / 1024, seconds))
    lines.append("")
shared = os.path.join(out, "shared.txt")
sharedrows = [line.rstrip("\n").split("|") for line in open(shared) if "|" in line] if os.path.exists(shared) else []
if sharedrows:
    lines += ["A 1 GB file on xfs images on the disk, warm cache, against cp --reflink=never + sync (median ms):", "",
              "| image | run | talvorn | cp + sync | talvorn / (cp + sync) |", "|---|---|---:|---:|---:|"]
    for image, run, t, c, ratio in sharedrows:
        lines.append("| %s | %s | %s | %s | %s |" % (image, run, t, c, ratio))
    lines.append("")

# The targets.
checks = []
def check(name, reached, detail):
    checks.append("| %s | %s | %s |" % (name, "reached" if reached else "**not reached**", detail))

for file in ("big", "biglf", "long"):
    for group in CHANGING:
        key = ("tmpfs", group, file)
        if key not in medians:
            continue
        t, o, c = medians[key]
        limit = 1.2 if group == "AEnd" else 1.5
        check("%s on %s: at most %.1f x cp" % (group, DESCRIBE[file], limit), t <= limit * c, "%.2f x cp" % (t / c))
        check("%s on %s: at least 5 x faster than sed -i" % (group, DESCRIBE[file]), t * 5 <= o, "%.2f x sed -i" % (t / o))
    key = ("tmpfs", "RDiff", file)
    if key in medians:
        t, o, c = medians[key]
        check("R with --diff, one line replaced, on %s: at most 1.1 x R without it" % DESCRIBE[file], t <= 1.1 * o,
              "%.2f x R" % (t / o))
    key = ("tmpfs", "RNone", file)
    if key in medians:
        t, o, c = medians[key]
        check("R matching nothing on %s: at most 1.2 x grep -c -F" % DESCRIBE[file], t <= 1.2 * o, "%.2f x grep" % (t / o))
    for group in ("FSC", "FSI", "FII", "FIC"):
        key = ("tmpfs", group, file)
        if key in medians:
            t, o, r = medians[key]
            check("%s on %s: at most grep -c -F and 1.5 x rg -c -F" % (group, DESCRIBE[file]), t <= o and t <= 1.5 * r,
                  "%.2f x grep, %.2f x rg" % (t / o, t / r))
over = [(f, g, int(kb) / 1024, 16 + 2 * int(l) / 2**20) for f, g, s, kb, l in memory if int(kb) / 1024 > 16 + 2 * int(l) / 2**20]
check("peak memory of every function on every file: at most 16 MiB + 2 x the longest line", not over,
      "highest %.1f MiB" % max(int(kb) / 1024 for f, g, s, kb, l in memory) if not over else
      ", ".join("%s %s %.1f of %.1f MiB" % o for o in over))
if longrows:
    highest = max(int(result.split()[0]) / 1024 for file, args, result in longrows)
    check("peak memory on one long line and on a file of zeros: at most 16 MiB", highest <= 16, "highest %.1f MiB" % highest)
for image, run, t, c, ratio in sharedrows:
    if image == "shares blocks":
        limit = 0.3 if run.startswith("A") else 0.35
        check("%s of a 1 GB file on xfs with shared blocks: at most %.2f x (cp + sync)" % (run, limit),
              float(ratio) <= limit, "%s x (cp + sync)" % ratio)
for place in ("tmpfs", "disk"):
    key = (place, "List", "big")
    if key in medians:
        t, o, c = medians[key]
        check("a list of five edits on %s (%s): at most 2 x one R" % (DESCRIBE["big"], place), t <= 2 * o,
              "%.2f x R, %.2f x five runs" % (t / o, t / c))
key = ("disk", "R", "big")
if key in medians:
    t, o, c = medians[key]
    check("R on 150 MB on the disk: at most 1.3 x (cp + sync)", t <= 1.3 * c, "%.2f x (cp + sync)" % (t / c))
for group, title, other, third in GROUPS:
    key = ("tmpfs", group, "small")
    if group.startswith("RDiff"):
        continue
    if key in medians:
        t, o, c = medians[key]
        check("%s on the 2 KB file: at most 0.6 x %s" % (group, other), t <= 0.6 * o, "%.2f" % (t / o))
for big, mid in (("big", "mid"), ("biglf", "midlf")):
    for group, title, other, third in GROUPS:
        if ("tmpfs", group, big) in medians and ("tmpfs", group, mid) in medians:
            ratio = medians[("tmpfs", group, big)][0] / medians[("tmpfs", group, mid)][0]
            check("%s on %s: at most 16 x %s" % (group, DESCRIBE[big], DESCRIBE[mid]), ratio <= 16, "%.1f x" % ratio)
lines += ["Targets:", "", "| target | result | figure |", "|---|---|---|"] + checks + [""]
open(os.path.join(out, "results.md"), "w").write("\n".join(lines))

with open(os.path.join(out, "r-time.dat"), "w") as dat:
    dat.write("# size_MB talvorn_ms sed_ms cp_ms\n")
    for file in plotfiles:
        if ("tmpfs", "R", file) in medians:
            t, o, c = medians[("tmpfs", "R", file)]
            dat.write("%.6f %.3f %.3f %.3f\n" % (sizes[file] / 1e6, t * 1000, o * 1000, c * 1000))
print("\n".join(lines))

#!/usr/bin/env python3
"""Splits the time of one changing run into its steps, from the system calls it makes.

split.py TRACE: TRACE is the output of
  strace -ttt -T -o TRACE talvorn FILE ...
The steps (milliseconds): start (up to the hold name taken: the second name made,
or, where files have no second names, the rename), copy back (only in that case: up
to the copy renamed over the target), read and scan (up to the first call that
writes the new file), write (up to the flush), flush (fsync of the new file),
rename (of the new file over the target), finish (backup name and directory flush),
and, inside read and scan and write, the time spent in the calls that read (read,
pread64) and in those that write (write, copy_file_range).
"""
import re
import sys

calls = []
for line in open(sys.argv[1]):
    m = re.match(r"(\d+\.\d+) (\w+)\((.*)\) += (-?\d+|\?)(.*?)(?:<(\d+\.\d+)>)?$", line.strip())
    if m:
        calls.append((float(m.group(1)), m.group(2), m.group(3), float(m.group(6) or 0)))
start = calls[0][0]
end = calls[-1][0] + calls[-1][3]
renames = [c for c in calls if c[1].startswith("rename")]
tmpOpens = [c for c in calls if c[1] == "openat" and ".tmp" in c[2]]
links = [c for c in calls if c[1] == "linkat"]
hold = links[0][0] if links else renames[0][0]
copyDone = renames[1][0] + renames[1][3] if len(tmpOpens) > 1 and not links else hold
newOpen = tmpOpens[-1][0]
firstWrite = next((c[0] for c in calls if c[0] > newOpen and c[1] in ("write", "copy_file_range")), newOpen)
syncs = [c for c in calls if c[1] == "fsync"]
flush = syncs[0] if syncs else None
commit = [c for c in renames if c[0] > newOpen][0]
steps = [
    ("start", start, hold),
    ("copy back", hold, copyDone),
    ("read and scan", copyDone, firstWrite),
    ("write", firstWrite, flush[0] if flush else commit[0]),
    ("flush", flush[0] if flush else commit[0], flush[0] + flush[3] if flush else commit[0]),
    ("rename", commit[0], commit[0] + commit[3]),
    ("finish", commit[0] + commit[3], end),
]
inOp = [c for c in calls if c[0] >= copyDone and c[0] < (flush[0] if flush else commit[0])]
reads = sum(c[3] for c in inOp if c[1] in ("read", "pread64"))
writes = sum(c[3] for c in inOp if c[1] in ("write", "copy_file_range"))
print(" ".join("%s %.1f" % (name, (b - a) * 1000) for name, a, b in steps) +
      " | in the function: read %.1f, write and copy %.1f, total %.1f" % (reads * 1000, writes * 1000, (end - start) * 1000))

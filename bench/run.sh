#!/usr/bin/env bash
# The benchmark: talvorn against sed -i, grep -c -F, ripgrep and cp on the same
# files, on tmpfs and on the real disk.
#
#   bench/run.sh            the full run (about 15 minutes), results in bench/out/
#   bench/run.sh --smoke    a quick check that the script works (small files, few runs)
#
# Environment: TALVORN (the program; default build/release/talvorn, built if
# missing), BENCH_DIR (data and work files on tmpfs; default /dev/shm/talvorn-bench),
# DISK_DIR (work files on the real disk; default build/bench-disk in the worktree),
# OUT (results; default bench/out), ROUNDS and RUNS (hyperfine is called ROUNDS
# times per comparison, with RUNS runs of each command each time, so that the
# commands take turns; the median is over all ROUNDS x RUNS runs).
# Needs hyperfine, ripgrep, gnuplot, valgrind, GNU time (installed with apt-get when missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
smoke=0
[ "${1:-}" = "--smoke" ] && smoke=1

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v rg >/dev/null || missing+=(ripgrep)
command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

TALVORN="${TALVORN:-$root/build/release/talvorn}"
if [ ! -x "$TALVORN" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
fi
TALVORN="$(realpath "$TALVORN")"
BENCH_DIR="${BENCH_DIR:-/dev/shm/talvorn-bench}"
OUT="$(mkdir -p "${OUT:-$here/out}" && cd "${OUT:-$here/out}" && pwd)"
if [ "$smoke" = 1 ]; then
  ROUNDS="${ROUNDS:-1}"; RUNS="${RUNS:-2}"
else
  ROUNDS="${ROUNDS:-3}"; RUNS="${RUNS:-3}"
fi
DISK_DIR="${DISK_DIR:-$root/build/bench-disk}"
data="$BENCH_DIR/data"
work="$BENCH_DIR/work"
disk="$DISK_DIR/work"
mkdir -p "$data" "$work" "$disk"
rm -rf "$OUT/json" "$OUT/hyperfine.log"
mkdir -p "$OUT/json"

# The data files: NAME KIND LINES END. Made again only when the generator changed.
if [ "$smoke" = 1 ]; then
  files="small words 56 crlf
mid words 26600 crlf
midlf words 26600 lf
long long 10 lf"
  plotfiles="small mid"
  diskfile=mid
else
  files="small words 56 crlf
mid words 266000 crlf
midlf words 266000 lf
quarter words 1000000 crlf
half words 2000000 crlf
big words 4000000 crlf
biglf words 4000000 lf
long long 1000 lf"
  plotfiles="small mid quarter half big"
  diskfile=big
fi
stamp="$(sha256sum "$here/gen.py" | cut -c1-16)"
while read -r name kind lines end; do
  if [ ! -f "$data/$name.txt" ] || [ "$(cat "$data/$name.stamp" 2>/dev/null)" != "$stamp $lines" ]; then
    echo "== making $name ($lines lines, $end)"
    python3 "$here/gen.py" "$kind" "$lines" "$end" "$data/$name.txt"
    echo "$stamp $lines" > "$data/$name.stamp"
  fi
done <<< "$files"

# Each timed run starts from a fresh copy of the data: the prepare step, which
# is not timed, puts it back and removes what the runs before left. On the disk
# the fresh copy is flushed first, so that no run waits for the prepare's writes.
prepare() {
  local dir="$2"
  if [ "$dir" = "$work" ]; then
    echo "rm -f $dir/w.0* $dir/TALVORN.LOG $dir/copy.txt && cp $data/$1.txt $dir/w.txt"
  else
    echo "rm -f $dir/w.0* $dir/TALVORN.LOG $dir/copy.txt && cp $data/$1.txt $dir/w.txt && sync $dir/w.txt"
  fi
}

# compare GROUP FILE DIR COMMAND...: the commands timed in turns on FILE in DIR.
# Every command's output goes to a pipe: grep stops at its first match when its
# output is /dev/null, which would make it look far faster than it is.
compare() {
  local group="$1" file="$2" dir="$3"
  shift 3
  local runs="$RUNS"
  [ "$file" = small ] && runs=$((RUNS * 10))
  local tag=""
  [ "$dir" = "$disk" ] && tag="disk-"
  for round in $(seq 1 "$ROUNDS"); do
    (cd "$dir" && hyperfine -N -i --style none --warmup 1 --runs "$runs" --output=pipe \
      --prepare "sh -c '$(prepare "$file" "$dir")'" \
      --export-json "$OUT/json/$tag$group.$file.$round.json" "$@" >/dev/null 2>>"$OUT/hyperfine.log")
  done
}

marker="Talvorn Bench Marker"
editList="$BENCH_DIR/list.txt"
fiveRuns="$BENCH_DIR/five-runs.sh"
printf '%s\n' 'R Port~22 Port~2222' 'R PermitRootLogin~yes PermitRootLogin~no' 'C yes no PasswordAuthentication' \
  'D X11Forwarding' 'A UseDNS~no TOF' > "$editList"
{
  echo "set -e"
  while read -r edit; do echo "$TALVORN w.txt $edit"; done < "$editList"
} > "$fiveRuns"
T="$TALVORN w.txt"
CP="cp w.txt copy.txt"
# The commands of each function on a file: talvorn, its counterpart, and a third
# one (cp of the file, or ripgrep for the searches).
commands() {
  local group="$1" cr="$2"
  case "$group" in
    R) echo "$T R '$marker' 'Replaced line'|sed -i 's/^$marker$cr\$/Replaced line$cr/' w.txt|$CP" ;;
    D) echo "$T D '$marker'|sed -i '/^$marker$cr\$/d' w.txt|$CP" ;;
    C) echo "$T C Marker Sign|sed -i 's/Marker/Sign/I' w.txt|$CP" ;;
    CC) echo "$T CC Marker Sign|sed -i 's/Marker/Sign/' w.txt|$CP" ;;
    ATop) echo "$T A 'New first line' TOF|sed -i '1i New first line$cr' w.txt|$CP" ;;
    ANext) echo "$T A 'New line' '$marker'|sed -i '0,/^$marker$cr\$/s//&\nNew line$cr/' w.txt|$CP" ;;
    AEnd) echo "$T A 'New last line'|sed -i '\$a New last line$cr' w.txt|$CP" ;;
    RNone) echo "$T R 'nomatchword' 'Replaced line'|grep -c -F nomatchword w.txt|$CP" ;;
    FSC|FSI|FII|FIC) echo "$T F nomatchword ${group#F}|grep -c -F nomatchword w.txt|rg -c -F nomatchword w.txt" ;;
    # The diff of a change, against the same run without it: one line replaced (the
    # first marker line, COUNT 1), and all eight marker lines.
    RDiff) echo "$TALVORN --diff w.txt R '$marker' 'Replaced line' II 1|$T R '$marker' 'Replaced line' II 1|$CP" ;;
    RDiffAll) echo "$TALVORN --diff w.txt R '$marker' 'Replaced line'|$T R '$marker' 'Replaced line'|$CP" ;;
    # The five edits of a provisioning job in one list, against one R (the marker
    # lines replaced) and against the same edits as five runs.
    List) echo "$TALVORN --edits $editList w.txt|$T R '$marker' 'Replaced line'|sh $fiveRuns" ;;
  esac
}
# The same on the real disk, where the peers flush what they wrote as talvorn does.
diskCommands() {
  local group="$1" cr="$2"
  local flushCp="sh -c 'cp w.txt copy.txt && sync copy.txt'"
  case "$group" in
    R) echo "$T R '$marker' 'Replaced line'|sh -c \"sed -i 's/^$marker$cr\$/Replaced line$cr/' w.txt && sync w.txt\"|$flushCp" ;;
    D) echo "$T D '$marker'|sh -c \"sed -i '/^$marker$cr\$/d' w.txt && sync w.txt\"|$flushCp" ;;
    C) echo "$T C Marker Sign|sh -c \"sed -i 's/Marker/Sign/I' w.txt && sync w.txt\"|$flushCp" ;;
    ATop) echo "$T A 'New first line' TOF|sh -c \"sed -i '1i New first line$cr' w.txt && sync w.txt\"|$flushCp" ;;
    AEnd) echo "$T A 'New last line'|sh -c \"sed -i '\$a New last line$cr' w.txt && sync w.txt\"|$flushCp" ;;
    List) commands List "$cr" ;;
  esac
}
run() {
  local line="$1" group="$2" file="$3" dir="$4"
  local a b c
  IFS='|' read -r a b c <<< "$line"
  compare "$group" "$file" "$dir" "$a" "$b" "$c"
}

groups="R D C CC ATop ANext AEnd RNone FSC FSI FII FIC"
for file in $(echo "$files" | cut -d' ' -f1); do
  cr='\r'
  case "$file" in *lf|long) cr='' ;; esac
  echo "== timing $file"
  case "$file" in
    quarter|half) list="R" ;;
    *) list="$groups" ;;
  esac
  for group in $list; do
    run "$(commands "$group" "$cr")" "$group" "$file" "$work"
  done
  case "$file" in
    mid|midlf|big|biglf)
      for group in RDiff RDiffAll; do
        run "$(commands "$group" "$cr")" "$group" "$file" "$work"
      done
      ;;
  esac
  if [ "$file" = "$diskfile" ]; then
    run "$(commands List "$cr")" List "$file" "$work"
  fi
done
echo "== timing on the disk ($DISK_DIR)"
for group in R D C ATop AEnd List; do
  run "$(diskCommands "$group" '\r')" "$group" "$diskfile" "$disk"
done
rm -f "$disk/w.txt" "$disk/copy.txt" "$disk"/w.0*

# Peak memory of every function on every file, and instruction counts of R on the 10 MB file.
echo "== memory and instructions"
: > "$OUT/memory.txt"
for file in $(echo "$files" | cut -d' ' -f1); do
  cr='\r'
  case "$file" in *lf|long) cr='' ;; esac
  for group in $groups; do
    IFS='|' read -r a b c <<< "$(commands "$group" "$cr")"
    sh -c "$(prepare "$file" "$work")"
    kb=$(cd "$work" && eval "/usr/bin/time -v $a" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    longest=$(awk '{ if (length($0) > m) m = length($0) } END { print m }' "$data/$file.txt")
    echo "$file $group $(stat -c %s "$data/$file.txt") $kb $longest" >> "$OUT/memory.txt"
  done
done
: > "$OUT/instructions.txt"
for tool in talvorn sed; do
  sh -c "$(prepare mid "$work")"
  if [ "$tool" = talvorn ]; then
    cmd=("$TALVORN" w.txt R "$marker" "Replaced line")
  else
    cmd=(sed -i "s/^$marker\r\$/Replaced line\r/" w.txt)
  fi
  count=$(cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "${cmd[@]}" 2>&1 \
    | awk '/Collected/ {print $NF}')
  echo "$tool $count" >> "$OUT/instructions.txt"
done
rm -f "$work/callgrind.out"

# Where the time of one R and one A at the top goes, step by step, from the calls they make.
: > "$OUT/split.txt"
if command -v strace >/dev/null; then
  for place in "$work" "$disk"; do
    for group in R ATop AEnd; do
      IFS='|' read -r a b c <<< "$(commands "$group" '\r')"
      for round in 1 2 3; do
        sh -c "$(prepare "$diskfile" "$place")"
        (cd "$place" && eval "strace -ttt -T -o $work/trace.txt $a" >/dev/null)
        where=tmpfs
        [ "$place" = "$disk" ] && where=disk
        echo "$where $group: $(python3 "$here/split.py" "$work/trace.txt")" >> "$OUT/split.txt"
      done
    done
  done
  rm -f "$work/trace.txt" "$disk/w.txt" "$disk"/w.0*
fi

# Peak memory on a file of one long line and on a sparse file of zeros without a
# line end, both on the disk (the line would take its size of memory on tmpfs).
echo "== memory on a long line and on a file of zeros"
if [ "$smoke" = 1 ]; then linemb=30; zerosmb=200; else linemb=300; zerosmb=2048; fi
longdir="$DISK_DIR/long"
mkdir -p "$longdir"
python3 -c "
import sys
half = b'a' * ($linemb * 500000)
sys.stdout.buffer.write(half + b'MARK' + half + b'\\r\\nlast\\r\\n')" > "$longdir/line.src"
truncate -s "${zerosmb}M" "$longdir/zeros.src"
: > "$OUT/longline.txt"
while IFS='|' read -r src label args; do
  rm -f "$longdir"/w.* "$longdir/TALVORN.LOG"
  cp --sparse=always "$longdir/$src" "$longdir/w.txt"
  result=$(cd "$longdir" && eval "/usr/bin/time -f '%M %e' $TALVORN w.txt $args" 2>&1 >/dev/null | tail -1)
  echo "$label|$args|$result" >> "$OUT/longline.txt"
done <<EOF_RUNS
line.src|one line of $linemb MB|F nomatch
line.src|one line of $linemb MB|R 'no such line' x
line.src|one line of $linemb MB|RP mark 'Replaced line'
line.src|one line of $linemb MB|C mark Sign
line.src|one line of $linemb MB|DP mark
zeros.src|$zerosmb MiB of zeros, no line end|F nomatch
zeros.src|$zerosmb MiB of zeros, no line end|F nomatch SC
EOF_RUNS
rm -rf "$longdir"

# Shared blocks: A at the end and R of the last line of a 1 GB file on xfs images on
# the disk, one that shares blocks (reflink) and one that refuses to, warm cache,
# against cp --reflink=never + sync. Needs root and a loop device; skipped otherwise.
echo "== shared blocks on xfs images"
: > "$OUT/shared.txt"
if [ "$smoke" = 1 ]; then sharedlines=200000; else sharedlines=26300000; fi
xfsdir="$DISK_DIR/xfs"
if [ "$(id -u)" != 0 ] || ! command -v mkfs.xfs >/dev/null; then
  echo "skipped: needs root and mkfs.xfs" | tee "$OUT/shared.txt"
else
  mkdir -p "$xfsdir"
  python3 "$here/gen.py" words "$sharedlines" crlf "$xfsdir/master.txt"
  printf 'Talvorn Bench Last Line\r\n' >> "$xfsdir/master.txt"
  for reflink in 1 0; do
    image="$xfsdir/image$reflink"; point="$xfsdir/mnt$reflink"
    mkdir -p "$point"
    truncate -s 6G "$image"
    mkfs.xfs -q -f -m reflink=$reflink "$image"
    mount -o loop "$image" "$point" || { echo "skipped: cannot mount an xfs image here" | tee "$OUT/shared.txt"; break; }
    cp "$xfsdir/master.txt" "$point/master.txt"
    sync "$point/master.txt"
    if [ "$reflink" = 1 ]; then fresh="cp --reflink=always master.txt w.txt && cat w.txt >/dev/null"; else fresh="cp master.txt w.txt"; fi
    prep="sh -c 'cd $point && rm -f w.0* TALVORN.LOG copy.txt && $fresh && sync'"
    for round in $(seq 1 "$ROUNDS"); do
      (cd "$point" && hyperfine -N -i --style none --warmup 1 --runs "$RUNS" --output=pipe --prepare "$prep" \
        --export-json "$OUT/json/xfs$reflink.$round.json" \
        "$TALVORN w.txt A 'New last line'" \
        "$TALVORN w.txt R 'Talvorn Bench Last Line' 'Replaced line'" \
        "sh -c 'cp --reflink=never w.txt copy.txt && sync copy.txt'" >/dev/null 2>>"$OUT/hyperfine.log")
    done
    umount "$point"
    rm -f "$image"
  done
  rm -rf "$xfsdir"
  python3 - "$OUT" "$ROUNDS" >> "$OUT/shared.txt" <<'EOF_PY'
import json, os, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
for reflink, title in (("1", "shares blocks"), ("0", "sharing refused")):
    times = {}
    for r in range(1, rounds + 1):
        path = os.path.join(out, "json", "xfs%s.%d.json" % (reflink, r))
        if not os.path.exists(path):
            continue
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    if not times:
        continue
    names = list(times)
    cp = statistics.median(times[names[2]]) * 1000
    for name, label in zip(names[:2], ("A at the end", "R of the last line")):
        t = statistics.median(times[name]) * 1000
        print("%s|%s|%.1f|%.1f|%.2f" % (title, label, t, cp, t / cp))
EOF_PY
fi

# The machine, for the record.
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "nproc: $(nproc)"
  echo "load average before the run ended: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "kernel: $(uname -r)"
  lscpu | head -15
  echo "tools: $(sed --version | head -1); $(grep --version | head -1); $(rg --version | head -1); $(cp --version | head -1); $(hyperfine --version)"
  echo "disk: $(df -T "$DISK_DIR" | tail -1 | awk '{print $1, $2}')"
  echo "rounds x runs: $ROUNDS x $RUNS (small file: $ROUNDS x $((RUNS * 10)))"
} > "$OUT/machine.txt"

python3 "$here/report.py" "$OUT" "$data" "$plotfiles"
gnuplot -e "datafile='$OUT/r-time.dat'; outfile='$OUT/r-time.svg'" "$here/plot.gp"
echo "== results in $OUT/results.md and $OUT/r-time.svg"

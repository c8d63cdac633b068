#!/usr/bin/env bash
# The benchmark: talvorn against sed -i, grep -c and cp on the same files, on tmpfs.
#
#   bench/run.sh            the full run (about 10 minutes), results in bench/out/
#   bench/run.sh --smoke    a quick check that the script works (small files, few runs)
#
# Environment: TALVORN (the program; default build/release/talvorn, built if
# missing), BENCH_DIR (data and work files; default /dev/shm/talvorn-bench),
# OUT (results; default bench/out), ROUNDS and RUNS (hyperfine is called ROUNDS
# times per comparison, with RUNS runs of each command each time, so that the
# commands take turns; the median is over all ROUNDS x RUNS runs).
# Needs hyperfine, gnuplot, valgrind, GNU time (installed with apt-get when missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
smoke=0
[ "${1:-}" = "--smoke" ] && smoke=1

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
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
data="$BENCH_DIR/data"
work="$BENCH_DIR/work"
mkdir -p "$data" "$work"
rm -rf "$OUT/json" "$OUT/hyperfine.log"
mkdir -p "$OUT/json"

# The data files: NAME KIND LINES END. Made again only when the generator changed.
if [ "$smoke" = 1 ]; then
  files="small words 56 crlf
mid words 26600 crlf
midlf words 26600 lf
long long 10 lf"
  plotfiles="small mid"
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
# is not timed, puts it back and removes what the runs before left.
prepare() { echo "rm -f $work/w.0* $work/TALVORN.LOG $work/copy.txt && cp $data/$1.txt $work/w.txt"; }

# compare GROUP FILE COMMAND...: the commands timed in turns on FILE.
compare() {
  local group="$1" file="$2"
  shift 2
  local runs="$RUNS"
  [ "$file" = small ] && runs=$((RUNS * 10))
  for round in $(seq 1 "$ROUNDS"); do
    (cd "$work" && hyperfine -N -i --style none --warmup 1 --runs "$runs" \
      --prepare "sh -c '$(prepare "$file")'" \
      --export-json "$OUT/json/$group.$file.$round.json" "$@" >/dev/null 2>>"$OUT/hyperfine.log")
  done
}

marker="Talvorn Bench Marker"
for file in $(echo "$files" | cut -d' ' -f1); do
  cr='\r'
  case "$file" in *lf|long) cr='' ;; esac
  echo "== timing $file"
  T="$TALVORN w.txt"
  CP="cp w.txt copy.txt"
  compare R "$file" "$T R '$marker' 'Replaced line'" "sed -i 's/^$marker$cr\$/Replaced line$cr/' w.txt" "$CP"
  compare D "$file" "$T D '$marker'" "sed -i '/^$marker$cr\$/d' w.txt" "$CP"
  compare C "$file" "$T C Marker Sign" "sed -i 's/Marker/Sign/I' w.txt" "$CP"
  compare CC "$file" "$T CC Marker Sign" "sed -i 's/Marker/Sign/' w.txt" "$CP"
  compare ATop "$file" "$T A 'New first line' TOF" "sed -i '1i New first line$cr' w.txt" "$CP"
  compare AEnd "$file" "$T A 'New last line'" "sed -i '\$a New last line$cr' w.txt" "$CP"
  compare FSC "$file" "$T F nomatchword SC" "grep -c -F nomatchword w.txt" "$CP"
  compare FSI "$file" "$T F nomatchword SI" "grep -c -i nomatchword w.txt" "$CP"
  # The diff of a change, against the same run without it.
  case "$file" in mid|midlf|big|biglf)
    compare RDiff "$file" "$TALVORN --diff w.txt R '$marker' 'Replaced line'" "$T R '$marker' 'Replaced line'" "$CP" ;;
  esac
done

# Peak memory of R, and instruction counts of R on the 10 MB file.
echo "== memory and instructions"
: > "$OUT/memory.txt"
for file in mid big; do
  [ -f "$data/$file.txt" ] || continue
  for tool in talvorn sed; do
    sh -c "$(prepare "$file")"
    if [ "$tool" = talvorn ]; then
      cmd=("$TALVORN" w.txt R "$marker" "Replaced line")
    else
      cmd=(sed -i "s/^$marker\r\$/Replaced line\r/" w.txt)
    fi
    kb=$(cd "$work" && /usr/bin/time -v "${cmd[@]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    echo "$file $tool $(stat -c %s "$data/$file.txt") $kb" >> "$OUT/memory.txt"
  done
done
: > "$OUT/instructions.txt"
for tool in talvorn sed; do
  sh -c "$(prepare mid)"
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

# The machine, for the record.
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "nproc: $(nproc)"
  echo "load average before the run ended: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "kernel: $(uname -r)"
  lscpu | head -15
  echo "tools: $(sed --version | head -1); $(grep --version | head -1); $(cp --version | head -1); $(hyperfine --version)"
  echo "rounds x runs: $ROUNDS x $RUNS (small file: $ROUNDS x $((RUNS * 10)))"
} > "$OUT/machine.txt"

python3 "$here/report.py" "$OUT" "$data" "$plotfiles"
gnuplot -e "datafile='$OUT/r-time.dat'; outfile='$OUT/r-time.svg'" "$here/plot.gp"
echo "== results in $OUT/results.md and $OUT/r-time.svg"

#!/bin/sh
# Brings the settings of the example service into shape in a directory: the way a
# provisioning job would, one talvorn call per step, each exit code tested.
#
#   provision.sh DIR
#
# DIR/app.conf is made from the app.conf beside this script when it is not there
# yet. The program is $TALVORN, or talvorn on the PATH. The script can be run again
# and again: a second run finds everything in place and changes nothing.
set -u
talvorn=${TALVORN:-talvorn}
dir=${1:?usage: provision.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
conf=app.conf

cd "$dir" || exit 1
[ -f "$conf" ] || cp "$here/app.conf" "$conf" || exit 1

fail() {
    echo "provision: $*" >&2
    exit 1
}

# One edit, which must succeed (exit code 0; 1 means refused, see TALVORN.LOG).
edit() {
    "$talvorn" "$conf" "$@" || fail "talvorn $conf $* ended with exit code $?, see $dir/TALVORN.LOG"
}

# F answers with its exit code: 0 no line, 1 one line, 2 two and more.
# The file was checked above, so 1 here is the answer, not a refusal.
"$talvorn" "$conf" F 'port=8080' SC
case $? in
0) echo "port: already moved" ;;
1) edit R 'port=8080' 'port=9090' ;;
*) fail "port=8080 is set more than once in $conf; not touched" ;;
esac

# A at the top: only when the first line is not this header yet.
edit A '# managed by provision.sh - do not edit by hand' TOF
# The stock comment goes: the first line that holds it, case and blanks kept.
edit DP '# Settings of the example service' SC 1

# A after a target: the first line that holds "port=", unless timeout=30 already
# follows it.
edit AP 'timeout=30' 'port='

# C: "info" becomes "warning" only in the line that also holds "log level";
# then the server listens on every address.
edit C 'info' 'warning' 'log level'
edit C 'localhost' '0.0.0.0' 'host='

# A at the end always appends, so it is guarded by F.
"$talvorn" "$conf" F '[features]' SC
case $? in
0)
    edit A ''
    edit A '[features]' BOF
    ;;
1) ;;
*) fail "[features] is there more than once in $conf" ;;
esac
edit A 'cache=on' '[features]'

# The result, checked the same way.
"$talvorn" "$conf" F 'port=9090' SC
[ $? -eq 1 ] || fail "port=9090 should be set exactly once"
"$talvorn" "$conf" F 'localhost'
[ $? -eq 0 ] || fail "localhost is still there"
"$talvorn" "$conf" F '[' SC
[ $? -eq 2 ] || fail "expected two sections and more"

echo "provisioned $dir/$conf:"
cat "$conf"

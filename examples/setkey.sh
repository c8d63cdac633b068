#!/bin/sh
# Sets KEY=VALUE in a settings file, whatever KEY held before, and touches no
# other line: not admin_KEY=..., not #KEY=..., not KEYS=....
#
#   setkey.sh FILE KEY VALUE
#
# A partial match (talvorn FILE RP KEY= KEY=VALUE) has no anchor and would
# change all of those lines, so the line that starts with KEY= is looked up here
# first, and talvorn replaces exactly that whole line (R with SC: blanks and
# letter case count). A KEY that is not there yet is added at the end. A run that
# finds KEY=VALUE already there changes nothing, so it can run again and again.
# The program is $TALVORN, or talvorn on the PATH. Exit code: talvorn's; 2 for a
# text that talvorn would read as an escape (~ or $).
set -u
talvorn=${TALVORN:-talvorn}
[ "$#" -eq 3 ] || { echo "usage: setkey.sh FILE KEY VALUE" >&2; exit 2; }
file=$1 key=$2 value=$3
[ -f "$file" ] || { echo "setkey: no file $file" >&2; exit 1; }

# The first line that starts with KEY=, without the CR of a CR LF line end.
old=$(awk -v k="$key=" '{ sub(/\r$/, "") } index($0, k) == 1 { print; exit }' "$file") || exit 1
case $old$key$value in
*'~'* | *'$'*)
    echo "setkey: '~' and '\$' are escapes for talvorn; set this line another way" >&2
    exit 2
    ;;
esac
if [ -z "$old" ]; then
    exec "$talvorn" "$file" A "$key=$value"
fi
[ "$old" = "$key=$value" ] && exit 0
exec "$talvorn" "$file" R "$old" "$key=$value" SC

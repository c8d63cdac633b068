#!/bin/sh
# Renders the manual page the way man does and fails on any warning, on a missing
# section, on an indent (.RS) left open into the next item or section, on a line too
# wide for the terminal, or on a version other than the build's.
# Usage: check_manual.sh PAGE VERSION. Exit code 77 (skipped) when groff is missing.
page=$1
version=$2
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: manual page not checked"
    exit 77
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
status=0
for device in utf8 ascii; do
    groff -man -T$device -ww -t -P-cbou "$page" >"$work/page.$device" 2>>"$work/warnings.txt" || {
        echo "groff -T$device failed"
        status=1
    }
done
# The ASCII rendering has one byte per column.
cp "$work/page.ascii" "$work/page.txt"
if [ -s "$work/warnings.txt" ]; then
    echo "groff warnings:"
    cat "$work/warnings.txt"
    status=1
fi
for section in NAME SYNOPSIS DESCRIPTION FUNCTIONS "COMPARE MODES" "COUNT ARGUMENT" ESCAPES \
    OPTIONS "EXIT STATUS" FILES "STANDARD ERROR" SECURITY "WHAT IS KEPT WHEN SOMETHING FAILS" \
    EXAMPLES CAVEATS "SEE ALSO"; do
    grep -qx "$section" "$work/page.txt" || { echo "missing section: $section"; status=1; }
done
# groff says nothing of an .RS without its .RE: the items and sections after it
# are then shown indented under the paragraph before them.
awk '
/^\.RS( |$)/ { depth++ }
/^\.RE( |$)/ { if (depth == 0) { print "line " FNR ": .RE without .RS"; bad = 1 } else depth-- }
/^\.(SH|SS|TP)( |$)/ {
    if (depth != 0) { print "line " FNR ": " $0 " inside an indent (.RS) that was not ended (.RE)"; bad = 1 }
    depth = 0
}
END { if (depth != 0) { print "an indent (.RS) not ended at the end of the page"; bad = 1 } exit bad }
' "$page" || status=1
grep -q "^talvorn $version " "$work/page.txt" || { echo "the page does not say version $version"; status=1; }
wide=$(awk 'length > 80' "$work/page.txt")
if [ -n "$wide" ]; then
    echo "lines wider than 80 columns:"
    echo "$wide"
    status=1
fi
exit $status

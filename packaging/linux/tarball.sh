#!/bin/sh
# Makes the download for other Linux systems: OUT.tar.gz holding the directory
# OUT's name with the fully static program, its manual page, the README and the
# licence. Time stamps, owners and order are fixed (SOURCE_DATE_EPOCH, else the
# time of the last commit), so the same sources give the same bytes.
# Usage: tarball.sh OUT PROGRAM SOURCE_DIR
set -eu
out=$1
program=$2
source=$3
name=$(basename "$out")
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 0)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
cp "$program" "$work/$name/talvorn"
strip --strip-all --remove-section=.comment "$work/$name/talvorn"
cp "$source/man/talvorn.1" "$source/README.md" "$source/LICENSE" "$work/$name/"
chmod 755 "$work/$name" "$work/$name/talvorn"
chmod 644 "$work/$name/talvorn.1" "$work/$name/README.md" "$work/$name/LICENSE"
tar -C "$work" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$name" | gzip -9n >"$out.tar.gz.new"
mv "$out.tar.gz.new" "$out.tar.gz"
echo "$out.tar.gz"

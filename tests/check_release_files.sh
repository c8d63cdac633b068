#!/bin/sh
# The files that go out with a release agree on the version and the licence:
# CHANGELOG.md has a section for this version (only an Unreleased one may come
# before it), the Debian changelog's latest entry is this version, and LICENSE
# is the MIT licence of the talvorn authors.
# Usage: check_release_files.sh SOURCE_DIR VERSION
source=$1
version=$2
status=0
fail() {
    echo "$*"
    status=1
}
first=$(grep -E '^## \[' "$source/CHANGELOG.md" | grep -v '^## \[Unreleased\]' | head -n 1)
echo "$first" | grep -Eqx "## \[$version\] - [0-9]{4}-[0-9]{2}-[0-9]{2}" ||
    fail "CHANGELOG.md: the latest release is '$first', not $version with its date"
entry=$(head -n 1 "$source/packaging/debian/changelog.in")
[ "${entry%%)*}" = "talvorn ($version" ] ||
    fail "packaging/debian/changelog.in: the latest entry is '$entry', not $version"
[ "$(head -n 1 "$source/LICENSE")" = "MIT License" ] || fail "LICENSE is not the MIT licence"
grep -Eqx 'Copyright \(c\) [0-9]{4}(-[0-9]{4})? The talvorn authors' "$source/LICENSE" ||
    fail "LICENSE has no copyright line of the talvorn authors"
exit $status

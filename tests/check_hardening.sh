#!/bin/sh
# Checks that the program carries the hardening it was built with: a position-
# independent program, relocations read-only after start-up and bound at once,
# the stack protector, and (with "fortify") the checked variants of the C
# library's buffer functions. Usage: check_hardening.sh PROGRAM fortify|nofortify
program=$1
fortify=$2
status=0
fail() {
    echo "$program: $*"
    status=1
}
readelf -hW "$program" | grep -q 'Type: *DYN' || fail "not a position-independent program"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no read-only relocations (RELRO)"
readelf -dW "$program" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "relocations not bound at start-up"
symbols=$(readelf -sW --dyn-syms "$program") || fail "cannot read the symbols"
echo "$symbols" | grep -q '__stack_chk_fail' || fail "no stack protector"
if [ "$fortify" = fortify ]; then
    echo "$symbols" | grep -Eq '__[a-z_]+_chk(@|$| )' || fail "no checked buffer functions (_FORTIFY_SOURCE)"
fi
exit $status

#!/bin/sh
# Checks that the program carries the hardening it was built with: a position-
# independent program, relocations read-only after start-up and bound at once,
# the stack protector, on x86-64 the marks of control-flow protection on the
# program's own code, no .comment section, and (with "fortify") the checked
# variants of the C library's buffer functions.
# Usage: check_hardening.sh PROGRAM fortify|nofortify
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
readelf -SW "$program" | grep -q ' \.comment ' && fail "a .comment section"
# The C library's start files carry no marks of their own, so the program as a
# whole is not marked; its own code must begin each function with endbr64.
if readelf -hW "$program" | grep -q 'Machine: *Advanced Micro Devices X86-64'; then
    objdump -d --disassemble=main "$program" | grep -A1 '<main>:' | grep -q endbr64 ||
        fail "main does not begin with endbr64 (no -fcf-protection)"
fi
if [ "$fortify" = fortify ]; then
    echo "$symbols" | grep -Eq '__[a-z_]+_chk(@|$| )' || fail "no checked buffer functions (_FORTIFY_SOURCE)"
fi
exit $status

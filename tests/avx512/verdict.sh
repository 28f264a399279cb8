# shellcheck shell=bash
# The verdict on the guest's serial log, read by run.sh, and by `.ci/run selftest` on logs
# made to fail it. Sourced; defines avx512_verdict and the functions it uses.
#
#   avx512_verdict GUEST_LOG GOLDEN TEST...
#
# GUEST_LOG is the serial log without its carriage returns and escape sequences, its lines
# between the markers that init writes. Passes when the guest's CPU has avx512f and
# avx512vl, the tests exited 0 with none skipped and each TEST passed, and seed 1's report
# is GOLDEN byte for byte, and then prints what passed. Otherwise prints the reason and the
# log to standard error and returns 1. Writes GUEST_LOG.seed1, the report it decoded.

# The lines between "==== NAME" and the next marker.
avx512_section() {
    awk -v start="==== $2" '$0 == start { on = 1; next } /^==== / { on = 0 } on' "$1"
}

avx512_failed() {
    echo "--- the guest's serial log" >&2
    cat "$1" >&2
    echo "---" >&2
    echo "avx512 under bochs: FAILED: $2" >&2
    return 1
}

avx512_verdict() {
    local log=$1 golden=$2 flags name
    shift 2
    flags=" $(avx512_section "$log" flags) "
    for flag in avx512f avx512vl; do
        [[ $flags == *" $flag "* ]] ||
            { avx512_failed "$log" "the guest's CPU has no $flag"; return 1; }
    done

    avx512_section "$log" tests >"$log.tests"
    grep -qx '==== tests exit 0' "$log" ||
        { avx512_failed "$log" "the pair-path tests failed"; return 1; }
    ! grep -q '^\[  SKIPPED \]' "$log.tests" ||
        { avx512_failed "$log" "a pair-path test was skipped"; return 1; }
    for name in "$@"; do
        grep -q "^\[       OK \] $name " "$log.tests" ||
            { avx512_failed "$log" "$name did not pass"; return 1; }
    done

    grep -qx '==== seed1 exit 0' "$log" ||
        { avx512_failed "$log" "idealgaz_seeded 1 failed"; return 1; }
    avx512_section "$log" seed1 | base64 -d >"$log.seed1" ||
        { avx512_failed "$log" "the report did not cross intact"; return 1; }
    cmp -s "$log.seed1" "$golden" || {
        diff "$log.seed1" "$golden" >&2 || true
        echo "avx512 under bochs: FAILED: the report of seed 1 is not $golden" >&2
        return 1
    }

    echo "avx512 under bochs: passed: CPU flags avx512f avx512vl; ran and passed:" \
        "$*; seed 1's report is the golden one; the program's own choice there:" \
        "$(avx512_section "$log" version | sed -n 's/^pair pass: //p')"
}

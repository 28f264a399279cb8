#!/usr/bin/env bash
# Runs the AVX-512 pair path on a CPU that has it, emulated: boots a small Linux under bochs
# (whose Skylake-X model has AVX-512 F and VL; qemu 7.2's TCG has no AVX-512), which runs
# the avx512 pair-path tests and `idealgaz_seeded 1`. Passes when the guest's CPU has
# avx512f and avx512vl, the avx512 tests ran (none skipped) and passed, and the report is
# tests/golden/seed1.txt, byte for byte (verdict.sh reads these from the guest's serial log).
#
#   run.sh [--timeout SECONDS] [--kernel VMLINUZ] IDEALGAZ_TESTS IDEALGAZ_SEEDED
#   run.sh --packages        (prints the Debian packages it needs, one a line)
#
# The kernel is Debian's cloud kernel, downloaded with apt-get (never installed) unless
# --kernel names one. Exits 0 on a pass, 1 on a failure, 2 on a usage error, 77 when a
# package is missing. Everything it writes is in a scratch directory of its own, removed on
# exit, so runs can go side by side.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/avx512/verdict.sh
source "$here/verdict.sh"
golden=$here/../golden/seed1.txt
packages=(bochs bochs-sdl bochsbios vgabios busybox-static grub-pc-bin grub-common xorriso
    mtools cpio)
# One run takes under two minutes on one core of a Zen 3; the limit leaves room for a slower
# or busier machine, and a guest that hangs fails at it.
limit=900
kernel=""

usage() {
    echo "usage: $0 [--timeout SECONDS] [--kernel VMLINUZ] IDEALGAZ_TESTS IDEALGAZ_SEEDED" >&2
    echo "       $0 --packages" >&2
    exit 2
}
fail() {
    echo "avx512 under bochs: FAILED: $*" >&2
    exit 1
}

while (($#)); do
    case $1 in
    --packages) printf '%s\n' "${packages[@]}"; exit 0 ;;
    --timeout) (($# >= 2)) || usage; limit=$2; shift 2 ;;
    --kernel) (($# >= 2)) || usage; kernel=$(realpath "$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
(($# == 2)) || usage
tests_exe=$(realpath "$1")
seeded_exe=$(realpath "$2")
[[ -x $tests_exe && -x $seeded_exe ]] || fail "not executable: $tests_exe or $seeded_exe"

missing=()
for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$pkg")
done
if ((${#missing[@]})); then
    echo "avx512 under bochs: skipped: missing Debian packages: ${missing[*]}" \
        "(apt-get install ${missing[*]})" >&2
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# The tests that the guest must pass, as the binary lists them without running them. The
# object code is the binary's, read with the host's objdump, which the guest does not have.
filter='*avx512*:PairPaths*:-*ObjectCode*'
mapfile -t expected < <("$tests_exe" --gtest_list_tests --gtest_filter="$filter" |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[[ ${expected[*]} == *avx512* ]] ||
    fail "the test binary has no avx512 tests (a build without the avx512 path?)"

if [[ -z $kernel ]]; then
    kernel_pkg=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-.*\)$/\1/p' | head -n 1)
    [[ -n $kernel_pkg ]] || fail "no Debian cloud kernel known to apt (apt-get update?)"
    mkdir deb
    (cd deb && apt-get download -q "$kernel_pkg" >download.log 2>&1) ||
        { cat deb/download.log >&2; fail "could not download $kernel_pkg"; }
    dpkg-deb --fsys-tarfile deb/*.deb | tar -x --wildcards './boot/vmlinuz-*'
    kernel=$(echo "$scratch"/boot/vmlinuz-*)
    rm -r deb
fi
[[ -f $kernel ]] || fail "no kernel at $kernel"

# The initial RAM disk: busybox, the two programs, the tests' filter and the libraries the
# programs load, as an uncompressed cpio archive, which Linux unpacks without a decompressor.
mkdir -p root/bin root/proc root/sys root/dev iso/boot/grub
cp /bin/busybox root/bin/busybox
cp "$here/init" root/init
chmod 755 root/init
cp "$tests_exe" root/idealgaz_tests
cp "$seeded_exe" root/idealgaz_seeded
echo "$filter" >root/filter
for lib in $({ ldd "$tests_exe" && ldd "$seeded_exe"; } | grep -o '/[^ ]*' | sort -u); do
    mkdir -p "root$(dirname "$lib")"
    cp -L "$lib" "root$lib"
done
(cd root && find . | cpio --quiet -o -H newc) >iso/boot/initrd.cpio
cp "$kernel" iso/boot/vmlinuz

# Unless the compacted XSAVE formats (XSAVES, XSAVEC) are hidden from it, Linux 6.1 turns
# XSAVE off on bochs's CPU, and every AVX extension with it: the guest's flags show none.
cat >iso/boot/grub/grub.cfg <<'EOF'
serial --unit=0 --speed=115200
terminal_input serial
terminal_output serial
set timeout=0
menuentry "idealgaz" {
    linux /boot/vmlinuz console=ttyS0,115200 panic=-1 quiet mitigations=off clearcpuid=xsaves,xsavec
    initrd /boot/initrd.cpio
}
EOF
grub-mkrescue -o boot.iso iso >grub-mkrescue.log 2>&1 ||
    { cat grub-mkrescue.log >&2; fail "grub-mkrescue could not make the boot image"; }

# The display goes to SDL's dummy driver: Debian's bochs has no display-less library, and its
# VNC-like one (rfb) opens a TCP port for a viewer, which no run here needs. No sound device
# of the host's is used.
cat >bochsrc <<EOF
megs: 512
cpu: model=corei7_skylake_x, count=1, ips=100000000
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=$scratch/boot.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=$scratch/serial.log
clock: sync=none
speaker: enabled=0
sound: driver=dummy
display_library: sdl2
log: $scratch/bochs.log
EOF
# bochs's built-in debugger reads its commands from this file: continue, at once.
echo c >commands
echo "avx512 under bochs: booting (limit ${limit} s)"
start=$SECONDS
status=0
SDL_VIDEODRIVER=dummy timeout --kill-after=10 "$limit" \
    bochs -q -f bochsrc -rc commands >bochs.out 2>&1 </dev/null || status=$?
# bochs exits with 1 when the guest powers off, its normal way out: the verdict is the serial
# log's, below.
case $status in
    1) how="exit status 1, which is how bochs ends when the guest powers off" ;;
    124 | 137) how="stopped at the limit (exit status $status)" ;;
    *) how="exit status $status" ;;
esac
echo "avx512 under bochs: bochs ran $((SECONDS - start)) s, $how"
[[ -f serial.log ]] || { tail -n 20 bochs.out bochs.log >&2; fail "bochs wrote no serial log"; }
# Without the carriage returns of the terminal and the escape sequences of GRUB's menu.
tr -d '\r' <serial.log | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' >guest.log

show_log() {
    echo "--- the guest's serial log" >&2
    cat guest.log >&2
    echo "---" >&2
}
((status != 124 && status != 137)) ||
    { show_log; fail "the guest did not power off within ${limit} s"; }
grep -qx '==== end' guest.log || {
    show_log
    tail -n 20 bochs.log >&2 || true
    fail "the guest stopped before its last marker (bochs exit status $status)"
}

avx512_verdict guest.log "$golden" "${expected[@]}" || exit 1

#!/bin/sh
# data.sh SEEDED THEORY SEEDS SEED DIR: the numbers of the figure, written to DIR.
#   runs.dat    per seed 1..SEEDS: seed, the summary's experiment and formula pressures as
#               idealgaz_seeded prints them, and the ideal-gas and kinetic-theory
#               predictions of idealgaz_theory
#   blocks.dat  the ten block lines of seed SEED: block, P1, P2
#   one.gp      SEED, and its two predictions, for the left panel
set -eu
seeded=$1 theory=$2 seeds=$3 seed=$4 dir=$5
mkdir -p "$dir/reports"

# Every report in a file of its own, on every core at once.
seq 1 "$seeds" | xargs -P "$(nproc)" -I{} sh -c '"$1" {} > "$2/reports/{}"' sh "$seeded" "$dir"

# The summary line of each report: "experiment P=<P1> - formula P=<P2> = <difference>".
for s in $(seq 1 "$seeds"); do
    sed -n '11s/^experiment P=\([^ ]*\) - formula P=\([^ ]*\) = [^ ]*$/\1 \2/p' \
        "$dir/reports/$s" | grep . || { echo "no summary line for seed $s" >&2; exit 1; }
done >"$dir/measured"
"$theory" 1 "$seeds" >"$dir/predicted"
paste -d ' ' "$dir/predicted" "$dir/measured" |
    awk '{ print $1, $4, $5, $2, $3 }' >"$dir/runs.dat"
[ "$(wc -l <"$dir/runs.dat")" -eq "$seeds" ]

sed -n '1,10s/^P1 \([^ ]*\) - P2 \([^ ]*\) = [^ ]*$/\1 \2/p' "$dir/reports/$seed" |
    awk '{ print NR, $1, $2 }' >"$dir/blocks.dat"
[ "$(wc -l <"$dir/blocks.dat")" -eq 10 ]
"$theory" "$seed" "$seed" | awk '{ printf "seed = %s; ideal = %s; kinetic = %s\n", $1, $2, $3 }' \
    >"$dir/one.gp"

# The figure doc/pressure.svg, from the numbers data.sh writes to the directory `dir`:
#   gnuplot -e "dir='DIR'; out='doc/pressure.svg'; seeds=2000" doc/figure/pressure.gp
# Left, one run: its ten block pressures against the ideal-gas law and kinetic theory for
# the box the walls leave. Right, many gases: the measured pressure over each prediction.
load dir.'/one.gp'
runs = dir.'/runs.dat'
blocks = dir.'/blocks.dat'

# The ratios over all gases, for the key and for the README, which quotes them.
stats runs using ($2/$3) name "formula" nooutput
stats runs using ($2/$5) name "theory" nooutput
stats runs using 3 name "P2" nooutput
print sprintf("experiment / formula: mean %.4f, standard deviation %.2f%%", \
              formula_mean, 100 * formula_stddev / formula_mean)
print sprintf("experiment / kinetic theory: mean %.5f, standard deviation %.2f%%", \
              theory_mean, 100 * theory_stddev / theory_mean)
print sprintf("P2 from %.3g to %.3g, standard deviation %.1f%%", P2_min, P2_max, \
              100 * P2_stddev / P2_mean)

set terminal svg size 1100,460 font "Helvetica,13" dynamic
set output out
set encoding utf8
set multiplot layout 1,2 margins 0.09,0.98,0.13,0.9 spacing 0.09

set title sprintf("One run (seed %d): the ten block pressures", seed)
set xlabel "block (1000 steps each)"
set ylabel "pressure (momentum per unit wall area and unit time)"
set xrange [0.5:10.5]
set xtics 1
set format y "%.5f"
set key top left Left reverse box opaque font ",11" samplen 2 width -6
set grid ytics lc rgb "#dddddd"
stats blocks using 2 name "P1" nooutput
set yrange [ideal - 0.2 * (P1_max - ideal) : P1_max + 0.7 * (P1_max - ideal)]
plot kinetic with lines lw 2 lc rgb "#1b7837" \
         title "kinetic theory, the room the walls leave (l - 2r + |v| dt)", \
     ideal with lines lw 2 dt 2 lc rgb "#762a83" \
         title "ideal-gas law, the whole box (P2 = 2E / 3V)", \
     blocks using 1:2 with points pt 7 ps 1.2 lc rgb "#2166ac" \
         title "measured at the walls (P1 of each block)"

set title sprintf("%d gases (seeds 1 to %d): measured / predicted", seeds, seeds)
set xlabel "measured pressure (summary line) / predicted pressure"
set ylabel "gases per bin of 0.001"
set xrange [0.99:1.08]
set xtics 0.01
set format x "%.2f"
set format y "%g"
set autoscale y
set yrange [0:*]
set offsets 0, 0, graph 0.3, 0
set key top center Left reverse box opaque font ",11" samplen 2
set style fill transparent solid 0.6 noborder
binwidth = 0.001
bin(x) = binwidth * (floor(x / binwidth) + 0.5)
# Every box one bin wide: left to itself, gnuplot sizes a box by its neighbours, and 5.4 and
# 6.0 size the boxes at the ends of a run of bins differently.
set boxwidth binwidth absolute
plot runs using (bin($2/$5)):(1) smooth frequency with boxes lc rgb "#1b7837" \
         title sprintf("over kinetic theory: mean %.4f, sd %.2f%%", \
                       theory_mean, 100 * theory_stddev / theory_mean), \
     runs using (bin($2/$3)):(1) smooth frequency with boxes lc rgb "#762a83" \
         title sprintf("over the ideal-gas law: mean %.4f, sd %.2f%%", \
                       formula_mean, 100 * formula_stddev / formula_mean)
unset multiplot

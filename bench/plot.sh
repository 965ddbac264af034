#!/usr/bin/env bash
# Draws docs/throughput.png from the data bench/run leaves in
# build-bench/data/throughput.dat: MB/s against input size for quv at each
# kernel level, tr and cat. The first line of the data names the columns.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages gnuplot-nox

dat=${1:-build-bench/data/throughput.dat}
# "# bytes MB/s: scalar sse4 ... tr cat  (...)" gives the names of columns 2 on.
read -r -a names < <(head -1 "$dat" | sed 's/^# bytes MB\/s: //; s/ *(.*//')
plots=""
column=2
for name in "${names[@]}"; do
  case $name in
    tr) title="tr abcdefg ABCDEFG"; style="dashtype 2" ;;
    cat) title="cat"; style="dashtype 3" ;;
    *) title="quv, QUV_CPU=$name"; style="" ;;
  esac
  plots+="${plots:+, }\"$dat\" using 1:$column with linespoints lw 2 $style title \"$title\""
  column=$((column + 1))
done
gnuplot <<GP
set terminal pngcairo size 760,460 font "sans,10" noenhanced
set output "docs/throughput.png"
set title "Throughput against input size (MDT to MDC, unpacked; wall time incl. start-up)"
set xlabel "input size"
set ylabel "MB/s of input"
set logscale xy 2
set xrange [700:1.6e9]
set xtics ("1K" 1024, "16K" 16384, "256K" 262144, "4M" 4194304, "64M" 67108864, "256M" 268435456, "1G" 1073741824)
set grid
set key top left
plot $plots
GP
echo "wrote docs/throughput.png"

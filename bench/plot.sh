#!/usr/bin/env bash
# Draws docs/throughput.png from the data bench/run leaves in
# build-bench/data/throughput.dat: MB/s against input size for quv, tr, cat.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages gnuplot-nox

dat=${1:-build-bench/data/throughput.dat}
gnuplot <<GP
set terminal pngcairo size 720,420 font "sans,10"
set output "docs/throughput.png"
set title "Throughput against input size (MDT to MDC, unpacked; wall time incl. start-up)"
set xlabel "input size"
set ylabel "MB/s of input"
set logscale xy 2
set xtics ("1K" 1024, "16K" 16384, "256K" 262144, "4M" 4194304, "64M" 67108864, "256M" 268435456, "1G" 1073741824)
set grid
set key top left
plot "$dat" using 1:2 with linespoints lw 2 title "quv -o x.mdt", \
     "$dat" using 1:3 with linespoints lw 2 title "tr abcdefg ABCDEFG", \
     "$dat" using 1:4 with linespoints lw 2 title "cat"
GP
echo "wrote docs/throughput.png"

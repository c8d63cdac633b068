# Time against file size for function R: talvorn, sed -i and cp (the floor).
# gnuplot -e "datafile='...'; outfile='...'" plot.gp
set terminal svg size 720,480 font "sans,12" background rgb "white"
set output outfile
set title "R (replace lines) on files of CR LF lines, median wall time"
set xlabel "file size (MB)"
set ylabel "time (ms)"
set logscale xy
set grid
set key top left
plot datafile using 1:2 with linespoints lw 2 pt 7 title "talvorn R", \
     datafile using 1:3 with linespoints lw 2 pt 5 title "sed -i", \
     datafile using 1:4 with linespoints lw 2 pt 9 title "cp"

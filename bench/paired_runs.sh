# Sourced by the whole-process benchmarks of bench/: one timed run and the statistics of
# paired runs. The caller sets $work (a scratch folder) before calling.

# One run of "$@" (its standard output dropped): wall seconds, CPU seconds, peak resident KiB.
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

# summary FILE COLUMN LABEL: the median (the lower middle of an even count), least and greatest
# of a column of FILE.
summary() {
  sort -g <(awk -v c="$2" '{ print $c }' "$1") | awk -v label="$3" '{ v[NR] = $1 } END {
    printf "%-26s median %10.2f  min %10.2f  max %10.2f\n", label, v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# ratio_summary FILE NUMERATOR DENOMINATOR LABEL: the same of one column over another, line by
# line, so that each ratio is taken within its pair.
ratio_summary() {
  awk -v a="$2" -v b="$3" '{ print $a / $b }' "$1" >"$work/ratios"
  summary "$work/ratios" 1 "$4"
}

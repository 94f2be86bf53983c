#!/usr/bin/env bash
# The accuracy study in one command: builds the Release programs, runs
# accuracy_study (docs/accuracy.csv, docs/accuracy_leadfield.csv) and plots
# docs/accuracy_rdm.png, docs/accuracy_rdm_median.png, docs/accuracy_mag.png,
# docs/accuracy_field.png and docs/accuracy_leadfield.png with gnuplot. The
# measures of docs/accuracy.csv are the worst and the median over the
# directions; the plots show the worst, accuracy_rdm_median.png the median.
# The settings are the matrices as surfcoef writes them, corrected, and
# corrected with the close sources' singular part (singular, what surfsolve
# and surflead do by default with -o; its leadfield rows are left out).
#
#   tools/accuracy.sh                 grades 2, 3 and 4
#   tools/accuracy.sh --grades 2,3    a subset
#   tools/accuracy.sh --build-dir DIR ...   build in DIR instead of build
#   tools/accuracy.sh --plot-only     the plots of the CSV files as they are
#
# The other arguments are passed to accuracy_study (--grades, --elements,
# --sensors). The committed docs/accuracy.csv joins the rows of
# "--grades 2,3" and of "--grades 4 --elements linear" (grade 4 quadratic
# takes hours).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ "${1:-}" = --build-dir ]; then
  build=${2:?accuracy.sh: --build-dir needs a directory}
  shift 2
fi

plot_only=no
if [ "${1:-}" = --plot-only ]; then
  plot_only=yes
  shift
fi

if ! command -v gnuplot >/dev/null; then
  echo "accuracy.sh: gnuplot is missing (Debian: apt-get install gnuplot-nox)" >&2
  exit 1
fi

if [ "$plot_only" = no ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j --target accuracy_study spheregen
  mkdir -p docs
  "$build/accuracy_study" --csv docs/accuracy.csv --leadfield-csv docs/accuracy_leadfield.csv "$@"
fi

# The rows of one curve: eccentricity and the measure in the given column.
curve_rows() {
  local column=$1 ipa=$2 moment=$3 grade=$4 elements=$5 correction=$6
  awk -F, -v col="$column" -v g="$grade" -v e="$elements" -v c="$correction" -v i="$ipa" \
    -v m="$moment" '$1 == g && $2 == e && $4 == c && $3 == i && $6 == m { print $5, $col }' \
    docs/accuracy.csv
}

# The plot command of one panel: one curve per grade, element type and
# correction, coloured by element type and correction, dashed and marked by
# grade. The rest of the arguments are the command that prints a curve's
# rows when given grade, elements and correction; prefix names its files.
panel_curves() {
  local prefix=$1
  shift
  local curves=()
  local colour=0
  for elements in linear quadratic; do
    for correction in as-written corrected singular; do
      colour=$((colour + 1))
      for grade in 2 3 4; do
        local file="$prefix-$elements-$correction-$grade"
        "$@" "$grade" "$elements" "$correction" >"$file"
        [ -s "$file" ] || continue
        curves+=("'$file' using 1:2 with linespoints lc $colour dt $((grade - 1)) pt $grade title 'grade $grade $elements $correction'")
      done
    done
  done
  local IFS=,
  echo "plot ${curves[*]}"
}

# One panel per moment (rows) and per use of the modified equations
# (columns); one curve per grade, element type and correction, coloured by
# element type and correction, dashed and marked by grade.
plot_measure() {
  local column=$1 label=$2 settings=$3 output=$4 moments=$5
  local data
  data=$(mktemp -d)
  local rows
  rows=$(wc -w <<<"$moments")
  {
    echo "set terminal pngcairo size 1400,$((450 * rows)) font ',10'"
    echo "set output '$output'"
    echo "set xlabel 'eccentricity (fraction of the inner radius)'"
    echo "set ylabel '$label'"
    echo "set grid"
    echo "$settings"
    echo "set multiplot layout $rows,2"
    for moment in $moments; do
      for ipa in yes no; do
        local title="$moment dipoles, without -o"
        [ "$ipa" = yes ] && title="$moment dipoles, with -o 3"
        echo "set title '$title'"
        # One key per row of panels, beside the right one.
        if [ "$ipa" = yes ]; then echo "unset key"; else echo "set key outside right top"; fi
        panel_curves "$data/$moment-$ipa" curve_rows "$column" "$ipa" "$moment"
      done
    done
    echo "unset multiplot"
  } | gnuplot
  rm -r "$data"
}

plot_measure 7 "RDM (worst direction)" "set logscale y; set format y '%g'" docs/accuracy_rdm.png \
  "radial tangential"
plot_measure 10 "RDM (median over directions)" "set logscale y; set format y '%g'" \
  docs/accuracy_rdm_median.png "radial tangential"
plot_measure 8 "MAG (worst direction)" "set yrange [0:2]" docs/accuracy_mag.png "radial tangential"
plot_measure 9 "field error |B - B(exact)| / |B(exact)| (worst direction)" \
  "set logscale y; set format y '%g'" \
  docs/accuracy_field.png "tangential"
# The leadfield rows of one curve: eccentricity and the measure in the given
# column (the rows over all sources left out).
leadfield_rows() {
  local column=$1 ipa=$2 grade=$3 elements=$4 correction=$5
  awk -F, -v col="$column" -v g="$grade" -v e="$elements" -v c="$correction" -v i="$ipa" \
    '$1 == g && $2 == e && $4 == c && $3 == i && $5 != "all" { print $5, $col }' \
    docs/accuracy_leadfield.csv
}

# One row of panels per measure (the median over a source's columns), one
# column per use of the modified equations; the curves as above.
plot_leadfield() {
  local output=$1
  local data
  data=$(mktemp -d)
  local measures=("6:EEG RDM" "10:magnetometer error" "12:gradiometer error")
  {
    echo "set terminal pngcairo size 1400,1350 font ',10'"
    echo "set output '$output'"
    echo "set xlabel 'eccentricity (fraction of the inner radius)'"
    echo "set grid"
    echo "set logscale y; set format y '%g'"
    echo "set multiplot layout 3,2"
    for measure in "${measures[@]}"; do
      local column=${measure%%:*} label=${measure#*:}
      for ipa in yes no; do
        local title="$label (median), without -o"
        [ "$ipa" = yes ] && title="$label (median), with -o 3"
        echo "set title '$title'"
        echo "set ylabel '$label'"
        if [ "$ipa" = yes ]; then echo "unset key"; else echo "set key outside right top"; fi
        panel_curves "$data/$column-$ipa" leadfield_rows "$column" "$ipa"
      done
    done
    echo "unset multiplot"
  } | gnuplot
  rm -r "$data"
}

plot_leadfield docs/accuracy_leadfield.png
echo "accuracy.sh: wrote docs/accuracy.csv, docs/accuracy_rdm.png, docs/accuracy_rdm_median.png," \
  "docs/accuracy_mag.png," \
  "docs/accuracy_field.png, docs/accuracy_leadfield.csv, docs/accuracy_leadfield.png"

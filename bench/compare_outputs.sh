#!/usr/bin/env bash
# Every output file of two builds, byte for byte: the sample model and the
# grade-3 three-shell spheres (linear, and quadratic from spheregen -q),
# surfcoef (plain, -o 3, -m), surfsolve (plain, -o 3, -m, -o 3 -m) and
# surflead -e -c (plain, -o 3), each at 1 and 4 threads and on 3 ranks.
# Standard output is compared up to the timing report, surflead's rate
# masked. Prints each file that differs and the counts.
#
#   bench/compare_outputs.sh OLD_BUILD NEW_BUILD
#
# Builds nothing: each folder must hold surfcoef, surfsolve, surflead and
# spheregen (a build of the commit to compare against, made beside).
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD" >&2
  exit 1
fi
OLD=$(cd "$1" && pwd); NEW=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cp "$root"/data/sample.* .
"$NEW"/spheregen -g 3 -s 40 g3 > /dev/null
"$NEW"/spheregen -g 3 -q g3q > /dev/null
printf '2\n1 0.13 0.2 0.36 0.31 0.47 0.83\n2 0.24 0.37 0.65 0.83 -0.55 0\n' > dip.txt
S="1=1.0 2=0.0125 3=1.0"
up=../..
cases=(
 "surfcoef|-f OUT MESH $S"
 "surfcoef|-o 3 -f OUT MESH $S"
 "surfcoef|-m SENS -f OUT MESH $S"
 "surfsolve|-p OUT MESH dip.txt $S"
 "surfsolve|-o 3 -p OUT MESH dip.txt $S"
 "surfsolve|-m SENS -p OUT MESH dip.txt $S"
 "surfsolve|-o 3 -m SENS -p OUT MESH dip.txt $S"
 "surflead|-e sample.electrodes -c sample.coils -p OUT MESH sample.sources $S"
 "surflead|-o 3 -e sample.electrodes -c sample.coils -p OUT MESH sample.sources $S"
)
same=0; differ=0
for mesh in sample g3 g3q; do
  sens=$mesh.sens; [ -f "$sens" ] || sens=g3.sens
  for c in "${cases[@]}"; do
    prog=${c%%|*}; args=${c#*|}
    for launch in "t1" "t4" "r3"; do
      for side in old new; do
        bin=$OLD; [ $side = new ] && bin=$NEW
        d=$WORK/$side/$mesh-$prog-$(echo "$args" | md5sum | cut -c1-6)-$launch
        mkdir -p "$d"
        a=${args//OUT/out}; a=${a//MESH/$up/$mesh}; a=${a//SENS/$up/$sens}
        a=${a//sample.electrodes/$up/sample.electrodes}; a=${a//sample.coils/$up/sample.coils}
        a=${a//sample.sources/$up/sample.sources}; a=${a//dip.txt/$up/dip.txt}
        cd "$d"
        case $launch in
          t1) OMP_NUM_THREADS=1 "$bin/$prog" $a > "$d/stdout" 2>"$d/stderr" ;;
          t4) OMP_NUM_THREADS=4 "$bin/$prog" $a > "$d/stdout" 2>"$d/stderr" ;;
          r3) OMP_NUM_THREADS=1 mpirun --allow-run-as-root --oversubscribe -n 3 "$bin/$prog" $a > "$d/stdout" 2>"$d/stderr" ;;
        esac
        echo $? > "$d/status"
        cd "$WORK"
        sed -i -e '/[Tt]iming results/,$d' -E -e 's/[0-9.]+ sources\/s, [0-9.]+ s left/RATE/' "$d/stdout"
      done
      o=$WORK/old/$mesh-$prog-$(echo "$args" | md5sum | cut -c1-6)-$launch
      n=$WORK/new/$mesh-$prog-$(echo "$args" | md5sum | cut -c1-6)-$launch
      for f in $(ls "$o"); do
        [ "$f" = stderr ] && continue
        if cmp -s "$o/$f" "$n/$f"; then same=$((same+1)); else differ=$((differ+1)); echo "DIFFER $mesh $prog [$args] $launch $f"; fi
      done
    done
  done
done
echo "same $same differ $differ"

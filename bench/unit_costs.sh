#!/usr/bin/env bash
# Instructions per unit of markup, for each contender of the ratio bench,
# counted by Callgrind (not disturbed by a busy machine, unlike timings). Each
# figure is the difference between a document of 2N units and one of N units,
# divided by N, so that the parser's fixed costs cancel out:
#   element    <item>x</item> and its line break
#   attribute  a1="v" in an empty-element tag (the number of elements stays)
#   reference  &amp;x in character data (likewise)
#   prefixed   <p:item>x</p:item> and its line break; "per prefixed name" is
#              its extra over the plain element, halved (start and end tag)
# Only the parse is counted (--toggle-collect), not generating the document;
# RapidXML's count includes copying the document into its buffer ("-" where
# the bench was built without RapidXML). Attributes and references are spread
# over 4000 lines: the default N compares 4 with 8 per line (more per element
# would take other paths; 10 against 20 attributes costs morvu twice as much
# per attribute).
#
#   bench/unit_costs.sh [build directory (default build/default)] [N (default 16000)]
# Needs valgrind and the bench built (morvu_ratio_bench); N must be a multiple
# of 4000. Takes about a minute.
set -euo pipefail

bench=${1:-build/default}/bench/morvu_ratio_bench
units=${2:-16000}
if [[ ! -x $bench ]]; then
  echo "no $bench: build the bench first (cmake --build --preset default)" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# instructions <kind> <units> <contender>
instructions() {
  local out=$scratch/callgrind.out
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*unitCostParse*' \
    "$bench" --unit "$1" "$2" "$3" >/dev/null 2>"$scratch/log" || {
    grep -v '^==' "$scratch/log" >&2  # the program's message, not Callgrind's
    return 1
  }
  awk '/^summary:/ { print $2 }' "$out"
}

contenders=(libxml2 morvu morvu-ns rapidxml)
declare -A per_unit
printf '%-22s %10s %10s %10s %10s\n' "instructions per unit" libxml2 morvu "morvu NS" RapidXML
for kind in element attribute reference prefixed; do
  printf '%-22s' "$kind"
  for contender in "${contenders[@]}"; do
    per_unit[$kind,$contender]=-
    if single=$(instructions "$kind" "$units" "$contender") &&
      double=$(instructions "$kind" $((2 * units)) "$contender"); then
      per_unit[$kind,$contender]=$(awk -v a="$single" -v b="$double" -v n="$units" \
        'BEGIN { printf "%.1f", (b - a) / n }')
    fi
    printf ' %10s' "${per_unit[$kind,$contender]}"
  done
  printf '\n'
done
printf '%-22s' "per prefixed name"
for contender in "${contenders[@]}"; do
  awk -v p="${per_unit[prefixed,$contender]}" -v e="${per_unit[element,$contender]}" \
    'BEGIN { if (p == "-" || e == "-") printf " %10s", "-"; else printf " %10.1f", (p - e) / 2 }'
done
printf '\n'

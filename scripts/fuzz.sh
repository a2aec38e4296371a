#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     TARGET: tga asc ter trn block_coder (default: all)
#
# The build goes to build-fuzz (FUZZ_BUILD_DIR overrides). Each target starts from the seeds
# the build generates and from its working corpus in build-fuzz/fuzz/corpus/TARGET, which
# keeps what earlier runs found. A finding is written to build-fuzz/fuzz/artifacts/TARGET/
# and makes the script exit with 1; the run's output is in build-fuzz/fuzz/logs/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
all_targets=(tga asc ter trn block_coder)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [[ ! " ${all_targets[*]} " =~ " ${target#fuzz_} " ]]; then
    echo "unknown target $target (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

if [[ ! -f $build_dir/build.ninja ]]; then
  CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUNECAST_FUZZ=ON -DDUNECAST_TESTS=OFF \
    -DDUNECAST_BENCH=OFF -DDUNECAST_GUI=OFF >/dev/null
fi
if ! output=$(ninja -C "$build_dir" -j "${JOBS:-2}" fuzz 2>&1); then
  echo "$output" >&2
  exit 1
fi

fuzz_dir=$build_dir/fuzz
failed=0
summary=()
for target in "${targets[@]}"; do
  target=${target#fuzz_}
  corpus=$fuzz_dir/corpus/$target
  artifacts=$fuzz_dir/artifacts/$target
  log=$fuzz_dir/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=128
           -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [[ -f fuzz/dict/$target.dict ]] && options+=(-dict="fuzz/dict/$target.dict")
  # Its long made blocks take a thousand times longer than the rest: favour the quick inputs.
  [[ $target == block_coder ]] && options+=(-entropic_scale_per_exec_time=1)
  # Room for files whose counts claim far more than their bytes: a count only shows what it
  # costs once the file is large enough to back it.
  [[ $target == trn ]] && options+=(-max_len=1048576)
  echo "== $target: ${seconds}s"
  status=0
  "$fuzz_dir/fuzz_$target" "${options[@]}" "$corpus" "$fuzz_dir/seeds/$target" >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
  line="$target: ${runs:-?} executions, cov ${cov:-?}, features ${ft:-?}, corpus ${corp:-?}"
  if [[ $status -ne 0 ]]; then
    failed=1
    line+=", FINDING (exit $status): $(grep -m1 -E 'ERROR|SUMMARY|deadly|Test unit written' "$log" || true)"
    line+=" -- see $log and $artifacts/"
  else
    line+=", no findings"
  fi
  summary+=("$line")
  echo "$line"
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed

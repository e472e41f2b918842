#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time on its seed
# corpus and its past findings (fuzz/findings/<target>/). New inputs go to a
# scratch corpus under build/, never into the tree; a finding is written to
# build/fuzz/findings/ and fails the run. Once fixed, a finding is committed to
# fuzz/findings/<target>/, where ctest replays it (fuzz/findings/README.md).
#   FUZZ_SECONDS  seconds per target (default 20, so the fourteen targets stay within a few minutes)
#   FUZZ_TARGETS  which targets (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-20}
targets=${FUZZ_TARGETS:-"fuzz_json_value fuzz_handle_json_rpc fuzz_obj_format fuzz_ply_format fuzz_point_cloud_formats fuzz_nrrd_format fuzz_stl_format fuzz_vtk_format fuzz_vtk_xml_format fuzz_nifti_format fuzz_exodus_format fuzz_raw_volume_layout fuzz_script_parser fuzz_png_encoder"}

scripts/install-deps.sh
cmake --preset fuzz -DTESK_WERROR=ON >/dev/null
# shellcheck disable=SC2086
cmake --build --preset fuzz --target $targets

findings=$root/build/fuzz/findings
mkdir -p "$findings"
failed=()
for target in $targets; do
  scratch=$root/build/fuzz/scratch/$target
  mkdir -p "$scratch"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$target-")
  dict=fuzz/${target#fuzz_}.dict
  [ -f "$dict" ] && options+=(-dict="$root/$dict")
  echo "--- $target for ${seconds}s"
  # Run from the scratch folder: whatever a target writes by relative path lands there.
  if (cd "$scratch" && "$root/build/fuzz/fuzz/$target" "${options[@]}" "$scratch" "$root/fuzz/corpus/$target" "$root/fuzz/findings/$target") \
       >"$root/build/fuzz/$target.log" 2>&1; then
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$root/build/fuzz/$target.log" | tail -2
  else
    tail -40 "$root/build/fuzz/$target.log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs in $findings)"
  echo "reproduce one with build/fuzz/fuzz/<target> <input>; with the fix, commit the input to"
  echo "fuzz/findings/<target>/ so that ctest's <target>_replay test replays it from then on"
  exit 1
fi
echo "fuzz targets without findings: $targets"

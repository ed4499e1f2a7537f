#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a release build with warnings
# as errors, and a build under AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of
# the replay library's threads (label "threads") a third time under ThreadSanitizer. Display tests start
# their own virtual X server (xvfb-run); sound-less tests use SDL's dummy drivers. The release build
# also cross-builds the two Windows programs, and its tests run the x86-64 one under wine64; and it
# builds the browser version with Emscripten, whose tests run in headless Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

echo "== release build, warnings as errors"
run_suite "$root/build/ci-release" -DCMAKE_BUILD_TYPE=Release -DINTRO_WERROR=ON -DINTRO_BENCH=ON
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0
  run_suite "$root/build/ci-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WERROR=ON \
    -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF -DINTRO_WINDOWS_PROGRAMS=OFF -DINTRO_WEB=OFF
)
echo "== ThreadSanitizer: the replay library's exports from many threads, the binding, the services"
(
  # The mapped DLL's own code is not instrumented; music_stress_host_tests builds the library's
  # sources for this machine so that their memory accesses are checked too.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/tests/tsan.supp"
  dir="$root/build/ci-tsan"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WERROR=ON \
    -DINTRO_THREAD_SANITIZE=ON -DINTRO_BENCH=OFF -DINTRO_WINDOWS_PROGRAMS=OFF -DINTRO_WEB=OFF
  cmake --build "$dir" -j"$jobs" --target music_stress_tests music_stress_host_tests \
    music_binding_tests winsvc_tests
  (cd "$dir" && ctest --output-on-failure -L threads)
)
echo "== all tests passed"

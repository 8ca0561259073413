#!/usr/bin/env bash
# Builds Cantivo and runs every test: installs missing Debian packages, builds the Release tree
# (plug-in, tools, tests; a compiler warning in the project's own sources fails the build) and runs
# the whole suite, then builds the engine and plug-in tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them, builds the plug-in and window tests with
# ThreadSanitizer and runs them (each test within 300 s), and fuzzes the MIDI file import and state
# restore for a bounded time (CANTIVO_FUZZ_SECONDS, 30 by default, and CANTIVO_STATE_FUZZ_SECONDS,
# 20 by default). CANTIVO_SKIP_SANITIZERS=1 leaves out both sanitizer passes. Exits non-zero on any
# failure; ctest's summary line of the Release run closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs="$(nproc)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCANTIVO_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$jobs"

if [ "${CANTIVO_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTIVO_SANITIZE=ON
  cmake --build build-asan -j "$jobs" --target cantivo_sanitized_tests
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -L '^(engine|plugin)$' --no-tests=error --output-on-failure -j "$jobs"

  # A race reported anywhere in the processor or window tests stops that test and fails the run.
  echo "== ThreadSanitizer build (processor and window tests)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTIVO_TSAN=ON
  cmake --build build-tsan -j "$jobs" --target cantivo_thread_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -L '^(plugin|editor)$' --no-tests=error --output-on-failure -j "$jobs" --timeout 300
fi

echo "== fuzzing (libFuzzer): MIDI import ${CANTIVO_FUZZ_SECONDS:-30} s, state restore ${CANTIVO_STATE_FUZZ_SECONDS:-20} s"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCANTIVO_BUILD_PLUGIN=OFF -DCANTIVO_FUZZ=ON -DCANTIVO_FUZZ_SECONDS="${CANTIVO_FUZZ_SECONDS:-30}" \
  -DCANTIVO_STATE_FUZZ_SECONDS="${CANTIVO_STATE_FUZZ_SECONDS:-20}"
cmake --build build-fuzz --target midi_import_fuzz_run state_restore_fuzz_run

echo "== tests (Release)"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"

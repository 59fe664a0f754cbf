#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The K7740 companion program developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Developer entry point: installs what is missing, builds, and runs the demo or the tests.
#   ./dev.sh demo       the desktop program on the simulated logger
#   ./dev.sh test       build and run every test
#   ./dev.sh sanitize   the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./dev.sh fuzz [S]   the record-file reader's fuzz target for S seconds (default 30)
#   ./dev.sh fuzz-all S every fuzz target (fuzz/*_fuzz.cpp) for S seconds each
#   ./dev.sh bench      build the benchmarks (Release) and run them
#   ./dev.sh release    a packager's build: Release, default options, every target; no warning allowed
#   ./dev.sh package    the Debian package k7740_<version>_amd64.deb in build-package/, built with
#                       Debian's flags, checked by lintian and hardening-check
#   ./dev.sh lint       licence headers (reuse), AppStream metadata and desktop entry validated
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc 2>/dev/null || echo 2)

# tzdata: the tests check local times in zones with daylight saving; poppler-utils: the tests
# read the printed PDFs back (pdfinfo, pdftoppm); nlohmann-json3-dev: JSON of the analysis
# figures; influxdb: the server the line-protocol export is written to in a test;
# libsqlite3-dev: the download archive's index; file: CPack reads the programs' library needs
# with it (dpkg-shlibdeps comes with build-essential), for the package the test suite installs
# and for ./dev.sh package; nettle-dev: the SHA-256 of the record file in the review report;
# libpq-dev: the client library of the site library (a PostgreSQL database); postgresql: the
# server the library tests and the benchmark start in a temporary folder.
# libgpgme-dev: signed recordings through GPGME's C library (one library with a stable C API; the
# C++ binding would add a second for the few calls made); gnupg, gpg-agent: the gpg that GPGME
# runs and the agent that holds the keys, for the tests' throw-away keyrings.
# dpkg-dev: dpkg-buildflags, Debian's hardening flags for the package.
# openssl: the library test's server speaks TLS with a self-signed certificate made for it (not
# in a minimal installation).
PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev
  libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation tzdata poppler-utils
  nlohmann-json3-dev influxdb libsqlite3-dev file nettle-dev libgpgme-dev gnupg gpg-agent
  libpq-dev postgresql dpkg-dev openssl)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing needs root: run this as root, or install sudo." >&2; exit 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_build() {  # dir, extra cmake args...
  local dir=$1
  shift
  # The project's own builds allow no warning; later arguments may turn it off again.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DK7740_WERROR=ON "$@" >/dev/null
  # TARGETS: a blank-separated list of targets; all of them when unset.
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$JOBS" ${TARGETS:+--target $TARGETS}
}

case "${1:-}" in
  demo)
    install_missing "${PACKAGES[@]}"
    TARGETS="k7740 k7740-sim manual" configure_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    exec "$ROOT/tools/demo.sh" "$ROOT/build"
    ;;
  test)
    install_missing "${PACKAGES[@]}"
    configure_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cd "$ROOT/build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS"
    ;;
  sanitize)
    install_missing "${PACKAGES[@]}"
    configure_build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DK7740_SANITIZE=ON -DK7740_BUILD_BENCH=OFF
    cd "$ROOT/build-asan"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      LSAN_OPTIONS=suppressions="$ROOT/tools/lsan.supp":print_suppressions=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS"
    ;;
  fuzz)
    install_missing "${PACKAGES[@]}" clang libclang-rt-14-dev
    CXX=clang++ TARGETS=record_reader_fuzz configure_build "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7740_FUZZ=ON \
      -DK7740_BUILD_UI=OFF -DK7740_BUILD_BENCH=OFF -DK7740_WERROR=OFF
    mkdir -p "$ROOT/build-fuzz/corpus"
    "$ROOT/build-fuzz/record_reader_fuzz" -max_total_time="${2:-30}" -max_len=200000 \
      "$ROOT/build-fuzz/corpus" "$ROOT/tests/data"
    ;;
  fuzz-all)
    # Every fuzz/NAME_fuzz.cpp, S seconds each. The growing corpus lives in build-fuzz/corpus/NAME,
    # seeded from fuzz/corpus/NAME; a crash leaves its input in build-fuzz/findings/NAME.
    seconds=${2:?usage: ./dev.sh fuzz-all SECONDS}
    install_missing "${PACKAGES[@]}" clang libclang-rt-14-dev
    targets=()
    for f in "$ROOT"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
    CXX=clang++ TARGETS="${targets[*]}" configure_build "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DK7740_FUZZ=ON -DK7740_BUILD_UI=OFF -DK7740_BUILD_BENCH=OFF -DK7740_WERROR=OFF
    failed=0
    summary=()
    for t in "${targets[@]}"; do
      corpus="$ROOT/build-fuzz/corpus/$t" findings="$ROOT/build-fuzz/findings/$t" log="$ROOT/build-fuzz/$t.log"
      mkdir -p "$corpus" "$findings"
      seeds=()
      [ -d "$ROOT/fuzz/corpus/$t" ] && seeds+=("$ROOT/fuzz/corpus/$t")
      max_len=$(cat "$ROOT/fuzz/corpus/$t.max_len" 2>/dev/null || echo 4096)
      echo "== $t: $seconds s"
      rc=0
      # No allocation stacks while fuzzing (a third faster on the graph); running the target on a
      # finding again shows them.
      ASAN_OPTIONS=malloc_context_size=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$ROOT/build-fuzz/$t" -max_total_time="$seconds" \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
        >"$log" 2>&1 || rc=$?
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      # slow-unit-* files only say that a run took long on a busy machine; crashes, leaks,
      # time-outs and out-of-memory runs are findings.
      found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
      if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed=1
        summary+=("$t: ${execs:-?} executions, FOUND $found input(s) in $findings (log: $log)")
        tail -40 "$log"
      else
        summary+=("$t: ${execs:-?} executions, nothing found")
      fi
    done
    printf '%s\n' "${summary[@]}"
    exit "$failed"
    ;;
  bench)
    # The plotting libraries graph_peers_uibench draws against (bench only; Qt Charts' CMake
    # files need the OpenGL development package).
    install_missing "${PACKAGES[@]}" time libqcustomplot-dev qt6-charts-dev libqt6opengl6-dev
    TARGETS=benches configure_build "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release
    for b in "$ROOT"/build-bench/*_bench; do "$b"; done
    for b in "$ROOT"/build-bench/*_uibench; do [ -x "$b" ] && QT_QPA_PLATFORM=offscreen "$b"; done
    # A full download through k7740-cli over a pseudo-terminal; the paced run (about 71 s) with
    # "bench/paced_download.sh build-bench".
    "$ROOT/bench/paced_download.sh" "$ROOT/build-bench" --unpaced-only
    ;;
  release)
    # As a packager builds it: no option of ours, every target. Warnings do not stop such a build,
    # so they are looked for in its output.
    install_missing "${PACKAGES[@]}"
    cmake -S "$ROOT" -B "$ROOT/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    log="$ROOT/build-release/build.log"
    cmake --build "$ROOT/build-release" -j "$JOBS" 2>&1 | tee "$log"
    # The compiler's and the linker's warnings ("FILE:LINE:COLUMN: warning:", "ld: warning:").
    if grep -q ': warning:' "$log"; then
      echo "The Release build warns:" >&2
      grep -A3 ': warning:' "$log" >&2
      exit 1
    fi
    ;;
  package)
    # lintian checks the package; hardening-check (devscripts) its programs.
    install_missing "${PACKAGES[@]}" lintian devscripts
    # Debian's flags, hardening included (bindnow is not among the defaults); CMake takes CXXFLAGS
    # and LDFLAGS from the environment at the first configure, CPPFLAGS it does not read.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      TARGETS="k7740 k7740-cli k7740-sim k7740_docs manual" configure_build "$ROOT/build-package" \
      -DCMAKE_BUILD_TYPE=None -DK7740_BUILD_BENCH=OFF
    rm -f "$ROOT"/build-package/k7740_*_amd64.deb
    (cd "$ROOT/build-package" && cpack -G DEB)
    deb=$(ls "$ROOT"/build-package/k7740_*_amd64.deb)
    # Errors fail the command; warnings are shown. A hardening tag fails it too.
    lintian_out=$(lintian --fail-on error "$deb") || { echo "$lintian_out"; exit 1; }
    echo "$lintian_out"
    if grep -q 'hardening' <<<"$lintian_out"; then
      echo "lintian finds the programs not hardened" >&2
      exit 1
    fi
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$deb" "$unpacked"
    # The programs that read files from strangers (k7740-sim reads none; it is checked all the same).
    # --nocfprotection: Debian 12's C start files (crt1.o, crti.o) carry no IBT/SHSTK mark, so no
    # program linked on it can have one, whatever its own objects were built with.
    hardening-check --nocfprotection "$unpacked"/usr/bin/k7740 "$unpacked"/usr/bin/k7740-cli \
      "$unpacked"/usr/bin/k7740-sim
    echo "$deb"
    ;;
  lint)
    # git: reuse reads .gitignore through it; without it every build folder is linted too.
    install_missing reuse appstream desktop-file-utils git
    failed=0
    reuse lint || failed=1
    # --strict: warnings and infos fail too; desktop-file-validate passes hints with status 0.
    appstreamcli validate --no-net --pedantic --strict packaging/*.metainfo.xml || failed=1
    hints=$(desktop-file-validate packaging/*.desktop 2>&1) || failed=1
    if [ -n "$hints" ]; then
      echo "$hints"
      failed=1
    else
      echo "desktop entry: valid, no hints"
    fi
    exit "$failed"
    ;;
  *)
    sed -n '2,10p' "$0"
    exit 2
    ;;
esac

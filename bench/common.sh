# Set-up shared by the benchmark scripts, which source it: the build tree and its programs,
# the work folder, the build of what is missing.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
exe=$build/program/brimlet-scoretest
gen=$build/bench/brimlet/brimlet-genspool

# Sets work: WORK_DIR when given (kept), else a temporary folder removed at exit.
bench_work_dir() {
    if [ -n "${WORK_DIR:-}" ]; then
        work=$WORK_DIR
        mkdir -p "$work"
    else
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
    fi
}

# Builds the program, the spool generator and the further TARGETs when one of them is missing
# (configuring a Release tree first where there is none).
bench_build() { # [TARGET...]
    local missing=0 target
    [ -x "$exe" ] && [ -x "$gen" ] || missing=1
    for target in "$@"; do
        [ -x "$build/bench/$target" ] || missing=1
    done
    [ "$missing" = 1 ] || return 0
    [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] ||
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target brimlet-scoretest brimlet-genspool "$@" --parallel 2
}

bench_need_time() {
    command -v /usr/bin/time >/dev/null ||
        { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
}

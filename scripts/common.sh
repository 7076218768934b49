# shellcheck shell=bash
# What the other scripts share. PRESET names the CMake preset to use.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset=${PRESET:-release}
build_dir=build
[[ $preset == release ]] || build_dir=build/$preset
export WINEPREFIX=$PWD/build/wine

install_packages() {
    local missing=() package sudo=()
    for package in clang-19 lld-19 llvm-19 clang-format-19 clang-tidy-19 g++-mingw-w64-x86-64-posix wine wine64 \
        cmake ninja-build nlohmann-json3-dev libflatbuffers-dev flatbuffers-compiler googletest; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing ${missing[*]}" >&2
    ((EUID == 0)) || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Builds the given targets, or everything.
build() {
    install_packages
    cmake --preset "$preset" --log-level=WARNING >/dev/null
    local quiet=(--quiet)
    [[ -t 2 ]] && quiet=()
    cmake --build --preset "$preset" ${1:+--target "$@"} -- "${quiet[@]}" >&2
}

stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w
}

# Makes the Wine prefix if need be, and keeps its server running until the script ends.
start_wine() {
    trap stop_wine EXIT
    mkdir -p "$WINEPREFIX"
    if [[ ! -e $WINEPREFIX/ready ]]; then
        echo "Making a Wine prefix in build/wine" >&2
        scripts/wine winecfg -v win10 >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/ready"
    fi
    stop_wine
    wineserver -p
    # Wine's own services start with the first program and inherit its output, which a test runner would wait on.
    scripts/wine wineboot >/dev/null 2>&1 </dev/null
}

# Runs a program of the build tree where it lies, as the library leaves its dump files in the current folder.
run_in_its_folder() {
    local wine=$PWD/scripts/wine
    (cd "$build_dir/$(dirname "$1")" && "$wine" "$(basename "$1")" | tr -d '\r')
}

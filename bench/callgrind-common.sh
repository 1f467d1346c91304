# shellcheck shell=bash
# Shared by bench/vox-instructions.sh and bench/kit-scale.sh (sourced, not run):
# the Release build with the benchmark programs, valgrind, a private user and
# instruction counts from callgrind.

# vp_bench_build ROOT [BUILD_DIR] TARGETS...: sets $build to BUILD_DIR (which
# must be a Release build with VP_BUILD_BENCH=ON) and brings the targets up to
# date there, or configures ROOT/build-bench so and builds them in it, sharing
# the project's compiler cache when ccache is there.
vp_bench_build() {
  local root=$1 given=$2
  shift 2
  if [ -n "$given" ]; then
    build=$(cd "$given" && pwd)
    # Counts of another build type would not be the figures asked for.
    if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" 2>/dev/null ||
       ! grep -q '^VP_BUILD_BENCH:BOOL=ON$' "$build/CMakeCache.txt"; then
      echo "$(basename "$0"): $build is not a Release build with VP_BUILD_BENCH=ON" >&2
      return 1
    fi
    cmake --build "$build" -j2 --target "$@" >/dev/null
    return
  fi
  build="$root/build-bench"
  if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVP_BUILD_BENCH=ON -DVP_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# Installs valgrind with apt-get when it is missing and this is root; else
# says how and fails.
vp_bench_need_valgrind() {
  command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null && return 0
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q valgrind >/dev/null ||
      { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q valgrind >/dev/null; }
    return
  fi
  echo "$(basename "$0"): valgrind is missing; install it with: sudo apt-get install valgrind" >&2
  return 1
}

# vp_bench_private_user FOLDER: HOME, the XDG folders, the system directory
# and the class registry in FOLDER, so nothing reaches the real user's files.
vp_bench_private_user() {
  local folder=$1
  export HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" XDG_DATA_HOME="$folder/data"
  export XDG_CACHE_HOME="$folder/cache" VOCAPROOF_SYSTEM_DIR="$folder/system"
  export VOCAPROOF_CLASS_REGISTRY="$folder/config/vocaproof/classes.xml"
  unset VOCAPROOF_STORE
  mkdir -p "$HOME"
}

# vp_bench_instructions OUT_PREFIX [VALGRIND OPTIONS...] -- COMMAND...: runs
# the command under callgrind (children followed, each process's profile in
# OUT_PREFIX.<pid>) and prints the instructions of all its processes
# together. The command's own output goes to OUT_PREFIX.log; a command that
# fails fails this.
vp_bench_instructions() {
  local prefix=$1
  shift
  local options=()
  while [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  shift
  rm -f "$prefix".[0-9]*
  if ! valgrind --tool=callgrind --trace-children=yes "--callgrind-out-file=$prefix.%p" "${options[@]}" \
      "$@" >"$prefix.log" 2>&1; then
    echo "$(basename "$0"): failed under callgrind: $*" >&2
    tail -n 20 "$prefix.log" >&2
    return 1
  fi
  local total=0 file ir
  for file in "$prefix".[0-9]*; do
    ir=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$file")
    [ -n "$ir" ] || ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
    total=$((total + ${ir:-0}))
  done
  echo "$total"
}

# vp_bench_profile OUT_PREFIX: the profile of the first process that
# vp_bench_instructions OUT_PREFIX counted.
vp_bench_profile() {
  local files=("$1".[0-9]*)
  printf "%s\n" "${files[0]}"
}

# vp_bench_ratio A B: A / B to three places.
vp_bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

# vp_bench_grouped N: N with thousands separated by commas.
vp_bench_grouped() { printf "%s" "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

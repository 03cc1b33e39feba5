# Shared by the scripts: paths and the release build.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Clones in different folders share compiled objects through ccache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

build_release() {
  if [ ! -f "$root/build/release/build.ninja" ]; then
    cmake --preset release -S "$root"
  fi
  cmake --build "$root/build/release"
}

# Configures a preset's build folder once; later builds are incremental.
configure_preset() {
  local preset="$1"
  if [ ! -f "$root/build/$preset/build.ninja" ]; then
    cmake --preset "$preset" -S "$root"
  fi
}

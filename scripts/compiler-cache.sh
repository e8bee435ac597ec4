# Sourced by the build scripts: compiles through Debian's ccache when it is there, with its cache
# outside the clone, so that a rebuild, another build folder or a fresh clone on the same machine
# reuses what was compiled before. Paths under the clone are hashed relative to it, so two clones
# share their objects. A machine without ccache builds everything, as before.
compiler_cache_args=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/collector-ccache}"
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  compiler_cache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

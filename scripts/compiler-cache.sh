# Sourced by the build scripts from the top of the source tree. Where ccache
# is installed, compiles go through it and keep their objects between build
# trees and runs: paths below the source tree are kept relative, and so are
# the paths in the debug information (which ccache would otherwise key on
# the build folder), so every checkout and build folder of the tree shares
# them.
#   cache_options  cmake options that compile through ccache (none without it)
#   cache_flags    compiler flags that go with them
cache_options=()
cache_flags=""
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD
  cache_options=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cache_flags="-fdebug-prefix-map=$PWD=."
fi

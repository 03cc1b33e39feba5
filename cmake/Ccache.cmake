# Reuse object files across clean builds (CI builds in a fresh clone on the same machine);
# the scripts set CCACHE_BASEDIR so clones in other folders hit the same cache entries.
find_program(KOLVANE_CCACHE ccache)
if(KOLVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${KOLVANE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KOLVANE_CCACHE}")
endif()

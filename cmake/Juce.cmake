# Where JUCE comes from: an explicit directory, the copy scripts/setup.sh unpacks
# from Debian's source package, or (with internet) the upstream release tag.
set(KOLVANE_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to build against")

if(KOLVANE_JUCE_DIR)
    add_subdirectory("${KOLVANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
elseif(EXISTS "${CMAKE_SOURCE_DIR}/.deps/juce-8.0.6/CMakeLists.txt")
    # A copy unpacked before a fix was added gets it here; a new or changed fix configures again.
    file(GLOB KOLVANE_JUCE_PATCHES "${CMAKE_SOURCE_DIR}/scripts/juce-patches/*.patch")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KOLVANE_JUCE_PATCHES})
    execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/apply-juce-patches.sh" "${CMAKE_SOURCE_DIR}/.deps/juce-8.0.6"
                    RESULT_VARIABLE KOLVANE_PATCH_RESULT)
    if(NOT KOLVANE_PATCH_RESULT EQUAL 0)
        message(FATAL_ERROR "The framework fixes in scripts/juce-patches/ do not apply to .deps/juce-8.0.6")
    endif()
    add_subdirectory("${CMAKE_SOURCE_DIR}/.deps/juce-8.0.6" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    include(FetchContent)
    # Our fixes to the framework, the same ones scripts/setup.sh applies to its copy, in the same order.
    file(GLOB KOLVANE_JUCE_PATCHES "${CMAKE_SOURCE_DIR}/scripts/juce-patches/*.patch")
    list(SORT KOLVANE_JUCE_PATCHES)
    FetchContent_Declare(juce
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG 8.0.6
        GIT_SHALLOW TRUE
        PATCH_COMMAND git apply --ignore-whitespace ${KOLVANE_JUCE_PATCHES})
    FetchContent_MakeAvailable(juce)
endif()

# The AddressSanitizer build runs no test that opens a window (the real-editor tests need the plain
# build's web engine), so the framework's drawing and window modules are compiled there without the
# sanitizers and the fuzzers' coverage: instrumented, they were that build's slowest units
# (juce_gui_basics 334 s of compiling against 96 s without), for code none of its tests runs.
# Kolvane's own code and the framework's core, data, event and audio modules stay instrumented.
# The ThreadSanitizer build keeps everything instrumented, as its runtime needs.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
    set_source_files_properties(
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Harfbuzz.cpp"
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Sheenbidi.c"
        "${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp"
        "${JUCE_MODULES_DIR}/juce_gui_extra/juce_gui_extra.cpp"
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
endif()

# Settings every JUCE build of this project shares.
set(KOLVANE_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# A target that links a JUCE-module static library (plug-in core or host) also
# needs that library's include paths and definitions, which JUCE keeps private.
function(kolvane_use_juce_library target library)
    target_link_libraries(${target} PRIVATE ${library})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

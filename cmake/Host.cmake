# A small VST3 host library: the render tool and the plug-in-boundary tests load
# the built bundle through it, so they see the plug-in exactly as a DAW does.
add_library(kolvane_host STATIC tools/host/PluginHost.cpp tools/host/WavIO.cpp)
target_include_directories(kolvane_host PUBLIC "${CMAKE_SOURCE_DIR}/tools/host")
target_compile_definitions(kolvane_host PUBLIC
    ${KOLVANE_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(kolvane_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags)

# Where the built bundle lands, for tools and tests that load it by default.
get_target_property(_kolvane_artefacts Kolvane_VST3 LIBRARY_OUTPUT_DIRECTORY)
set(KOLVANE_VST3_BUNDLE "${_kolvane_artefacts}/Kolvane.vst3")

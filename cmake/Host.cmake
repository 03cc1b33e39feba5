# A small VST3 host library: the render tool and the plug-in-boundary tests load
# the built bundle through it, so they see the plug-in exactly as a DAW does.
add_library(kolvane_host STATIC tools/host/PluginHost.cpp tools/host/BlockRender.cpp tools/host/WavIO.cpp)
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
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    # Debian's JUCE uses the system image libraries; plain (non-plug-in) targets link them themselves.
    target_link_libraries(kolvane_host PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()


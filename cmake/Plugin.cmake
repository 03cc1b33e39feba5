# The plug-in. JUCE's shared-code target `Kolvane` is the one static library
# with all plug-in code; the VST3 bundle, the tests and the benchmarks link it.
juce_add_plugin(Kolvane
    PRODUCT_NAME "Kolvane"
    VERSION 1.1.0
    COMPANY_NAME "Norrvik"
    COMPANY_WEBSITE "https://norrvik.example"
    COMPANY_EMAIL "support@norrvik.example"
    PLUGIN_MANUFACTURER_CODE Nrvk
    PLUGIN_CODE KOLV
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    NEEDS_WEB_BROWSER TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Data compiled into the plug-in.
juce_add_binary_data(KolvaneResources
    HEADER_NAME KolvaneResources.h
    NAMESPACE KolvaneResources
    SOURCES "${CMAKE_SOURCE_DIR}/resources/factory_presets.json")

target_sources(Kolvane PRIVATE
    engine/KolvaneAudioProcessor.cpp
    engine/ProcessingPass.cpp
    dsp/Saturation.cpp
    dsp/Resonator.cpp
    dsp/Freeze.cpp
    modulation/EnvelopeBlock.cpp
    engine/LibraryPin.cpp
    state/ParameterLayout.cpp
    state/StateDocument.cpp
    state/PresetLibrary.cpp
    state/EnvelopeMidiExport.cpp
    editor/KolvaneAudioProcessorEditor.cpp)

target_include_directories(Kolvane PUBLIC "${CMAKE_SOURCE_DIR}")

target_compile_definitions(Kolvane PUBLIC
    ${KOLVANE_JUCE_DEFINITIONS}
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=1)

target_link_libraries(Kolvane
    PRIVATE
        KolvaneResources
        juce::juce_audio_utils
        juce::juce_gui_extra
        ${CMAKE_DL_LIBS}
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Where the built bundle lands, for the tools and tests that load it.
set(KOLVANE_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Kolvane_artefacts/$<CONFIG>/VST3/Kolvane.vst3")

# The LV2 plug-in's URI, under the vendor's domain.
set(KOLVANE_LV2_URI "https://norrvik.example/plugins/kolvane")

# A sanitizer build is for the tests of the plug-in's own code; its third-party host tests need the
# plain build (a host cannot load a module that expects the sanitizer runtime), so it makes the
# VST3 bundle only.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(KOLVANE_FORMATS VST3)
else()
    set(KOLVANE_FORMATS VST3 LV2 Standalone)
endif()

# The plug-in. JUCE's shared-code target `Kolvane` is the one static library
# with all plug-in code; the VST3 and LV2 bundles, the standalone program, the
# tests, the tools and the benchmarks link it.
juce_add_plugin(Kolvane
    PRODUCT_NAME "Kolvane"
    VERSION 1.1.0
    COMPANY_NAME "Norrvik"
    COMPANY_WEBSITE "https://norrvik.example"
    COMPANY_EMAIL "support@norrvik.example"
    PLUGIN_MANUFACTURER_CODE Nrvk
    PLUGIN_CODE KOLV
    FORMATS ${KOLVANE_FORMATS}
    LV2URI "${KOLVANE_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME Kolvane
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    NEEDS_WEB_BROWSER TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The editor page: built from web/ with the page's own tool chain into the build folder.
find_program(KOLVANE_NPM npm REQUIRED)
set(KOLVANE_WEB_DIR "${CMAKE_SOURCE_DIR}/web")
set(KOLVANE_WEB_DIST "${CMAKE_BINARY_DIR}/web-dist")
set(KOLVANE_NPM_STAMP "${CMAKE_BINARY_DIR}/web-npm-ci.stamp")
file(GLOB_RECURSE KOLVANE_WEB_SOURCES CONFIGURE_DEPENDS "${KOLVANE_WEB_DIR}/src/*")

# Installs exactly the locked packages; the hash file tells the page's test script they are current.
add_custom_command(OUTPUT "${KOLVANE_NPM_STAMP}"
    COMMAND "${KOLVANE_NPM}" ci --no-audit --no-fund
    COMMAND sh -c "sha256sum package-lock.json | cut -d' ' -f1 > node_modules/.kolvane-lock-hash"
    COMMAND ${CMAKE_COMMAND} -E touch "${KOLVANE_NPM_STAMP}"
    DEPENDS "${KOLVANE_WEB_DIR}/package.json" "${KOLVANE_WEB_DIR}/package-lock.json"
    WORKING_DIRECTORY "${KOLVANE_WEB_DIR}"
    COMMENT "Installing the editor page's packages"
    VERBATIM)
add_custom_command(
    OUTPUT "${KOLVANE_WEB_DIST}/index.html" "${KOLVANE_WEB_DIST}/assets/index.js" "${KOLVANE_WEB_DIST}/assets/index.css"
    COMMAND "${KOLVANE_NPM}" run build -- --outDir "${KOLVANE_WEB_DIST}" --emptyOutDir
    DEPENDS "${KOLVANE_NPM_STAMP}" ${KOLVANE_WEB_SOURCES} "${KOLVANE_WEB_DIR}/index.html"
            "${KOLVANE_WEB_DIR}/vite.config.ts" "${KOLVANE_WEB_DIR}/tsconfig.json"
    WORKING_DIRECTORY "${KOLVANE_WEB_DIR}"
    COMMENT "Building the editor page"
    VERBATIM)

# Data compiled into the plug-in; each resource is named after its file, dots as underscores.
juce_add_binary_data(KolvaneResources
    HEADER_NAME KolvaneResources.h
    NAMESPACE KolvaneResources
    SOURCES
        "${KOLVANE_WEB_DIST}/index.html"
        "${KOLVANE_WEB_DIST}/assets/index.js"
        "${KOLVANE_WEB_DIST}/assets/index.css"
        "${CMAKE_SOURCE_DIR}/resources/factory_presets.json")

target_sources(Kolvane PRIVATE
    engine/KolvaneAudioProcessor.cpp
    engine/ProcessingPass.cpp
    engine/Span.cpp
    engine/SidechainInput.cpp
    dsp/Filter.cpp
    dsp/Limiter.cpp
    dsp/Saturation.cpp
    dsp/Resonator.cpp
    dsp/Freeze.cpp
    dsp/Antiderivatives.cpp
    dsp/Quality.cpp
    dsp/VectorInstructions.cpp
    dsp/Oversampler.cpp
    modulation/EnvelopeBlock.cpp
    modulation/ModuleSequencers.cpp
    engine/LibraryPin.cpp
    state/ParameterLayout.cpp
    state/InstanceState.cpp
    state/StateDocument.cpp
    state/TextInput.cpp
    state/PresetLibrary.cpp
    state/EnvelopeMidiExport.cpp
    state/EditHistory.cpp
    editor/KolvaneAudioProcessorEditor.cpp
    editor/HostKeys.cpp
    editor/LiveFrame.cpp
    editor/PageBridge.cpp
    editor/PageHistory.cpp
    editor/PageResources.cpp
    editor/ParameterRelays.cpp
    editor/UiScale.cpp)

# The audio code: floating-point exceptions and errno are never read, so the compiler may compute
# both sides of a select and use the processor's square root. Neither changes a value; both let the
# loops over a span (curves, selects, square roots) become SIMD code.
set_source_files_properties(
    engine/ProcessingPass.cpp engine/Span.cpp dsp/Filter.cpp dsp/Limiter.cpp dsp/Saturation.cpp dsp/Resonator.cpp dsp/Freeze.cpp
    dsp/Antiderivatives.cpp dsp/Quality.cpp dsp/Oversampler.cpp modulation/EnvelopeBlock.cpp modulation/ModuleSequencers.cpp
    PROPERTIES COMPILE_OPTIONS "-fno-trapping-math;-fno-math-errno")

target_include_directories(Kolvane PUBLIC "${CMAKE_SOURCE_DIR}")

target_compile_definitions(Kolvane PUBLIC
    ${KOLVANE_JUCE_DEFINITIONS}
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=1)

target_link_libraries(Kolvane
    PRIVATE
        KolvaneResources
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
        ${CMAKE_DL_LIBS}
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Where the built bundle lands, for the tools and tests that load it.
set(KOLVANE_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Kolvane_artefacts/$<CONFIG>/VST3/Kolvane.vst3")

# In a sanitizer build the sanitizer runtime lives in the host program, so the plug-in module leaves
# those symbols to be found when the host loads it.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_link_options(Kolvane_VST3 PRIVATE "-Wl,-z,undefs")
endif()

if(TARGET Kolvane_LV2)
    # Debian's framework defines a fallback URI (the bare product name) in a header the LV2 wrapper
    # reads before the generated one, so the real URI is given to the compiler directly.
    target_compile_definitions(Kolvane_LV2 PRIVATE JucePlugin_LV2URI="${KOLVANE_LV2_URI}")

    # The standalone application brings a transport of its own (a host-less clock for the
    # sequencers) around the framework's standalone window.
    target_sources(Kolvane_Standalone PRIVATE "${CMAKE_SOURCE_DIR}/standalone/StandaloneApp.cpp")
    target_compile_definitions(Kolvane_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
endif()

# Where the LV2 bundle and the standalone program land.
set(KOLVANE_LV2_BUNDLE "${CMAKE_BINARY_DIR}/Kolvane_artefacts/$<CONFIG>/LV2/Kolvane.lv2")
set(KOLVANE_STANDALONE "${CMAKE_BINARY_DIR}/Kolvane_artefacts/$<CONFIG>/Standalone/Kolvane")

# The factory presets in the places hosts browse, written by kolvane-host-presets from the preset
# library compiled into the plug-in: inside the LV2 bundle right after the framework has described
# it, and as .vstpreset files in the folder layout of ~/.vst3/presets. The plain build only (see
# cmake/Plugin.cmake): what it ships and what the host tests load.
if(TARGET Kolvane_LV2)
    add_dependencies(Kolvane_LV2 kolvane-host-presets)
    add_custom_command(TARGET Kolvane_LV2 POST_BUILD
        COMMAND kolvane-host-presets --lv2 "${KOLVANE_LV2_BUNDLE}"
        VERBATIM)

    set(KOLVANE_VST3_PRESETS "${CMAKE_BINARY_DIR}/vst3-presets/Norrvik/Kolvane")
    set(KOLVANE_VST3_PRESETS_STAMP "${CMAKE_BINARY_DIR}/vst3-presets.stamp")
    add_custom_command(OUTPUT "${KOLVANE_VST3_PRESETS_STAMP}"
        COMMAND kolvane-host-presets --vst3 "${KOLVANE_VST3_PRESETS}"
        COMMAND ${CMAKE_COMMAND} -E touch "${KOLVANE_VST3_PRESETS_STAMP}"
        DEPENDS kolvane-host-presets "${CMAKE_SOURCE_DIR}/resources/factory_presets.json"
        COMMENT "Writing the factory presets as .vstpreset files"
        VERBATIM)
    add_custom_target(kolvane_vst3_presets ALL DEPENDS "${KOLVANE_VST3_PRESETS_STAMP}")
endif()

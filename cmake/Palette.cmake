# The plug-in's colours for what the build makes outside C++: sayvel-live's icon and
# the web page's style and timeline. source/Palette.h holds them, each on a line of
# its own as `const juce::Colour nameColour { 0xFFRRGGBB };`.
#
# sayvel_read_palette(header) sets SAYVEL_PALETTE to the names in the header's order
# and SAYVEL_PALETTE_<name> to each colour as "#rrggbb"; a header that does not hold
# its colours so stops the configure step. Editing the header configures again.
function(sayvel_read_palette header)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
    file(STRINGS "${header}" lines REGEX "^ *const juce::Colour ")
    set(names "")

    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^ *const juce::Colour ([a-z]+)Colour *{ 0xFF([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]) }\\\\?;$")
            message(FATAL_ERROR "${header}: cannot read the colour in '${line}' (const juce::Colour nameColour { 0xFFRRGGBB };)")
        endif()

        string(TOLOWER "#${CMAKE_MATCH_2}" colour)
        set(SAYVEL_PALETTE_${CMAKE_MATCH_1} "${colour}" PARENT_SCOPE)
        list(APPEND names "${CMAKE_MATCH_1}")
    endforeach()

    if(NOT names)
        message(FATAL_ERROR "${header}: no colours, one a line as 'const juce::Colour nameColour { 0xFFRRGGBB };'")
    endif()

    set(SAYVEL_PALETTE "${names}" PARENT_SCOPE)
endfunction()

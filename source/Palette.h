#pragma once

#include <juce_graphics/juce_graphics.h>

namespace
{
    // The colours of the editor, of sayvel-render's timeline, of sayvel-live's window
    // and icon and of the web page. The build reads these lines for the icon and the
    // page (cmake/Palette.cmake): keep each colour on one line.
    const juce::Colour backgroundColour { 0xFF20243A };
    const juce::Colour textColour       { 0xFFF6EBD9 };
    const juce::Colour panelColour      { 0xFF343C57 };
    const juce::Colour accentColour     { 0xFF9EE4CF };
}

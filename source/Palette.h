#pragma once

#include <juce_graphics/juce_graphics.h>

namespace
{
    // The colours of the editor, of sayvel-render's timeline and of the web page, whose
    // build reads these four lines (apps/web/build): keep each on one line.
    const juce::Colour backgroundColour { 0xFF20243A };
    const juce::Colour textColour       { 0xFFF6EBD9 };
    const juce::Colour panelColour      { 0xFF343C57 };
    const juce::Colour accentColour     { 0xFF9EE4CF };
}

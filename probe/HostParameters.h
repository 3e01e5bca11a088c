#pragma once

// A parameter as the host sees it, for the tests, the tools and the web page: each
// sets a knob in its own units the way a host or a knob would.
#include "Sayvel.h"

namespace
{
    // A parameter as the host and the knobs see it.
    inline juce::RangedAudioParameter& parameter (Sayvel& s, size_t index)
    {
        return dynamic_cast<juce::RangedAudioParameter&> (*s.getParameters()[(int) index]);
    }

    // The value the host sees, in the parameter's own units.
    inline float hostValue (Sayvel& s, size_t index)
    {
        auto& p = parameter (s, index);
        return p.convertFrom0to1 (p.getValue());
    }

    // Sets a parameter in its own units, as a host or a knob would.
    inline void setParameter (Sayvel& s, size_t index, float value)
    {
        auto& p = parameter (s, index);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
}

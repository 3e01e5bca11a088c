#pragma once

#include "Sayvel.h"

namespace
{
    // Reaches the processor's private engine steps and state, for the unit tests.
    struct EngineProbe
    {
        static void trackNote (Sayvel& s, float level, float thresholdGain) { s.trackNote (level, thresholdGain); }
        static int chooseWord (Sayvel& s, int lengthClass)                   { return s.chooseWord (lengthClass); }
        static void startVoice (Sayvel& s, int wordIndex)                    { s.startVoice (wordIndex); }
        static float renderVoices (Sayvel& s)                                { return s.renderVoices(); }

        // With both coefficients at 1 the envelope follows the level exactly, so a
        // test can shape a note sample by sample.
        static void makeEnvelopeInstant (Sayvel& s) { s.rate.detector.attackCoeff = s.rate.detector.releaseCoeff = 1.0f; }

        static auto& note (Sayvel& s)            { return s.note; }
        static auto& rate (Sayvel& s)            { return s.rate; }
        static auto& status (Sayvel& s)          { return s.status; }
        static auto& bankSampleRate (Sayvel& s)  { return s.bankSampleRate; }
        static auto& wordBank (Sayvel& s)        { return s.wordBank; }
        static auto& voices (Sayvel& s)          { return s.voices; }
        static auto& nextVoice (Sayvel& s)       { return s.nextVoice; }
        static auto& lastPick (Sayvel& s)        { return s.lastPick; }
        static auto& random (Sayvel& s)          { return s.random; }
        static auto& smoothers (Sayvel& s)       { return s.smoothers; }
        static auto& rawParams (Sayvel& s)       { return s.rawParams; }
    };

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

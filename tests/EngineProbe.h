#pragma once

#include "SayvelEditor.h"

namespace
{
    // Reaches the processor's private engine steps and state, for the unit tests.
    struct EngineProbe
    {
        static void trackNote (Sayvel& s, float level, float thresholdGain) { s.trackNote (level, thresholdGain); }
        static int chooseWord (Sayvel& s, int lengthClass)                   { return s.chooseWord (lengthClass); }
        static void startVoice (Sayvel& s, int wordIndex)                    { s.startVoice (wordIndex); }
        static float renderVoices (Sayvel& s)                                { return s.renderVoices(); }
        static int lengthClassFor (double seconds)                           { return Sayvel::lengthClassFor (seconds); }

        // With both coefficients at 1 the envelope follows the level exactly, so a
        // test can shape a note sample by sample.
        static void makeEnvelopeInstant (Sayvel& s) { s.attackCoeff = s.releaseCoeff = 1.0f; }

        static auto& envelope (Sayvel& s)        { return s.envelope; }
        static auto& quietSamples (Sayvel& s)    { return s.quietSamples; }
        static auto& noteActive (Sayvel& s)      { return s.noteActive; }
        static auto& holdSamples (Sayvel& s)     { return s.holdSamples; }
        static auto& fadeSamples (Sayvel& s)     { return s.fadeSamples; }
        static auto& playbackStep (Sayvel& s)    { return s.playbackStep; }
        static auto& bankSampleRate (Sayvel& s)  { return s.bankSampleRate; }
        static auto& wordBank (Sayvel& s)        { return s.wordBank; }
        static auto& voices (Sayvel& s)          { return s.voices; }
        static auto& nextVoice (Sayvel& s)       { return s.nextVoice; }
        static auto& lastPick (Sayvel& s)        { return s.lastPick; }
        static auto& random (Sayvel& s)          { return s.random; }
        static auto& smoothers (Sayvel& s)       { return s.smoothers; }
        static auto& rawParams (Sayvel& s)       { return s.rawParams; }
        static auto& lastWordIndex (Sayvel& s)   { return s.lastWordIndex; }
        static auto& lastNoteMs (Sayvel& s)      { return s.lastNoteMs; }
        static auto& measuring (Sayvel& s)       { return s.measuring; }
        static auto& noteSamples (Sayvel& s)     { return s.noteSamples; }
        static auto& hostSampleRate (Sayvel& s)  { return s.hostSampleRate; }
        static auto& attackCoeff (Sayvel& s)     { return s.attackCoeff; }
        static auto& releaseCoeff (Sayvel& s)    { return s.releaseCoeff; }
    };

    // Parameter i as the host and the knobs see it.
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

#pragma once

#include "EngineConstants.h"
#include "NoteState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    // Decibels to gain, recomputed only when the smoothed value moves: the smoothers
    // hold still almost all the time, so this spares a powf per sample.
    struct DecibelGain
    {
        float operator() (float decibels)
        {
            if (! juce::exactlyEqual (decibels, lastDecibels))
            {
                lastDecibels = decibels;
                gain = juce::Decibels::decibelsToGain (decibels);
            }

            return gain;
        }

        float lastDecibels = std::numeric_limits<float>::quiet_NaN();
        float gain = 0.0f;
    };

    // The block's channels as the mix reads and writes them.
    struct Channels
    {
        float* left;
        float* right;             // nullptr for a mono output
        const float* rightInput;  // the left input again for a mono input
    };

    // One sample's worth of the four knobs, as factors.
    struct Gains
    {
        float input, threshold, speech, dry;
    };

    // Everything that follows from the host's sample rate, set by prepareToPlay.
    struct EngineTiming
    {
        double hostSampleRate;
        double playbackStep;     // bank samples per host sample
        DetectorTiming detector;
        int32_t fadeSamples;

        static EngineTiming forRate (double sampleRate, double bankSampleRate)
        {
            const auto samplesIn = [sampleRate] (double seconds) { return juce::jmax (1, juce::roundToInt (sampleRate * seconds)); };
            const auto coefficientFor = [sampleRate] (double seconds) { return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds))); };

            return { sampleRate,
                     bankSampleRate / sampleRate,
                     { coefficientFor (EngineConstants::attackSeconds), coefficientFor (EngineConstants::releaseSeconds),
                       samplesIn (EngineConstants::holdSeconds), (int64_t) (sampleRate * EngineConstants::longestNoteSeconds) },
                     samplesIn (EngineConstants::fadeSeconds) };
        }

        // Until the first prepare: the figures of a 44.1 kHz host, with an envelope
        // that cannot move.
        static EngineTiming beforePrepare (double bankSampleRate)
        {
            auto values = forRate (44100.0, bankSampleRate);
            values.detector.attackCoeff = values.detector.releaseCoeff = 0.0f;
            return values;
        }
    };
}

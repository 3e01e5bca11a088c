#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace
{
    // Where a voice reads its word, and how.
    struct VoiceSource
    {
        const float* clip;   // the word's first sample in the bank
        int32_t length;      // samples in the clip
        double step;         // bank samples per host sample
        float fadeLength;    // samples in a fade-out
    };

    // One of the playback slots of the speech engine.
    struct SpeechVoice
    {
        int32_t wordIndex = 0;
        double position = 0.0;       // read position in bank samples from the clip's start
        int32_t fadeRemaining = -1;  // samples of fade-out left, -1 while not fading
        bool active = false;

        // The voice's next sample, interpolated between the two bank samples around its
        // position, times its fade gain. A voice past its clip's end stops and gives
        // silence; one whose fade runs out stops after this sample.
        float nextSample (const VoiceSource& source)
        {
            const auto i = (int) position;

            if (i >= source.length)
            {
                active = false;
                return 0.0f;
            }

            const auto s0 = source.clip[i];
            const auto s1 = source.clip[juce::jmin (i + 1, source.length - 1)];
            auto gain = 1.0f;

            if (fadeRemaining >= 0)
            {
                gain = (float) fadeRemaining / source.fadeLength;

                if (--fadeRemaining <= 0)
                    active = false;
            }

            const auto frac = (float) (position - i);
            position += source.step;
            return (frac * (s1 - s0) + s0) * gain;
        }
    };
}

#pragma once

#include "EngineConstants.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace
{
    // One step of the level follower: 1 ms up, 8 ms down. The coefficient is a
    // select rather than a branch, which the level's noise would mispredict.
    inline float followLevel (float envelope, float level, float attack, float release)
    {
        return (level - envelope) * (level > envelope ? attack : release) + envelope;
    }

    // What the detector takes from the host's sample rate.
    struct DetectorTiming
    {
        float attackCoeff, releaseCoeff;
        int32_t holdSamples;          // quiet samples that end a note
        int64_t longestNoteSamples;   // where a note's length stops growing
    };

    // The detector's running state, as a value that a loop can keep in registers.
    struct NoteState
    {
        float envelope = 0.0f;
        int64_t noteSamples = 0;   // from the onset, the quiet run included
        int32_t quietSamples = 0;  // the run of samples below the quiet level so far
        bool noteActive = false;

        // One sample of the detector up to, not including, the end of a note.
        // Returns true when a note begins in it.
        bool follow (float level, float thresholdGain, const DetectorTiming& timing)
        {
            envelope = followLevel (envelope, level, timing.attackCoeff, timing.releaseCoeff);
            auto began = false;

            if (! noteActive && envelope >= thresholdGain)
            {
                noteActive = true;
                began = true;
                noteSamples = 0;
                quietSamples = 0;
            }

            if (! noteActive)
                return false;

            noteSamples = juce::jmin (noteSamples + 1, timing.longestNoteSamples);
            quietSamples = envelope < EngineConstants::quietFraction * thresholdGain ? quietSamples + 1 : 0;
            return began;
        }

        // The note has been quiet for the hold time: it is over.
        bool hasEnded (const DetectorTiming& timing) const { return noteActive && quietSamples >= timing.holdSamples; }

        // The note's length without its quiet run, in samples.
        int64_t soundingSamples() const { return noteSamples - quietSamples; }

        void endNote()
        {
            noteActive = false;
            quietSamples = 0;
        }

        // How many samples from here on cannot end a note: a note ends only once its
        // quiet run reaches holdSamples, the run grows by one a sample at most, and a
        // note that opens starts with no quiet run.
        int samplesWithoutAnEnd (const DetectorTiming& timing) const
        {
            return noteActive ? juce::jmax (0, timing.holdSamples - quietSamples - 1) : timing.holdSamples;
        }
    };
}

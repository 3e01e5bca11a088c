#pragma once

#include <array>

namespace
{
    // Every number that shapes how the engine listens and speaks, in seconds unless
    // named otherwise. The rate-dependent sample counts are derived from these in
    // prepareToPlay; the word table's layout follows the class count and size.
    namespace EngineConstants
    {
        constexpr double attackSeconds  = 0.001;  // the level follower rises over 1 ms
        constexpr double releaseSeconds = 0.008;  // and falls over 8 ms
        constexpr double holdSeconds    = 0.04;   // a note ends after this long below the quiet level
        constexpr float  quietFraction  = 0.5f;   // the quiet level, as a share of the threshold
        constexpr double shortestNoteSeconds = 0.04;  // shorter notes speak no word
        constexpr double longestNoteSeconds  = 60.0;  // longer notes count as this long
        constexpr double fadeSeconds    = 0.006;  // a sounding word fades out over this when the next starts
        constexpr double rampSeconds    = 0.02;   // parameter changes glide linearly over this
        constexpr double tailSeconds    = 3.0;    // the tail the host is told of, so that the last word is heard out

        constexpr int numVoices = 4;
        constexpr int numLengthClasses = 3;
        constexpr int wordsPerClass = 24;
        constexpr int numWords = numLengthClasses * wordsPerClass;

        // A note shorter than classBounds[c] has length class c; one at least as long
        // as the last bound has the last class.
        constexpr std::array<double, numLengthClasses - 1> classBounds { 0.25, 0.7 };

        constexpr bool boundsAscend()
        {
            auto previous = shortestNoteSeconds;

            for (const auto bound : classBounds)
            {
                if (! (bound > previous))
                    return false;

                previous = bound;
            }

            return true;
        }

        static_assert (boundsAscend(), "one bound between each two classes, each longer than the one before");
    }
}

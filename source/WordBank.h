#pragma once

#include "EngineConstants.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <limits>

namespace
{
    // One spoken word: its text and where its clip lies in the recording.
    struct WordEntry
    {
        const char* text;
        int32_t start;        // first sample of the clip
        int32_t length;       // samples in the clip, at least 1
        int32_t lengthClass;  // an index into lengthClassNames
    };

    // Length class c holds the words of c + 1 syllables, the last class those of
    // that many or more.
    constexpr std::array<const char*, EngineConstants::numLengthClasses> lengthClassNames { "short", "medium", "long" };
    static_assert (lengthClassNames.back() != nullptr, "a name for every length class");

    // Rows wordsPerClass * c to wordsPerClass * (c + 1) - 1 are the words of length
    // class c; the engine forms indexes from that order alone. The clips tile the
    // recording without gaps. The rows are those of assets/Words.tsv, from which
    // tools/make-words makes the recording and the build these initialisers
    // (cmake/WordTable.cmake, which refuses a file that breaks this layout).
    constexpr std::array<WordEntry, EngineConstants::numWords> wordTable
    {{
       #include "WordTableRows.inc"
    }};

    static_assert (wordTable.back().text != nullptr, "a row for every word of every class");

    // Decodes a WAV image into a one-channel bank and takes its sample rate. Data the
    // WAV reader refuses, or a length beyond a 32-bit sample count, leaves both as
    // they were: the instance then stays silent instead of failing.
    inline void loadWordBank (const void* wavData, size_t wavSize,
                              juce::AudioBuffer<float>& bank, double& sampleRate)
    {
        auto stream = std::make_unique<juce::MemoryInputStream> (wavData, wavSize, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int32_t>::max())
            return;

        const auto numSamples = (int) reader->lengthInSamples;
        bank.setSize (1, numSamples);
        reader->read (&bank, 0, numSamples, 0, true, false);
        sampleRate = reader->sampleRate;
    }
}

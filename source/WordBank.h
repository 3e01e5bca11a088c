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
    // recording without gaps. tools/make-words/words.tsv holds the same rows, for the
    // tool that makes the recording; a test keeps the two the same.
    constexpr std::array<WordEntry, EngineConstants::numWords> wordTable
    {{
        { "cat",             0,  9681, 0 },
        { "dog",          9681,  9923, 0 },
        { "sun",         19604, 12290, 0 },
        { "moon",        31894, 11141, 0 },
        { "star",        43035, 13875, 0 },
        { "red",         56910,  9143, 0 },
        { "blue",        66053,  8001, 0 },
        { "green",       74054, 12422, 0 },
        { "gold",        86476,  9124, 0 },
        { "rain",        95600, 11223, 0 },
        { "wind",       106823, 11292, 0 },
        { "snow",       118115, 11776, 0 },
        { "fire",       129891, 12421, 0 },
        { "rock",       142312, 10409, 0 },
        { "road",       152721,  9158, 0 },
        { "light",      161879, 10265, 0 },
        { "night",      172144, 10154, 0 },
        { "dream",      182298, 12511, 0 },
        { "jump",       194809, 11181, 0 },
        { "dance",      205990, 12913, 0 },
        { "sweet",      218903, 14355, 0 },
        { "sound",      233258, 12482, 0 },
        { "heart",      245740, 10399, 0 },
        { "wild",       256139, 11941, 0 },

        { "apple",      268080,  9935, 1 },
        { "bottle",     278015,  9889, 1 },
        { "canyon",     287904, 16379, 1 },
        { "coffee",     304283, 13696, 1 },
        { "desert",     317979, 10825, 1 },
        { "dollar",     328804, 11159, 1 },
        { "eagle",      339963,  9782, 1 },
        { "forest",     349745, 18551, 1 },
        { "garden",     368296, 14047, 1 },
        { "guitar",     382343, 11866, 1 },
        { "happy",      394209, 11097, 1 },
        { "highway",    405306, 12497, 1 },
        { "lemon",      417803, 13823, 1 },
        { "lucky",      431626, 10378, 1 },
        { "magic",      442004, 13696, 1 },
        { "music",      455700, 14030, 1 },
        { "ocean",      469730, 15161, 1 },
        { "paper",      484891, 12189, 1 },
        { "river",      497080, 10475, 1 },
        { "silver",     507555, 13590, 1 },
        { "summer",     521145, 12265, 1 },
        { "sunset",     533410, 16136, 1 },
        { "thunder",    549546, 12715, 1 },
        { "yellow",     562261, 11383, 1 },

        { "adventure",  573644, 16248, 2 },
        { "beautiful",  589892, 13464, 2 },
        { "butterfly",  603356, 15172, 2 },
        { "celebrate",  618528, 17515, 2 },
        { "cinnamon",   636043, 15620, 2 },
        { "dinosaur",   651663, 15898, 2 },
        { "electric",   667561, 15691, 2 },
        { "fantastic",  683252, 21052, 2 },
        { "galaxy",     704304, 14236, 2 },
        { "harmony",    718540, 12556, 2 },
        { "hurricane",  731096, 15224, 2 },
        { "imagine",    746320, 14703, 2 },
        { "incredible", 761023, 15398, 2 },
        { "lemonade",   776421, 12697, 2 },
        { "marigold",   789118, 14108, 2 },
        { "melody",     803226, 10914, 2 },
        { "mystery",    814140, 13024, 2 },
        { "radio",      827164, 11844, 2 },
        { "satellite",  839008, 16392, 2 },
        { "saxophone",  855400, 21165, 2 },
        { "telephone",  876565, 17142, 2 },
        { "tomorrow",   893707, 12287, 2 },
        { "wonderful",  905994, 15593, 2 },
        { "watermelon", 921587, 18026, 2 },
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

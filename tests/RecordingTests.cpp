// A real guitar take (tests/fixtures/guit_harmonics.wav) played through the processor
// as a host plays a mono track: what Sayvel says on it, at two thresholds, is pinned.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

namespace
{
    struct HeardWord
    {
        int lengthClass;
        int64_t startSample;  // the sample in which the note ended and the word began
        int noteMs;

        bool operator== (const HeardWord& other) const
        {
            return lengthClass == other.lengthClass && startSample == other.startSample && noteMs == other.noteMs;
        }
    };

    void PrintTo (const HeardWord& w, std::ostream* os) { *os << "{ " << w.lengthClass << ", " << w.startSample << ", " << w.noteMs << " }"; }

    // Plays the take, then a second of silence, in blocks of 512 samples, mono in and stereo
    // out.
    std::vector<HeardWord> listen (const Wav& take, float thresholdDb)
    {
        constexpr int blockSize = 512;
        Sayvel sayvel;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (sayvel.setBusesLayout (layout));
        setParameter (sayvel, Parameter::threshold, thresholdDb);
        sayvel.setRateAndBufferSizeDetails (take.sampleRate, blockSize);
        sayvel.prepareToPlay (take.sampleRate, blockSize);

        const auto total = take.audio.getNumSamples() + (int) take.sampleRate;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<HeardWord> words;
        EngineProbe::WordReader reader;

        for (int position = 0; position < total; position += blockSize)
        {
            const auto numSamples = juce::jmin (blockSize, total - position);
            block.setSize (2, numSamples, false, false, true);
            block.clear();
            block.copyFrom (0, 0, take.audio, 0, position, juce::jlimit (0, numSamples, take.audio.getNumSamples() - position));
            sayvel.processBlock (block, midi);

            if (const auto word = reader.next (sayvel, position + numSamples))
                words.push_back ({ word->wordIndex / EngineConstants::wordsPerClass, word->startSample, word->noteMs });
        }

        return words;
    }
}

//==============================================================================
// At the default threshold the take is one long note: the fading ring it opens with, a
// short touch and five harmonics ringing into each other, measured with their ring-out.
// At -30 dB the ring and the touch are short notes of their own, and the harmonics end
// 0.7 s sooner.
// Each word: { length class, the sample it began on, the note's length in ms }.
TEST (RecordingTest, HarmonicsTakeWordsAtTwoThresholds)
{
    const auto take = readWav (juce::File (SAYVEL_FIXTURES).getChildFile ("guit_harmonics.wav"));
    ASSERT_EQ (take.sampleRate, 44100.0);
    ASSERT_EQ (take.audio.getNumSamples(), 155773);

    const struct { float thresholdDb; std::vector<HeardWord> words; } cases[] {
        { -42.0f, { { 2, 128142, 2865 } } },
        { -30.0f, { { 0, 4895, 70 }, { 0, 13247, 52 }, { 2, 98262, 1788 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (listen (take, c.thresholdDb), c.words) << "threshold " << c.thresholdDb << " dB";
}

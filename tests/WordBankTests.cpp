// The word table, the embedded recording and the loader.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <set>

// The running end, next, must equal each row's start, so a gap or overlap fails at the row that
// causes it. A row at 100 with length 50 requires the following one at 150, and the final end must
// be bankLength.
TEST (WordTable, TilesTheRecordingInClassOrder)
{
    // A wrong size ends the test here, before the fixed indices further down read the table.
    ASSERT_EQ (wordTable.size(), (size_t) (EngineConstants::numLengthClasses * EngineConstants::wordsPerClass));
    int32_t next = 0;
    std::set<std::string> texts;

    for (size_t i = 0; i < wordTable.size(); ++i)
    {
        const auto& row = wordTable[i];
        const std::string text (row.text);
        SCOPED_TRACE (text);
        EXPECT_EQ (row.start, next);
        // A row of length 0 would pass the start check, because it leaves next where it was.
        EXPECT_GE (row.length, 1);
        // The cast binds before the integer division: with 24 words to a class, row 47 gives 1 and
        // row 48 gives 2.
        EXPECT_EQ (row.lengthClass, (int32_t) i / EngineConstants::wordsPerClass);
        EXPECT_GE (text.size(), 3u);
        EXPECT_LE (text.size(), 10u);
        EXPECT_TRUE (std::all_of (text.begin(), text.end(), [] (char c) { return c >= 'a' && c <= 'z'; }));
        texts.insert (text);
        next = row.start + row.length;
    }

    EXPECT_EQ (next, bankLength);
    // The set drops duplicates, so a word listed twice makes it smaller than the table.
    EXPECT_EQ (texts.size(), wordTable.size());

    // Two swapped texts would pass the checks above; these rows pin the first and last word of
    // each run of 24.
    const struct { size_t index; const char* text; } named[] {
        { 0, "cat" }, { 23, "wild" }, { 24, "apple" }, { 47, "yellow" }, { 48, "adventure" }, { 71, "watermelon" },
    };
    for (const auto& n : named)
        EXPECT_STREQ (wordTable[n.index].text, n.text);
}

namespace
{
    struct WordBankTest : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;

        // An instance on these recording bytes still prepares, processes a note and
        // publishes its word; what the bank holds decides only what is heard.
        static void expectWorkingInstance (Sayvel& sayvel)
        {
            sayvel.prepareToPlay (44100.0, 512);
            juce::AudioBuffer<float> buffer (2, 44100);
            buffer.clear();
            // About 181 ms of a 351 Hz tone at 44.1 kHz. The silence after it lets the note end
            // inside this one block, so its word is already published when the status is read.
            for (int s = 0; s < 8000; ++s)
                buffer.setSample (0, s, 0.5f * std::sin ((float) s * 0.05f));

            juce::MidiBuffer midi;
            sayvel.processBlock (buffer, midi);
            EXPECT_GE (sayvel.getStatus().lastWordIndex.load(), 0);
            // NaN fails this comparison too. A failed ASSERT returns from this helper only, so a
            // caller's loop goes on to its next case.
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                ASSERT_TRUE (std::abs (buffer.getSample (0, s)) <= 1.0f);
        }
    };
}

TEST_F (WordBankTest, EmbeddedRecordingLoadsWithQuietClipEdges)
{
    Sayvel sayvel;
    const auto& bank = EngineProbe::bank (sayvel);
    ASSERT_EQ (bank.getNumChannels(), 1);
    // The raw pointer reads below have no bounds check and rely on this length.
    ASSERT_EQ (bank.getNumSamples(), bankLength);
    EXPECT_EQ (EngineProbe::bankSampleRate (sayvel), 22050.0);

    const auto* samples = bank.getReadPointer (0);
    // 79 steps of a 16-bit sample, about 0.0024 of full scale.
    const auto edgeLimit = 79.0f / 32768.0f;

    for (const auto& word : wordTable)
    {
        // 64 samples are about 2.9 ms at 22050 Hz. The second check counts back from the word's
        // last sample.
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_LE (std::abs (samples[word.start + i]), edgeLimit) << word.text << " start " << i;
            ASSERT_LE (std::abs (samples[word.start + word.length - 1 - i]), edgeLimit) << word.text << " end " << i;
        }
    }

    // "apple" begins right where "wild" ends.
    EXPECT_EQ (wordTable[24].start, 268080);
    EXPECT_EQ (wordTable[23].start + wordTable[23].length, 268080);

    const auto peak = bank.getMagnitude (0, 0, bankLength);
    EXPECT_GT (peak, 0.70f);
    EXPECT_LT (peak, 0.76f);
}

TEST_F (WordBankTest, LoaderTakesWhatTheFileHoldsOrNothing)
{
    const auto notWav = juce::MemoryBlock (44, true);
    const auto emptyData = makeWav (1, 32000, 0, patternSample);
    // The right channel is a constant, so mixing the channels or taking the wrong one would show
    // in the samples compared below.
    const auto stereo = makeWav (2, 22050, bankLength, [] (int channel, int i) { return channel == 0 ? patternSample (0, i) : (int16_t) 12345; });
    const auto at44k = makeWav (1, 44100, bankLength, patternSample);

    // The rows refer to the blocks above rather than copying them, so those must outlive the
    // table.
    const struct { const char* what; const juce::MemoryBlock& wav; int channels, samples; double rate; } cases[] {
        { "not a WAV",         notWav,    0, 0,          22050.0 },
        { "empty data chunk",  emptyData, 1, 0,          32000.0 },
        { "two channels",      stereo,    1, bankLength, 22050.0 },
        { "44.1 kHz",          at44k,     1, bankLength, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Sayvel sayvel (c.wav.getData(), c.wav.getSize());
        const auto& bank = EngineProbe::bank (sayvel);
        EXPECT_EQ (bank.getNumChannels(), c.channels);
        EXPECT_EQ (bank.getNumSamples(), c.samples);
        EXPECT_EQ (EngineProbe::bankSampleRate (sayvel), c.rate);

        if (c.samples > 0)
        {
            // The first sample, the start of "apple" and the last sample together reveal a shifted
            // or truncated bank.
            for (int i : { 0, 268080, bankLength - 1 })
                EXPECT_EQ (bank.getSample (0, i), patternValue (i)) << i;
        }

        expectWorkingInstance (sayvel);
    }

    // The playback step follows the bank's own rate.
    Sayvel fast (at44k.getData(), at44k.getSize());
    fast.prepareToPlay (44100.0, 512);
    EXPECT_EQ (EngineProbe::timing (fast).playbackStep, 1.0);
}

TEST_F (WordBankTest, InstancesAreIndependent)
{
    Sayvel a, b;
    setParameter (a, Parameter::dry, 40.0f);
    EXPECT_EQ (EngineProbe::parameterValue (b, Parameter::dry), 0.0f);
    // Different addresses show that each instance holds its own samples.
    EXPECT_NE (EngineProbe::bank (a).getReadPointer (0), EngineProbe::bank (b).getReadPointer (0));
    EXPECT_NE (EngineProbe::chooserSeed (a), EngineProbe::chooserSeed (b));
}

// The listening and speaking engine: note detector, word chooser and speech voices.
#include "EngineProbe.h"
#include "Player.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    const juce::MemoryBlock& patternBank()
    {
        static const auto wav = makeWav (1, 22050, bankLength, patternSample);
        return wav;
    }

    struct EngineTest : ::testing::Test
    {
        EngineTest() { sayvel.prepareToPlay (44100.0, 512); }

        juce::ScopedJuceInitialiser_GUI gui;
        Sayvel sayvel { patternBank().getData(), patternBank().getSize() };
        const float threshold = juce::Decibels::decibelsToGain (parameterTable[Parameter::threshold].defaultValue);

        void feed (float level, int64_t samples)
        {
            for (int64_t i = 0; i < samples; ++i)
                EngineProbe::trackNote (sayvel, level, threshold);
        }

        // With an instant envelope: a note of exactly loudSamples, then silence until it ends.
        void playNote (int64_t loudSamples)
        {
            EngineProbe::makeEnvelopeInstant (sayvel);
            feed (threshold, loudSamples);
            feed (0.0f, hold());
        }

        int hold() { return EngineProbe::timing (sayvel).detector.holdSamples; }
        int lastWord() const { return sayvel.getStatus().lastWordIndex.load(); }
        int lastMs() const   { return sayvel.getStatus().lastNoteMs.load(); }
        bool measuring() const { return sayvel.getStatus().measuring.load(); }
    };

    float clipSample (int wordIndex, int i) { return patternValue (wordTable[(size_t) wordIndex].start + i); }
}

//==============================================================================
TEST_F (EngineTest, PrepareDerivesTheRateConstants)
{
    // The 40 ms hold and the 6 ms fade in whole samples, the nearest count and at
    // least one: 40 ms at 22.05 kHz is 882, 6 ms is 132.3, so 132; at 100 Hz 0.6
    // rounds up to 1, and at 10 Hz 0.4 and 0.06 round to 0 and are raised to 1. The
    // step is the recording's 22,050 Hz over the host's rate.
    const struct { double rate; int hold, fade; double step; } rates[] {
        { 44100.0, 1764, 265, 0.5 },       { 48000.0, 1920, 288, 0.459375 }, { 96000.0, 3840, 576, 0.2296875 },
        { 22050.0, 882, 132, 1.0 },        { 100.0, 4, 1, 220.5 },           { 10.0, 1, 1, 2205.0 },
    };

    for (const auto& r : rates)
    {
        sayvel.prepareToPlay (r.rate, 512);
        EXPECT_EQ (EngineProbe::timing (sayvel).detector.holdSamples, r.hold) << r.rate;
        EXPECT_EQ (EngineProbe::timing (sayvel).fadeSamples, r.fade) << r.rate;
        EXPECT_DOUBLE_EQ (EngineProbe::timing (sayvel).playbackStep, r.step) << r.rate;
    }
}

TEST_F (EngineTest, EnvelopeAtThresholdOpensANoteAndAtHalfIsNotQuiet)
{
    EngineProbe::setEnvelope (sayvel, threshold);
    feed (threshold, 1);
    EXPECT_TRUE (EngineProbe::isMeasuring (sayvel));
    EXPECT_TRUE (measuring());

    const auto quiet = EngineConstants::quietFraction * threshold;
    EngineProbe::setEnvelope (sayvel, quiet);
    feed (quiet, 1);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 0);

    feed (0.98f * quiet, 1);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 1);

    // Just below the threshold, a note does not begin.
    sayvel.reset();
    EngineProbe::setEnvelope (sayvel, std::nextafter (threshold, 0.0f));
    feed (std::nextafter (threshold, 0.0f), 1);
    EXPECT_FALSE (EngineProbe::isMeasuring (sayvel));
}

TEST_F (EngineTest, LoudSampleInTheQuietRunRestartsIt)
{
    EngineProbe::makeEnvelopeInstant (sayvel);
    feed (threshold, 2000);
    feed (0.0f, 1000);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 1000);

    feed (EngineConstants::quietFraction * threshold, 1);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 0);

    feed (0.0f, hold() - 1);
    EXPECT_EQ (lastWord(), -1);
    feed (0.0f, 1);
    // The note ran from its onset to the last loud sample: 3001 samples.
    EXPECT_EQ (lastMs(), juce::roundToInt (3001 / 44.1));
}

TEST_F (EngineTest, WordStartsAndSoundsOnTheLastSampleOfTheQuietRun)
{
    EngineProbe::makeEnvelopeInstant (sayvel);
    feed (threshold, 2000);
    feed (0.0f, hold() - 1);
    EXPECT_EQ (lastWord(), -1);
    EXPECT_TRUE (measuring());

    feed (0.0f, 1);
    const auto word = lastWord();
    ASSERT_GE (word, 0);
    EXPECT_FALSE (measuring());
    EXPECT_FLOAT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, 0));
}

TEST_F (EngineTest, NotesOfTheShortestLengthOrMoreSpeakByLength)
{
    // At 44.1 kHz 40 ms is 1764 samples, the bounds 0.25 s and 0.7 s are 11025 and
    // 30870: a sample either side of each bound, and the shortest note that speaks.
    // 11024 samples are 249.977 ms and 30869 are 699.977 ms, published as 250 and 700.
    struct Note { int64_t samples; int wordClass, ms; };
    const Note notes[] { { 1764, 0, 40 }, { 11024, 0, 250 }, { 11025, 1, 250 }, { 30869, 1, 700 }, { 30870, 2, 700 } };

    for (const auto& n : notes)
    {
        playNote (n.samples);
        EXPECT_EQ (lastWord() / 24, n.wordClass) << n.samples;
        EXPECT_EQ (lastMs(), n.ms) << n.samples;
        EXPECT_FALSE (measuring());
    }

    struct Length { double seconds; int lengthClass; };
    const Length lengths[] { { 0.04, 0 }, { std::nextafter (0.25, 0.0), 0 }, { 0.25, 1 }, { std::nextafter (0.7, 0.0), 1 }, { 0.7, 2 }, { 60.0, 2 } };

    for (const auto& l : lengths)
        EXPECT_EQ (EngineProbe::lengthClassFor (l.seconds), l.lengthClass) << l.seconds;
}

TEST_F (EngineTest, NoteShorterThanTheShortestLengthSpeaksNothing)
{
    EngineProbe::seedChooser (sayvel, 1234);
    playNote (1763);  // a sample short of 40 ms at 44.1 kHz

    EXPECT_EQ (lastWord(), -1);
    EXPECT_EQ (lastMs(), 0);
    EXPECT_FALSE (measuring());
    for (int c = 0; c < EngineConstants::numLengthClasses; ++c)
        EXPECT_EQ (EngineProbe::lastPick (sayvel, c), -1);
    EXPECT_EQ (EngineProbe::chooserSeed (sayvel), 1234);
    EXPECT_TRUE (EngineProbe::soundingWords (sayvel, 0).empty());
}

TEST_F (EngineTest, HeldNoteIsCappedAtTheLongestLength)
{
    // 60 s at 44.1 kHz are 2,646,000 samples. The cap counts the quiet run too, so
    // the note measures 60 s less the 40 ms hold: 59,960 ms.
    playNote (2646000 + 10000);
    EXPECT_EQ (lastMs(), 59960);
    EXPECT_EQ (lastWord() / 24, 2);
}

TEST_F (EngineTest, MeasuringLastsFromOnsetToTheEndOfTheNote)
{
    EngineProbe::makeEnvelopeInstant (sayvel);
    feed (0.9f * threshold, 10);
    EXPECT_FALSE (measuring());

    feed (threshold, 1);
    EXPECT_TRUE (measuring());
    EXPECT_EQ (EngineProbe::measuredSamples (sayvel), 1);

    // The quiet run counts until the note ends, when the note's length leaves it out.
    feed (0.0f, hold() - 1);
    EXPECT_TRUE (measuring());
    EXPECT_TRUE (EngineProbe::isMeasuring (sayvel));
    EXPECT_EQ (EngineProbe::measuredSamples (sayvel), hold());
    feed (0.0f, 1);
    EXPECT_FALSE (measuring());
    EXPECT_FALSE (EngineProbe::isMeasuring (sayvel));
    EXPECT_EQ (EngineProbe::measuredSamples (sayvel), 0);
}

// Forgetting the last picks too: the first word after a reset may repeat the one before.
TEST_F (EngineTest, PrepareOrResetMidNoteForgetsTheNote)
{
    for (auto clear : { +[] (Sayvel& s) { s.reset(); }, +[] (Sayvel& s) { s.prepareToPlay (48000.0, 64); } })
    {
        playNote (5000);
        const auto wordBefore = lastWord();
        ASSERT_GE (wordBefore, 0);
        ASSERT_EQ (EngineProbe::lastPick (sayvel, 0), wordBefore);

        feed (threshold, 3000);
        clear (sayvel);
        EXPECT_FALSE (measuring());
        EXPECT_EQ (lastWord(), -1);
        EXPECT_EQ (lastMs(), 0);
        EXPECT_EQ (EngineProbe::envelope (sayvel), 0.0f);
        EXPECT_EQ (EngineProbe::lastPick (sayvel, 0), -1);

        feed (0.0f, 5000);
        EXPECT_EQ (lastWord(), -1);
        sayvel.prepareToPlay (44100.0, 512);
    }
}

//==============================================================================
TEST_F (EngineTest, ChooserPicksEveryOtherWordOfTheClassEquallyOften)
{
    constexpr auto perClass = EngineConstants::wordsPerClass;
    EngineProbe::seedChooser (sayvel, 99);

    // How often each word followed each other word, over about 80 draws a pair.
    std::array<std::array<int, perClass>, perClass> followed {};
    auto previous = -1;

    for (int draw = 0; draw < 80 * perClass * (perClass - 1); ++draw)
    {
        const auto word = EngineProbe::chooseWord (sayvel, 1) - perClass;
        ASSERT_TRUE (word >= 0 && word < perClass) << word;
        ASSERT_NE (word, previous) << draw;

        if (previous >= 0)
            ++followed[(size_t) previous][(size_t) word];

        previous = word;
    }

    // Pearson's chi-squared over the pairs against an even spread: its mean is the
    // number of pairs less one, its standard deviation about the root of twice that.
    const auto pairs = perClass * (perClass - 1);
    const auto expected = (80.0 * pairs - 1.0) / pairs;
    auto chiSquared = 0.0;

    for (int a = 0; a < perClass; ++a)
        for (int b = 0; b < perClass; ++b)
            if (a != b)
                chiSquared += juce::square (followed[(size_t) a][(size_t) b] - expected) / expected;

    EXPECT_LT (chiSquared, (pairs - 1) + 5.0 * std::sqrt (2.0 * (pairs - 1)));

    // The first pick of a class may be any of its words.
    std::set<int> firsts;
    for (int i = 0; i < 2000; ++i)
    {
        EngineProbe::clearEngineState (sayvel);
        firsts.insert (EngineProbe::chooseWord (sayvel, 2));
    }
    EXPECT_EQ (firsts.size(), (size_t) perClass);
    EXPECT_EQ (*firsts.begin(), 2 * perClass);
    EXPECT_EQ (*firsts.rbegin(), 3 * perClass - 1);
}

TEST_F (EngineTest, NoClassRepeatsItsPreviousWordAndEachKeepsItsOwnMemory)
{
    EngineProbe::seedChooser (sayvel, 7);
    juce::Random classes (8);
    std::array<int, EngineConstants::numLengthClasses> previous;
    previous.fill (-1);

    for (int note = 0; note < 5000; ++note)
    {
        const auto c = classes.nextInt (EngineConstants::numLengthClasses);
        const auto index = EngineProbe::chooseWord (sayvel, c);

        ASSERT_EQ (index / EngineConstants::wordsPerClass, c);
        ASSERT_NE (index, previous[(size_t) c]);
        previous[(size_t) c] = index;

        for (int other = 0; other < EngineConstants::numLengthClasses; ++other)
            ASSERT_EQ (EngineProbe::lastPick (sayvel, other), previous[(size_t) other] < 0 ? -1 : previous[(size_t) other] % EngineConstants::wordsPerClass) << other;
    }
}

//==============================================================================
TEST_F (EngineTest, AtTheBanksRateTheClipPlaysUnchanged)
{
    sayvel.prepareToPlay (22050.0, 512);
    const int word = EngineConstants::numWords - 1;  // the last clip, which ends on the bank's last sample
    const auto length = wordTable[word].length;
    EngineProbe::startVoice (sayvel, word);

    for (int i = 0; i < length; ++i)
        ASSERT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, i)) << i;

    EXPECT_EQ (EngineProbe::renderVoices (sayvel), 0.0f);
    EXPECT_TRUE (EngineProbe::soundingWords (sayvel, 0).empty());
}

TEST_F (EngineTest, AtTwiceTheBanksRateTheClipIsInterpolated)
{
    const int word = 24;
    const auto length = wordTable[word].length;
    EngineProbe::startVoice (sayvel, word);

    for (int i = 0; i < length - 1; ++i)
    {
        ASSERT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, i)) << i;
        ASSERT_NEAR (EngineProbe::renderVoices (sayvel), 0.5f * (clipSample (word, i) + clipSample (word, i + 1)), 1e-7) << i;
    }

    // 2 × L samples in all, the last two both the clip's last sample.
    EXPECT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, length - 1));
    EXPECT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, length - 1));
    EXPECT_EQ (EngineProbe::renderVoices (sayvel), 0.0f);
}

TEST_F (EngineTest, NewWordFadesThePreviousOneOutInEqualStepsOverTheFadeTime)
{
    // The old word alone, the new word alone, and the new word starting over the old
    // one: what the old word adds to the mix, over what it sounds alone, is its gain.
    Sayvel oldAlone { patternBank().getData(), patternBank().getSize() }, newAlone { patternBank().getData(), patternBank().getSize() };

    for (auto* s : { &sayvel, &oldAlone, &newAlone })
        s->prepareToPlay (22050.0, 512);

    for (auto* s : { &sayvel, &oldAlone })
    {
        EngineProbe::startVoice (*s, 0);
        for (int i = 0; i < 100; ++i)
            EngineProbe::renderVoices (*s);
    }

    EngineProbe::startVoice (sayvel, 30);
    EngineProbe::startVoice (newAlone, 30);

    // Full on the first sample, then down by the same step each sample, and silent
    // after the fade time.
    const auto fade = EngineProbe::timing (sayvel).fadeSamples;
    ASSERT_LE (std::abs (fade - 22050.0 * EngineConstants::fadeSeconds), 0.5);
    auto previousGain = 0.0;

    for (int k = 0; k < 2 * fade; ++k)
    {
        const auto mix = EngineProbe::renderVoices (sayvel);
        const auto newWord = EngineProbe::renderVoices (newAlone);
        const auto oldWord = EngineProbe::renderVoices (oldAlone);
        ASSERT_NE (oldWord, 0.0f) << k;

        if (k >= fade)
        {
            ASSERT_EQ (mix, newWord) << k;
            continue;
        }

        const auto gain = (double) (mix - newWord) / oldWord;
        ASSERT_NEAR (k == 0 ? 1.0 : previousGain - gain, k == 0 ? gain : 1.0 / fade, 1e-4) << k;
        previousGain = gain;
    }

    EXPECT_EQ (EngineProbe::soundingWords (sayvel, 0).size(), 1u);
}

TEST_F (EngineTest, ClearSilencesEveryVoiceAndTheNextWordTakesTheNextSlot)
{
    EngineProbe::startVoice (sayvel, 3);
    EngineProbe::startVoice (sayvel, 4);
    EXPECT_EQ (EngineProbe::soundingWords (sayvel, 0).back().slot, 1u);

    for (auto clear : { +[] (Sayvel& s) { s.reset(); }, +[] (Sayvel& s) { s.prepareToPlay (44100.0, 512); } })
    {
        clear (sayvel);
        EXPECT_TRUE (EngineProbe::soundingWords (sayvel, 0).empty());
        EXPECT_EQ (EngineProbe::renderVoices (sayvel), 0.0f);
    }

    EngineProbe::startVoice (sayvel, 5);
    const auto words = EngineProbe::soundingWords (sayvel, 0);
    ASSERT_EQ (words.size(), 1u);
    EXPECT_EQ (words[0].wordIndex, 5);
    EXPECT_EQ (words[0].slot, 2u);
}

// The end the probe tells for a word is the sample on which its voice stops, at rates
// whose playback step is exact in binary (44.1 and 22.05 kHz) and ones whose is not
// (48 and 96 kHz), and it stays where it was as the word plays on.
TEST_F (EngineTest, EachWordsClipEndIsTheSampleOnWhichItsVoiceStops)
{
    for (const auto rate : { 44100.0, 48000.0, 22050.0, 96000.0 })
    {
        sayvel.prepareToPlay (rate, 512);

        for (int word = 0; word < EngineConstants::numWords; ++word)
        {
            EngineProbe::startVoice (sayvel, word);
            const auto clipEnd = EngineProbe::clipEndSample (sayvel, EngineProbe::soundingWords (sayvel, 0).back().slot, 0);
            int64_t sample = 0;

            for (; EngineProbe::renderVoices (sayvel), EngineProbe::isSpeaking (sayvel); ++sample)
            {
                if (sample == clipEnd / 2)
                {
                    ASSERT_EQ (EngineProbe::clipEndSample (sayvel, EngineProbe::soundingWords (sayvel, sample + 1).back().slot, sample + 1), clipEnd)
                        << rate << " " << word;
                }
            }

            EXPECT_EQ (sample, clipEnd) << rate << " " << word;
        }
    }
}

TEST_F (EngineTest, ShortBankSilencesOnlyTheClipsItCannotHold)
{
    const auto shortWav = makeWav (1, 22050, bankLength - 1, patternSample);
    Sayvel shortBank (shortWav.getData(), shortWav.getSize());
    shortBank.prepareToPlay (22050.0, 512);

    const auto last = EngineConstants::numWords - 1;
    EngineProbe::startVoice (shortBank, last);
    EXPECT_EQ (EngineProbe::renderVoices (shortBank), 0.0f);
    EXPECT_TRUE (EngineProbe::soundingWords (shortBank, 0).empty());

    EngineProbe::startVoice (shortBank, last - 1);
    EXPECT_EQ (EngineProbe::renderVoices (shortBank), clipSample (last - 1, 0));
}

//==============================================================================
namespace
{
    struct EndToEndTest : ::testing::TestWithParam<double>
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Sayvel sayvel { patternBank().getData(), patternBank().getSize() };
    };
}

TEST_P (EndToEndTest, EachNoteEndSpeaksAWordOfItsClassAtTheRecordingsPitch)
{
    const auto rate = GetParam();
    sayvel.prepareToPlay (rate, 512);

    const struct { double start, seconds; int wordClass; } notes[] { { 0.1, 0.12, 0 }, { 1.4, 0.45, 1 }, { 3.1, 1.2, 2 } };
    std::vector<float> guitar;
    for (const auto& n : notes)
    {
        guitar.resize ((size_t) (n.start * rate), 0.0f);
        appendPluck (guitar, rate, n.seconds, 0.0);
    }
    guitar.resize ((size_t) (5.5 * rate), 0.0f);

    // One sample per block: the sample in which a word is published is the note's end.
    std::vector<float> output;
    std::vector<std::pair<size_t, int>> words;
    EngineProbe::WordReader reader;
    juce::AudioBuffer<float> block (2, 1);
    juce::MidiBuffer midi;

    for (size_t s = 0; s < guitar.size(); ++s)
    {
        block.setSample (0, 0, guitar[s]);
        block.setSample (1, 0, guitar[s]);
        sayvel.processBlock (block, midi);
        output.push_back (block.getSample (0, 0));
        EXPECT_EQ (block.getSample (1, 0), output.back());

        if (const auto word = reader.next (sayvel, (int64_t) s + 1))
            words.emplace_back ((size_t) word->startSample, word->wordIndex);
    }

    ASSERT_EQ (words.size(), 3u);
    const auto speechGain = juce::Decibels::decibelsToGain (parameterTable[Parameter::speech].defaultValue);
    const auto step = 22050.0 / rate;

    for (size_t n = 0; n < 3; ++n)
    {
        const auto [end, word] = words[n];
        SCOPED_TRACE (juce::String (rate) + " Hz, note " + juce::String ((int) n));
        EXPECT_EQ (word / EngineConstants::wordsPerClass, notes[n].wordClass);

        // The note ends the hold time (plus the envelope's release) after the string is damped.
        const auto damped = (notes[n].start + notes[n].seconds) * rate;
        EXPECT_GT ((double) end, damped + EngineConstants::holdSeconds * rate);
        EXPECT_LT ((double) end, damped + 0.1 * rate);

        // The clip lasts as long as in the recording, starts on its first sample, and
        // every sample lies between the two recorded ones around its point in the clip.
        const auto length = wordTable[(size_t) word].length;
        const auto heard = (size_t) std::ceil (length / step);
        EXPECT_EQ (output[end], clipSample (word, 0) * speechGain);

        for (size_t k = 0; k < heard; ++k)
        {
            const auto i = (int) ((double) k * step);
            const auto s0 = clipSample (word, i) * speechGain, s1 = clipSample (word, juce::jmin (i + 1, length - 1)) * speechGain;
            ASSERT_GE (output[end + k], juce::jmin (s0, s1) - 1e-6f) << k;
            ASSERT_LE (output[end + k], juce::jmax (s0, s1) + 1e-6f) << k;
        }

        EXPECT_EQ (output[end + heard], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, EndToEndTest, ::testing::Values (44100.0, 48000.0, 96000.0));

// The word reader, asked after every block of the staccato run (Player.h), whose words
// begin 5953 samples apart: in slices no longer than the hold it reads each word on
// the sample it began; after whole blocks of 8192 samples, in which two words can
// begin, only the newest of them.
TEST_F (EngineTest, TheWordReaderSeesEveryWordInSlicesAndTheNewestInLongerBlocks)
{
    sayvel.prepareToPlay (44100.0, 8192);
    auto run = staccatoRun (44100.0);
    run.resize (8192 * 23, 0.0f);

    for (const auto sliced : { true, false })
    {
        SCOPED_TRACE (sliced ? "sliced" : "whole blocks");
        EngineProbe::clearEngineState (sayvel);
        EngineProbe::WordReader reader;
        std::vector<int64_t> starts;
        juce::AudioBuffer<float> block (2, 8192);
        juce::MidiBuffer midi;
        int64_t fed = 0;

        const auto read = [&] (int numSamples)
        {
            fed += numSamples;

            if (const auto word = reader.next (sayvel, fed))
                starts.push_back (word->startSample);
        };

        for (size_t position = 0; position < run.size(); position += 8192)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, run.data() + position, 8192);

            if (sliced)
            {
                EngineProbe::processInSlices (sayvel, block, midi, read);
            }
            else
            {
                sayvel.processBlock (block, midi);
                read (8192);
            }
        }

        if (sliced)
        {
            ASSERT_EQ (starts.size(), 30u);

            for (size_t k = 0; k < starts.size(); ++k)
                EXPECT_EQ (starts[k], 5953 * (int64_t) (k + 1)) << k;
        }
        else
        {
            EXPECT_EQ (starts.size(), 22u);

            for (const auto start : starts)
                EXPECT_EQ (start % 5953, 0) << start;
        }
    }
}

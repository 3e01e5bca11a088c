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
        const float threshold = juce::Decibels::decibelsToGain (-42.0f);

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
            feed (0.0f, EngineProbe::holdSamples (sayvel));
        }

        int lastWord() const { return EngineProbe::lastWordIndex (const_cast<Sayvel&> (sayvel)).load(); }
        int lastMs() const   { return EngineProbe::lastNoteMs (const_cast<Sayvel&> (sayvel)).load(); }
        bool measuring() const { return EngineProbe::measuring (const_cast<Sayvel&> (sayvel)).load(); }
    };

    float clipSample (int wordIndex, int i) { return patternValue (wordTable[(size_t) wordIndex].start + i); }
}

//==============================================================================
TEST_F (EngineTest, PrepareDerivesTheRateConstants)
{
    const struct { double rate; int hold, fade; double step; } rates[] {
        { 44100.0, 1764, 265, 0.5 }, { 48000.0, 1920, 288, 0.459375 }, { 96000.0, 3840, 576, 0.2296875 },
        { 10.0, 1, 1, 2205.0 },
    };

    for (const auto& r : rates)
    {
        sayvel.prepareToPlay (r.rate, 512);
        EXPECT_EQ (EngineProbe::holdSamples (sayvel), r.hold) << r.rate;
        EXPECT_EQ (EngineProbe::fadeSamples (sayvel), r.fade) << r.rate;
        EXPECT_DOUBLE_EQ (EngineProbe::playbackStep (sayvel), r.step) << r.rate;
    }
}

TEST_F (EngineTest, EnvelopeAtThresholdOpensANoteAndAtHalfIsNotQuiet)
{
    EngineProbe::envelope (sayvel) = threshold;
    feed (threshold, 1);
    EXPECT_TRUE (EngineProbe::noteActive (sayvel));
    EXPECT_TRUE (measuring());

    EngineProbe::envelope (sayvel) = 0.5f * threshold;
    feed (0.5f * threshold, 1);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 0);

    feed (0.49f * threshold, 1);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 1);

    // Just below the threshold, a note does not begin.
    sayvel.reset();
    EngineProbe::envelope (sayvel) = std::nextafter (threshold, 0.0f);
    feed (std::nextafter (threshold, 0.0f), 1);
    EXPECT_FALSE (EngineProbe::noteActive (sayvel));
}

TEST_F (EngineTest, LoudSampleInTheQuietRunRestartsIt)
{
    EngineProbe::makeEnvelopeInstant (sayvel);
    feed (threshold, 2000);
    feed (0.0f, 1000);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 1000);

    feed (0.5f * threshold, 1);
    EXPECT_EQ (EngineProbe::quietSamples (sayvel), 0);

    feed (0.0f, 1763);
    EXPECT_EQ (lastWord(), -1);
    feed (0.0f, 1);
    // The note ran from its onset to the last loud sample: 3001 samples.
    EXPECT_EQ (lastMs(), juce::roundToInt (3001 / 44.1));
}

TEST_F (EngineTest, WordStartsAndSoundsOnTheLastSampleOfTheQuietRun)
{
    EngineProbe::makeEnvelopeInstant (sayvel);
    feed (threshold, 2000);
    feed (0.0f, 1763);
    EXPECT_EQ (lastWord(), -1);
    EXPECT_TRUE (measuring());

    feed (0.0f, 1);
    const auto word = lastWord();
    ASSERT_GE (word, 0);
    EXPECT_FALSE (measuring());
    EXPECT_FLOAT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, 0));
}

TEST_F (EngineTest, NotesOfFortyMillisecondsOrMoreSpeakByLength)
{
    const struct { int64_t samples; int wordClass; int ms; } notes[] {
        { 1764,  0, 40 },     // exactly 0.04 s
        { 11024, 0, 250 },    // just under 0.25 s
        { 11025, 1, 250 },
        { 30869, 1, 700 },
        { 30870, 2, 700 },
    };

    for (const auto& n : notes)
    {
        playNote (n.samples);
        EXPECT_EQ (lastWord() / 24, n.wordClass) << n.samples;
        EXPECT_EQ (lastMs(), n.ms) << n.samples;
        EXPECT_FALSE (measuring());
    }

    const struct { double seconds; int lengthClass; } boundaries[] {
        { 0.04, 0 }, { 0.2499999, 0 }, { 0.25, 1 }, { 0.6999999, 1 }, { 0.7, 2 }, { 60.0, 2 },
    };

    for (const auto& b : boundaries)
        EXPECT_EQ (EngineProbe::lengthClassFor (b.seconds), b.lengthClass) << b.seconds;
}

TEST_F (EngineTest, NoteShorterThanFortyMillisecondsSpeaksNothing)
{
    EngineProbe::random (sayvel).setSeed (1234);
    playNote (1763);

    EXPECT_EQ (lastWord(), -1);
    EXPECT_EQ (lastMs(), 0);
    EXPECT_FALSE (measuring());
    EXPECT_EQ (EngineProbe::lastPick (sayvel), (std::array<int32_t, 3> { -1, -1, -1 }));
    EXPECT_EQ (EngineProbe::random (sayvel).getSeed(), 1234);
    for (const auto& voice : EngineProbe::voices (sayvel))
        EXPECT_FALSE (voice.active);
}

TEST_F (EngineTest, HeldNoteIsCappedAtSixtySeconds)
{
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
    feed (0.0f, 1763);
    EXPECT_TRUE (measuring());
    feed (0.0f, 1);
    EXPECT_FALSE (measuring());
}

TEST_F (EngineTest, PrepareOrResetMidNoteForgetsTheNote)
{
    for (auto clear : { +[] (Sayvel& s) { s.reset(); }, +[] (Sayvel& s) { s.prepareToPlay (48000.0, 64); } })
    {
        playNote (5000);
        const auto wordBefore = lastWord();
        ASSERT_GE (wordBefore, 0);

        feed (threshold, 3000);
        clear (sayvel);
        EXPECT_FALSE (measuring());
        EXPECT_EQ (lastWord(), -1);
        EXPECT_EQ (lastMs(), 0);
        EXPECT_EQ (EngineProbe::envelope (sayvel), 0.0f);

        feed (0.0f, 5000);
        EXPECT_EQ (lastWord(), -1);
        sayvel.prepareToPlay (44100.0, 512);
    }
}

//==============================================================================
TEST_F (EngineTest, ChooserSkipsTheClassesPreviousPick)
{
    for (const auto last : { 5, 23, 0 })
    {
        EngineProbe::random (sayvel).setSeed (99);
        juce::Random reference (99);
        std::set<int> seen;

        for (int draw = 0; draw < 1000; ++draw)
        {
            EngineProbe::lastPick (sayvel)[1] = last;
            const auto r = reference.nextInt (23);
            const auto index = EngineProbe::chooseWord (sayvel, 1);
            ASSERT_EQ (index, 24 + (r >= last ? r + 1 : r)) << "last " << last << " draw " << r;
            seen.insert (index - 24);
        }

        EXPECT_EQ (seen.size(), 23u);
        EXPECT_EQ (seen.count (last), 0u);
    }

    // The first pick of a class may be any of its 24 words.
    std::set<int> firsts;
    for (int i = 0; i < 2000; ++i)
    {
        EngineProbe::lastPick (sayvel)[2] = -1;
        firsts.insert (EngineProbe::chooseWord (sayvel, 2));
    }
    EXPECT_EQ (firsts.size(), 24u);
    EXPECT_EQ (*firsts.begin(), 48);
    EXPECT_EQ (*firsts.rbegin(), 71);
}

TEST_F (EngineTest, NoClassRepeatsItsPreviousWordAndEachKeepsItsOwnMemory)
{
    EngineProbe::random (sayvel).setSeed (7);
    juce::Random classes (8);
    std::array<int, 3> previous { -1, -1, -1 };

    for (int note = 0; note < 5000; ++note)
    {
        const auto c = classes.nextInt (3);
        const auto otherPicks = EngineProbe::lastPick (sayvel);
        const auto index = EngineProbe::chooseWord (sayvel, c);

        ASSERT_EQ (index / 24, c);
        ASSERT_NE (index, previous[(size_t) c]);
        for (int other = 0; other < 3; ++other)
            EXPECT_TRUE (other == c || EngineProbe::lastPick (sayvel)[(size_t) other] == otherPicks[(size_t) other]) << other;

        previous[(size_t) c] = index;
    }
}

//==============================================================================
TEST_F (EngineTest, AtTheBanksRateTheClipPlaysUnchanged)
{
    sayvel.prepareToPlay (22050.0, 512);
    const int word = 71;  // the last clip, which ends on the bank's last sample
    const auto length = wordTable[word].length;
    EngineProbe::startVoice (sayvel, word);

    for (int i = 0; i < length; ++i)
        ASSERT_EQ (EngineProbe::renderVoices (sayvel), clipSample (word, i)) << i;

    EXPECT_EQ (EngineProbe::renderVoices (sayvel), 0.0f);
    EXPECT_FALSE (EngineProbe::voices (sayvel)[0].active);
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

TEST_F (EngineTest, NewWordFadesThePreviousOneOverSixMilliseconds)
{
    sayvel.prepareToPlay (22050.0, 512);
    const auto fade = EngineProbe::fadeSamples (sayvel);
    ASSERT_EQ (fade, 132);

    EngineProbe::startVoice (sayvel, 0);
    for (int i = 0; i < 100; ++i)
        EngineProbe::renderVoices (sayvel);

    EngineProbe::startVoice (sayvel, 30);
    for (int k = 0; k < fade; ++k)
    {
        const auto gain = (float) (fade - k) / (float) fade;
        ASSERT_NEAR (EngineProbe::renderVoices (sayvel), clipSample (0, 100 + k) * gain + clipSample (30, k), 1e-6) << k;
    }

    EXPECT_FALSE (EngineProbe::voices (sayvel)[0].active);
    EXPECT_EQ (EngineProbe::renderVoices (sayvel), clipSample (30, fade));
}

TEST_F (EngineTest, ClearSilencesEveryVoiceAndTheNextWordTakesTheNextSlot)
{
    EngineProbe::startVoice (sayvel, 3);
    EngineProbe::startVoice (sayvel, 4);
    EXPECT_EQ (EngineProbe::nextVoice (sayvel), 2u);

    for (auto clear : { +[] (Sayvel& s) { s.reset(); }, +[] (Sayvel& s) { s.prepareToPlay (44100.0, 512); } })
    {
        clear (sayvel);
        for (const auto& voice : EngineProbe::voices (sayvel))
            EXPECT_FALSE (voice.active);
        EXPECT_EQ (EngineProbe::renderVoices (sayvel), 0.0f);
    }

    EngineProbe::startVoice (sayvel, 5);
    EXPECT_TRUE (EngineProbe::voices (sayvel)[2].active);
    EXPECT_EQ (EngineProbe::nextVoice (sayvel), 3u);
}

TEST_F (EngineTest, ShortBankSilencesOnlyTheClipsItCannotHold)
{
    const auto shortWav = makeWav (1, 22050, bankLength - 1, patternSample);
    Sayvel shortBank (shortWav.getData(), shortWav.getSize());
    shortBank.prepareToPlay (22050.0, 512);

    EngineProbe::startVoice (shortBank, 71);
    EXPECT_EQ (EngineProbe::renderVoices (shortBank), 0.0f);
    EXPECT_FALSE (EngineProbe::voices (shortBank)[0].active);

    EngineProbe::startVoice (shortBank, 70);
    EXPECT_EQ (EngineProbe::renderVoices (shortBank), clipSample (70, 0));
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
    juce::AudioBuffer<float> block (2, 1);
    juce::MidiBuffer midi;

    for (size_t s = 0; s < guitar.size(); ++s)
    {
        const auto before = EngineProbe::lastWordIndex (sayvel).load();
        block.setSample (0, 0, guitar[s]);
        block.setSample (1, 0, guitar[s]);
        sayvel.processBlock (block, midi);
        output.push_back (block.getSample (0, 0));
        EXPECT_EQ (block.getSample (1, 0), output.back());

        if (EngineProbe::lastWordIndex (sayvel).load() != before)
            words.emplace_back (s, EngineProbe::lastWordIndex (sayvel).load());
    }

    ASSERT_EQ (words.size(), 3u);
    const auto speechGain = juce::Decibels::decibelsToGain (-6.0f);
    const auto step = 22050.0 / rate;

    for (size_t n = 0; n < 3; ++n)
    {
        const auto [end, word] = words[n];
        SCOPED_TRACE (juce::String (rate) + " Hz, note " + juce::String ((int) n));
        EXPECT_EQ (word / 24, notes[n].wordClass);

        // The note ends 40 ms (plus the envelope's release) after the string is damped.
        const auto damped = (notes[n].start + notes[n].seconds) * rate;
        EXPECT_GT ((double) end, damped + 0.04 * rate);
        EXPECT_LT ((double) end, damped + 0.1 * rate);

        const auto length = wordTable[(size_t) word].length;
        const auto heard = (size_t) std::ceil (length / step);
        for (size_t k = 0; k < heard; ++k)
        {
            const auto position = (double) k * step;
            const auto i = (int) position;
            const auto s0 = clipSample (word, i), s1 = clipSample (word, juce::jmin (i + 1, length - 1));
            ASSERT_NEAR (output[end + k], ((float) (position - i) * (s1 - s0) + s0) * speechGain, 1e-5) << k;
        }

        EXPECT_EQ (output[end + heard], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, EndToEndTest, ::testing::Values (44100.0, 48000.0, 96000.0));

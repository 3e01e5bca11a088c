// processBlock takes shortcuts: the gains are worked out once when no smoother
// moves, and where no word can start a stretch runs in chunks, the levels and the
// mix in loops of their own around the detector and the voices. These tests hold it
// to the plain per-sample loop, bit for bit, over long randomised runs. The plain loop
// calls the engine's own per-sample steps (trackNote, renderVoices), so the shortcuts
// alone are under test here; EngineTests checks the steps. Each of these slips fails
// it: gains held through a ramp, a stretch one sample too long (past a note's end),
// channel 0 mixed before channel 1 reads it (a mono input), a stretch that does not
// publish a note's start or does not keep its voices, a chunk's last sample left
// unmixed, the level taken from channel 1.
#include "EngineProbe.h"
#include "Player.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    int wordsStarted = 0, wordsOverAnother = 0;  // words the reference started, and of them while another sounded
    EngineProbe::WordReader referenceWords;
    int64_t referenceSamples = 0;  // fed to the reference so far

    // The block loop in its plain form, from the engine's own per-sample steps: the
    // smoothers and three decibel conversions every sample, one detector step and one
    // sample of the voices.
    void referenceBlock (Sayvel& s, juce::AudioBuffer<float>& buffer)
    {
        juce::ScopedNoDenormals noDenormals;
        EngineProbe::takeParameterTargets (s);

        if (buffer.getNumChannels() == 0)
            return;

        const auto finite = [] (float x) { return std::isfinite (x) ? x : 0.0f; };
        const auto stereoIn = s.getTotalNumInputChannels() > 1 && buffer.getNumChannels() > 1;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto values = EngineProbe::nextParameterValues (s);
            const auto inputGain = juce::Decibels::decibelsToGain (values[Parameter::input]);
            const auto thresholdGain = juce::Decibels::decibelsToGain (values[Parameter::threshold]);
            const auto speechGain = juce::Decibels::decibelsToGain (values[Parameter::speech]);
            const auto dryGain = values[Parameter::dry] * 0.01f;

            const auto in0 = finite (buffer.getSample (0, i));
            const auto in1 = stereoIn ? finite (buffer.getSample (1, i)) : in0;

            const auto speaking = EngineProbe::isSpeaking (s);
            EngineProbe::trackNote (s, finite (std::abs (in0 * inputGain)), thresholdGain);

            // A word started here has not played yet: it starts on this sample.
            if (referenceWords.next (s, referenceSamples++).has_value())
            {
                ++wordsStarted;
                wordsOverAnother += speaking;
            }

            const auto speech = EngineProbe::renderVoices (s) * speechGain;
            buffer.setSample (0, i, juce::jlimit (-1.0f, 1.0f, in0 * dryGain + speech));

            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, juce::jlimit (-1.0f, 1.0f, in1 * dryGain + speech));
        }
    }

    // Moves a parameter now and then: anywhere in its range, to its ends, a hair's
    // breadth away, or, as no host should, past its ends or to no number at all.
    void moveParameters (juce::Random& random, Sayvel& a, Sayvel& b)
    {
        if (random.nextInt (8) != 0)
            return;

        const auto i = (size_t) random.nextInt ((int) Parameter::count);
        const auto low = parameterTable[i].minimum, high = parameterTable[i].maximum;
        const auto pick = random.nextInt (12);
        const auto value = pick == 0 ? low
                         : pick == 1 ? high
                         : pick == 2 ? EngineProbe::parameterValue (a, i) + 1.0e-6f
                         : pick == 3 ? (random.nextBool() ? low - 40.0f : high + 40.0f)
                         : pick == 4 ? (random.nextBool() ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity())
                                     : low + (high - low) * random.nextFloat();
        EngineProbe::storeParameterValue (a, i, value);
        EngineProbe::storeParameterValue (b, i, value);
    }

    const juce::MemoryBlock& patternBank()
    {
        static const auto wav = makeWav (1, 22050, bankLength, patternSample);
        return wav;
    }

    struct Run
    {
        double rate;
        int inputs, outputs;
    };

    struct BlockIdentityTest : ::testing::TestWithParam<Run>
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Sayvel sayvel { patternBank().getData(), patternBank().getSize() };
        Sayvel reference { patternBank().getData(), patternBank().getSize() };
    };
}

TEST_P (BlockIdentityTest, ProcessBlockEqualsThePlainLoopBitForBit)
{
    const auto [rate, inputs, outputs] = GetParam();
    const auto set = [] (int channels) { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (inputs));
    layout.outputBuses.add (set (outputs));

    for (auto* s : { &sayvel, &reference })
    {
        ASSERT_TRUE (s->setBusesLayout (layout));
        s->prepareToPlay (rate, 4096);
        EngineProbe::seedChooser (*s, 2024);
    }

    Player player (rate);
    juce::Random random (7);
    juce::AudioBuffer<float> ours (outputs, 4096), theirs (outputs, 4096);
    juce::MidiBuffer midi;
    int rampingBlocks = 0;
    wordsStarted = wordsOverAnother = 0;
    referenceWords = {};
    referenceSamples = 0;

    for (int64_t done = 0; done < (int64_t) (120.0 * rate);)
    {
        const auto length = random.nextInt (6) == 0 ? random.nextInt (4097) : random.nextInt (600);
        ours.setSize (outputs, length, false, false, true);
        theirs.setSize (outputs, length, false, false, true);
        player.fill (ours);
        theirs.makeCopyOf (ours, true);

        moveParameters (random, sayvel, reference);

        if (random.nextInt (500) == 0)
        {
            sayvel.reset();
            reference.reset();
        }

        sayvel.processBlock (ours, midi);
        referenceBlock (reference, theirs);

        for (int c = 0; c < outputs; ++c)
            if (std::memcmp (ours.getReadPointer (c), theirs.getReadPointer (c), (size_t) length * sizeof (float)) != 0)
            {
                int i = 0;
                while (std::memcmp (ours.getReadPointer (c) + i, theirs.getReadPointer (c) + i, sizeof (float)) == 0)
                    ++i;
                FAIL() << "channel " << c << ", sample " << (done + i) << ": " << ours.getSample (c, i) << " instead of " << theirs.getSample (c, i);
            }

        ASSERT_EQ (sayvel.getStatus().lastWordIndex.load(), reference.getStatus().lastWordIndex.load()) << done;
        ASSERT_EQ (sayvel.getStatus().lastNoteMs.load(), reference.getStatus().lastNoteMs.load()) << done;
        ASSERT_EQ (sayvel.getStatus().measuring.load(), reference.getStatus().measuring.load()) << done;
        const auto envelopes = std::array { EngineProbe::envelope (sayvel), EngineProbe::envelope (reference) };
        ASSERT_EQ (std::memcmp (&envelopes[0], &envelopes[1], sizeof (float)), 0) << done;

        rampingBlocks += EngineProbe::isRamping (reference, Parameter::input) || EngineProbe::isRamping (reference, Parameter::speech);
        done += length;
    }

    // The run went through every state the shortcuts must agree on.
    EXPECT_GT (wordsStarted, 100);
    EXPECT_GT (wordsOverAnother, 20);
    EXPECT_GT (rampingBlocks, 100);
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, BlockIdentityTest,
                          ::testing::Values (Run { 44100.0, 2, 2 }, Run { 48000.0, 2, 2 }, Run { 96000.0, 2, 2 },
                                             Run { 22050.0, 2, 2 }, Run { 44100.0, 1, 2 }, Run { 48000.0, 1, 1 }),
                          [] (const auto& run) { return std::to_string ((int) run.param.rate) + "Hz_" + std::to_string (run.param.inputs)
                                                         + "in" + std::to_string (run.param.outputs) + "out"; });

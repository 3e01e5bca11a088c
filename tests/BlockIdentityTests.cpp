// processBlock takes shortcuts: the gains are worked out once when no smoother
// moves, and where no word can start a stretch runs in chunks, the levels and the
// mix in loops of their own around the detector and the voices. These tests hold it
// to the plain per-sample loop, bit for bit, over long randomised runs.
#include "EngineProbe.h"
#include "Player.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    float finite (float x) { return std::isfinite (x) ? x : 0.0f; }

    int wordsStarted = 0, wordsOverAnother = 0;  // words the reference started, and of them while another sounded

    // The engine's per-sample steps written out plainly, one statement per rule.
    void referenceTrackNote (Sayvel& s, float level, float thresholdGain)
    {
        auto& [envelope, noteSamples, quietSamples, noteActive] = EngineProbe::note (s);
        const auto& timing = EngineProbe::rate (s).detector;
        const auto rate = EngineProbe::rate (s).hostSampleRate;

        const auto coeff = level > envelope ? timing.attackCoeff : timing.releaseCoeff;
        envelope = (level - envelope) * coeff + envelope;

        if (! noteActive && envelope >= thresholdGain)
        {
            noteActive = true;
            EngineProbe::status (s).measuring = true;
            noteSamples = 0;
            quietSamples = 0;
        }

        if (! noteActive)
            return;

        noteSamples = std::min (noteSamples + 1, (int64_t) (rate * Engine::longestNoteSeconds));

        if (envelope < Engine::quietFraction * thresholdGain)
            ++quietSamples;
        else
            quietSamples = 0;

        if (quietSamples < timing.holdSamples)
            return;

        const auto seconds = (double) (noteSamples - quietSamples) / rate;

        if (seconds >= Engine::shortestNoteSeconds)
        {
            const auto& voices = EngineProbe::voices (s);
            ++wordsStarted;
            wordsOverAnother += std::any_of (voices.begin(), voices.end(), [] (const SpeechVoice& v) { return v.active; });
            const auto word = EngineProbe::chooseWord (s, lengthClassFor (seconds));
            EngineProbe::startVoice (s, word);
            EngineProbe::status (s).lastWordIndex = word;
            EngineProbe::status (s).lastNoteMs = juce::roundToInt (seconds * 1000.0);
        }

        noteActive = false;
        EngineProbe::status (s).measuring = false;
        quietSamples = 0;
    }

    float referenceRenderVoices (Sayvel& s)
    {
        const auto& bank = EngineProbe::wordBank (s);
        const auto fadeSamples = EngineProbe::rate (s).fadeSamples;
        auto sum = 0.0f;

        for (auto& voice : EngineProbe::voices (s))
        {
            if (! voice.active)
                continue;

            const auto& word = wordTable[(size_t) voice.wordIndex];
            const auto i = (int) voice.position;

            if (word.start + word.length > bank.getNumSamples() || i >= word.length)
            {
                voice.active = false;
                continue;
            }

            const auto s0 = bank.getSample (0, word.start + i);
            const auto s1 = bank.getSample (0, word.start + std::min (i + 1, word.length - 1));
            auto gain = 1.0f;

            if (voice.fadeRemaining >= 0)
            {
                gain = (float) voice.fadeRemaining / (float) fadeSamples;
                voice.fadeRemaining -= 1;

                if (voice.fadeRemaining <= 0)
                    voice.active = false;
            }

            const auto frac = (float) (voice.position - i);
            voice.position += EngineProbe::rate (s).playbackStep;
            sum += (frac * (s1 - s0) + s0) * gain;
        }

        return sum;
    }

    // The block loop as first written: three decibel conversions every sample.
    void referenceBlock (Sayvel& s, juce::AudioBuffer<float>& buffer)
    {
        juce::ScopedNoDenormals noDenormals;
        auto& smoothers = EngineProbe::smoothers (s);

        for (size_t i = 0; i < smoothers.size(); ++i)
            smoothers[i].setTargetValue (EngineProbe::rawParams (s)[i]->load());

        if (buffer.getNumChannels() == 0)
            return;

        const auto stereoIn = s.getTotalNumInputChannels() > 1 && buffer.getNumChannels() > 1;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto inputGain = juce::Decibels::decibelsToGain (smoothers[Parameter::input].getNextValue());
            const auto thresholdGain = juce::Decibels::decibelsToGain (smoothers[Parameter::threshold].getNextValue());
            const auto speechGain = juce::Decibels::decibelsToGain (smoothers[Parameter::speech].getNextValue());
            const auto dryGain = smoothers[Parameter::dry].getNextValue() * 0.01f;

            const auto in0 = finite (buffer.getSample (0, i));
            const auto in1 = stereoIn ? finite (buffer.getSample (1, i)) : in0;

            referenceTrackNote (s, finite (std::abs (in0 * inputGain)), thresholdGain);
            const auto speech = referenceRenderVoices (s) * speechGain;

            buffer.setSample (0, i, juce::jlimit (-1.0f, 1.0f, in0 * dryGain + speech));

            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, juce::jlimit (-1.0f, 1.0f, in1 * dryGain + speech));
        }
    }

    // Moves a parameter now and then: anywhere in its range, to its ends, a hair's
    // breadth away, or, as no host should, past its ends or to no number at all.
    void moveParameters (juce::Random& random, const std::array<std::atomic<float>*, Parameter::count>& a, const std::array<std::atomic<float>*, Parameter::count>& b)
    {
        if (random.nextInt (8) != 0)
            return;

        const auto i = (size_t) random.nextInt ((int) Parameter::count);
        const auto low = parameterTable[i].minimum, high = parameterTable[i].maximum;
        const auto pick = random.nextInt (12);
        const auto value = pick == 0 ? low
                         : pick == 1 ? high
                         : pick == 2 ? a[i]->load() + 1.0e-6f
                         : pick == 3 ? (random.nextBool() ? low - 40.0f : high + 40.0f)
                         : pick == 4 ? (random.nextBool() ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity())
                                     : low + (high - low) * random.nextFloat();
        a[i]->store (value);
        b[i]->store (value);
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
        EngineProbe::random (*s).setSeed (2024);
    }

    Player player (rate);
    juce::Random random (7);
    juce::AudioBuffer<float> ours (outputs, 4096), theirs (outputs, 4096);
    juce::MidiBuffer midi;
    int rampingBlocks = 0;
    wordsStarted = wordsOverAnother = 0;

    for (int64_t done = 0; done < (int64_t) (120.0 * rate);)
    {
        const auto length = random.nextInt (6) == 0 ? random.nextInt (4097) : random.nextInt (600);
        ours.setSize (outputs, length, false, false, true);
        theirs.setSize (outputs, length, false, false, true);
        player.fill (ours);
        theirs.makeCopyOf (ours, true);

        moveParameters (random, EngineProbe::rawParams (sayvel), EngineProbe::rawParams (reference));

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

        ASSERT_EQ (EngineProbe::status (sayvel).lastWordIndex.load(), EngineProbe::status (reference).lastWordIndex.load()) << done;
        ASSERT_EQ (EngineProbe::status (sayvel).lastNoteMs.load(), EngineProbe::status (reference).lastNoteMs.load()) << done;
        ASSERT_EQ (EngineProbe::status (sayvel).measuring.load(), EngineProbe::status (reference).measuring.load()) << done;
        ASSERT_EQ (std::memcmp (&EngineProbe::note (sayvel).envelope, &EngineProbe::note (reference).envelope, sizeof (float)), 0) << done;

        rampingBlocks += EngineProbe::smoothers (reference)[Parameter::input].isSmoothing() || EngineProbe::smoothers (reference)[Parameter::speech].isSmoothing();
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

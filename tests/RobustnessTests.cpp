// Hosts and signals at the edges: extreme sample rates and block sizes, rates and
// layouts that change between activations, reset from another thread, and input
// that is not audio at all. The output must stay finite and within [-1, 1], and
// every note must still speak a word of its own length class.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "Player.h"

#include <gtest/gtest.h>

#include <future>

namespace
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Longer than the longest block played, so no block holds two note ends.
    constexpr double gapAfterNote = 0.6;

    // One short, one medium and one long note.
    const std::vector<int> phraseClasses { 0, 1, 2 };

    std::vector<float> phrase (double rate)
    {
        std::vector<float> signal ((size_t) (0.1 * rate), 0.0f);

        for (auto seconds : { 0.12, 0.45, 1.2 })
            appendPluck (signal, rate, seconds, gapAfterNote);

        return signal;
    }

    // Plays signals through one instance as a host would, checks every output sample
    // and collects the length class of every word spoken, in order.
    struct Host
    {
        Host()
        {
            // The loudest speech over the whole dry signal, so that the clamp is reached.
            setParameter (sayvel, Parameter::speech, 6.0f);
            setParameter (sayvel, Parameter::dry, 100.0f);
        }

        void prepare (double rate, int announcedBlockSize = 64) { sayvel.prepareToPlay (rate, announcedBlockSize); }

        // Feeds a mono signal in blocks whose sizes cycle through blockSizes, calling
        // betweenBlocks (block index) before each block. With one input channel the
        // host's second channel holds no input, so it is filled with NaN there.
        template <typename BetweenBlocks>
        void play (const std::vector<float>& signal, const std::vector<int>& blockSizes, BetweenBlocks&& betweenBlocks)
        {
            const auto channels = juce::jmax (sayvel.getTotalNumInputChannels(), sayvel.getTotalNumOutputChannels());
            const auto monoInput = sayvel.getTotalNumInputChannels() == 1;
            juce::MidiBuffer midi;
            size_t position = 0;

            for (size_t b = 0; position < signal.size(); ++b)
            {
                betweenBlocks (b);
                const auto n = (int) juce::jmin ((size_t) blockSizes[b % blockSizes.size()], signal.size() - position);
                juce::AudioBuffer<float> block (channels, n);

                for (int s = 0; s < n; ++s)
                {
                    block.setSample (0, s, signal[position + (size_t) s]);
                    if (channels > 1)
                        block.setSample (1, s, monoInput ? nan : -signal[position + (size_t) s]);
                }

                sayvel.processBlock (block, midi);
                check (block, monoInput);
                position += (size_t) n;
                samplesFed += n;

                if (const auto word = words.next (sayvel, samplesFed))
                    wordClasses.push_back (word->wordIndex / EngineConstants::wordsPerClass);
            }
        }

        void play (const std::vector<float>& signal, const std::vector<int>& blockSizes = { 256 })
        {
            play (signal, blockSizes, [] (size_t) {});
        }

        void check (const juce::AudioBuffer<float>& block, bool monoInput)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int s = 0; s < block.getNumSamples(); ++s)
                    if (const auto y = block.getSample (c, s); ! (std::isfinite (y) && std::abs (y) <= 1.0f))
                        ++badSamples;

            // Mono in, stereo out: both outputs carry the same mix.
            if (monoInput && block.getNumChannels() > 1)
                for (int s = 0; s < block.getNumSamples(); ++s)
                    if (! juce::exactlyEqual (block.getSample (0, s), block.getSample (1, s)))
                        ++badSamples;
        }

        juce::ScopedJuceInitialiser_GUI gui;
        Sayvel sayvel;
        std::vector<int> wordClasses;
        EngineProbe::WordReader words;
        int64_t samplesFed = 0;  // over every activation
        int64_t badSamples = 0;
    };

    const std::vector<double> extremeRates { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0,
                                             96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
}

//==============================================================================
class ExtremeRate : public ::testing::TestWithParam<double> {};

TEST_P (ExtremeRate, OddAndOversizedBlocksSpeakEveryNotesClass)
{
    const auto rate = GetParam();
    Host host;
    host.prepare (rate, 64);

    // Empty, single-sample and odd blocks, and ones far beyond the 64 announced.
    host.play (phrase (rate), { 0, 1, 7, 64, 333, 0, 4096, 1, (int) (rate / 4), 1023 });

    EXPECT_EQ (host.wordClasses, phraseClasses);
    EXPECT_EQ (host.badSamples, 0);
}

INSTANTIATE_TEST_SUITE_P (Hosts, ExtremeRate, ::testing::ValuesIn (extremeRates),
                          [] (const auto& testCase) { return std::to_string ((int) testCase.param) + "Hz"; });

TEST (ExtremeHost, RateChangesBetweenBlocksMidNoteAndMidWord)
{
    Host host;
    juce::Random random (20);

    // Each activation plays the phrase at its rate for a while and is cut off
    // anywhere: in a note, in a word, in silence.
    for (int activation = 0; activation < 40; ++activation)
    {
        const auto rate = extremeRates[(size_t) random.nextInt ((int) extremeRates.size())];
        host.prepare (rate, 1 + random.nextInt (2048));

        auto signal = phrase (rate);
        signal.resize ((size_t) (random.nextDouble() * (double) signal.size()));
        host.play (signal, { 1 + random.nextInt (3000), 1 + random.nextInt (100) });
    }

    EXPECT_EQ (host.badSamples, 0);

    // The last activation is not cut off: all three notes speak.
    host.prepare (96000.0);
    host.wordClasses.clear();
    host.play (phrase (96000.0));
    EXPECT_EQ (host.wordClasses, phraseClasses);
    EXPECT_EQ (host.badSamples, 0);
}

TEST (ExtremeHost, ResetFromAnotherThreadBetweenBlocks)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    Host host;
    host.prepare (rate, blockSize);

    const auto signal = phrase (rate);
    const auto blockAt = [] (double seconds) { return (size_t) (seconds * rate) / blockSize; };

    // In the lead-in, while the first word sounds, and 0.1 s before the long note is
    // damped: what is left of that note is measured anew and speaks a short word.
    const auto midWord = blockAt (0.4);
    const std::vector<size_t> resets { blockAt (0.05), midWord, blockAt (0.1 + 0.72 + 1.05 + 1.1) };
    const auto anyVoiceActive = [&]
    {
        return ! EngineProbe::soundingWords (host.sayvel, 0).empty();
    };

    host.play (signal, { blockSize }, [&] (size_t b)
    {
        if (std::find (resets.begin(), resets.end(), b) == resets.end())
            return;

        EXPECT_EQ (anyVoiceActive(), b == midWord) << b;
        std::async (std::launch::async, [&] { host.sayvel.reset(); }).get();
        EXPECT_FALSE (anyVoiceActive()) << b;
        EXPECT_FALSE (host.sayvel.getStatus().measuring.load()) << b;
    });

    EXPECT_EQ (host.wordClasses, (std::vector<int> { 0, 1, 0 }));
    EXPECT_EQ (host.badSamples, 0);
}

TEST (ExtremeHost, LayoutsSwitchedBetweenActivations)
{
    using Set = juce::AudioChannelSet;
    const struct { Set in, out; double rate; } activations[] {
        { Set::mono(),   Set::mono(),   44100.0 },
        { Set::mono(),   Set::stereo(), 8000.0 },
        { Set::stereo(), Set::stereo(), 192000.0 },
        { Set::mono(),   Set::stereo(), 48000.0 },
        { Set::mono(),   Set::mono(),   384000.0 },
        { Set::stereo(), Set::stereo(), 11025.0 },
    };

    Host host;

    for (const auto& a : activations)
    {
        SCOPED_TRACE (a.in.getDescription() + " to " + a.out.getDescription() + " at " + juce::String (a.rate));
        host.sayvel.releaseResources();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (a.in);
        layout.outputBuses.add (a.out);
        ASSERT_TRUE (host.sayvel.setBusesLayout (layout));

        host.prepare (a.rate, 512);
        host.wordClasses.clear();
        host.play (phrase (a.rate), { 512, 77 });

        EXPECT_EQ (host.wordClasses, phraseClasses);
        EXPECT_EQ (host.badSamples, 0);
    }
}

//==============================================================================
namespace
{
    struct BadInput
    {
        const char* name;
        float (*sample) (int index);
        int length;                   // samples, from the start of the signal
        std::vector<int> extraWords;  // classes spoken for the bad input itself
    };

    constexpr int oneSecond = 44100;

    const BadInput badInputs[] {
        { "NaNRun",            [] (int) { return nan; },       oneSecond, {} },
        { "PlusInfRun",        [] (int) { return inf; },       oneSecond, {} },
        { "MinusInfRun",       [] (int) { return -inf; },      oneSecond, {} },
        { "DenormalRun",       [] (int i) { return (i % 2 ? -1.0f : 1.0f) * 1.0e-40f; }, oneSecond, {} },
        { "DcRun",             [] (int) { return 1.0f; },      oneSecond, { 2 } },
        { "NegativeDcRun",     [] (int) { return -1.0f; },     oneSecond, { 2 } },
        { "SquareRun",         [] (int i) { return (i / 220) % 2 ? -1.0f : 1.0f; }, oneSecond, { 2 } },
        { "SingleNaN",         [] (int) { return nan; },       1, {} },
        { "SinglePlusInf",     [] (int) { return inf; },       1, {} },
        { "SingleMinusInf",    [] (int) { return -inf; },      1, {} },
        { "SingleDenormal",    [] (int) { return 1.0e-40f; },  1, {} },
        { "SingleFullScale",   [] (int) { return 1.0f; },      1, {} },
        { "SingleMinusFullScale", [] (int) { return -1.0f; },  1, {} },
    };

    class BadAudio : public ::testing::TestWithParam<BadInput> {};
}

TEST_P (BadAudio, OutputStaysFiniteAndDetectionRecovers)
{
    const auto& bad = GetParam();
    Host host;
    host.prepare (44100.0, 512);

    std::vector<float> signal;
    for (int i = 0; i < bad.length; ++i)
        signal.push_back (bad.sample (i));

    signal.resize (signal.size() + (size_t) (0.7 * oneSecond), 0.0f);
    const auto phraseStart = signal.size();
    const auto notes = phrase (44100.0);
    signal.insert (signal.end(), notes.begin(), notes.end());

    // A single bad sample also lands in the middle of the medium note, which must
    // still be measured as one note.
    if (bad.length == 1)
        signal[phraseStart + (size_t) ((0.1 + 0.72 + 0.2) * oneSecond)] = bad.sample (0);

    host.play (signal, { 512, 1, 4096 });

    auto expected = bad.extraWords;
    expected.insert (expected.end(), phraseClasses.begin(), phraseClasses.end());
    EXPECT_EQ (host.wordClasses, expected);
    EXPECT_EQ (host.badSamples, 0);
    EXPECT_TRUE (std::isfinite (EngineProbe::envelope (host.sayvel)));
}

INSTANTIATE_TEST_SUITE_P (Signals, BadAudio, ::testing::ValuesIn (badInputs),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
namespace
{
    void restoreValue (Sayvel& s, size_t i, const char* text)
    {
        juce::XmlElement root ("Sayvel");
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", parameterTable[i].id);
        child->setAttribute ("value", text);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        s.setStateInformation (blob.getData(), (int) blob.getSize());
    }
}

// However a value that is not a number arrives (a saved state, the host, text typed
// into the host or a knob), the parameter ends up inside its range and the engine
// never turns it into output that is not a number.
TEST (BadValue, NonFiniteValuesLeaveEveryParameterOneItCanHold)
{
    const struct { const char* how; void (*set) (Sayvel&, size_t, const char*); } paths[] {
        { "state", restoreValue },
        { "host",  [] (Sayvel& s, size_t i, const char* text) { parameter (s, i).setValueNotifyingHost (juce::String (text).getFloatValue()); } },
        { "text",  [] (Sayvel& s, size_t i, const char* text) { parameter (s, i).setValueNotifyingHost (parameter (s, i).getValueForText (text)); } },
    };

    std::vector<float> pluck;
    appendPluck (pluck, 44100.0, 0.2, 0.1);

    for (const auto& path : paths)
    {
        for (const auto* text : { "nan", "inf", "-inf" })
        {
            for (size_t i = 0; i < parameterTable.size(); ++i)
            {
                SCOPED_TRACE (juce::String (path.how) + ": " + parameterTable[i].id + " = " + text);
                Host host;
                host.prepare (44100.0, 512);
                path.set (host.sayvel, i, text);

                const auto& range = parameter (host.sayvel, i).getNormalisableRange();
                const auto value = EngineProbe::parameterValue (host.sayvel, i);
                EXPECT_TRUE (value >= range.start && value <= range.end) << value;

                host.play (pluck);
                EXPECT_EQ (host.badSamples, 0);
            }
        }
    }
}

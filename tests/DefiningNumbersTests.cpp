// The numbers that define how Sayvel listens and speaks, each pinned by what it
// does at its edge. Every expectation is written out by hand, with its arithmetic,
// and none is read from EngineConstants.h: a moved constant fails its row here.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // The two private reaches the table needs; everything else is the public API.
    float envelopeOf (const Sayvel& s)             { return EngineProbe::envelope (s); }
    void seedChooser (Sayvel& s, juce::int64 seed) { EngineProbe::seedChooser (s, seed); }

    // Every word reads 0.5 in every sample, so the output tells how many words sound
    // and at what fade gain, and a word's first sample is never silent.
    const juce::MemoryBlock& flatBank()
    {
        static const auto wav = makeWav (1, 22050, bankLength, [] (int, int) { return (int16_t) 16384; });
        return wav;
    }

    // At the default threshold of -42 dB, 10^(-42/20) = 0.0079433, the quiet level is
    // 0.0039716. These levels sit 0.1 % above and below it.
    constexpr float justAboveQuiet = 0.0039756f;
    constexpr float justBelowQuiet = 0.0039677f;

    // How the notes are made. A note's first sample is at full scale: the envelope
    // jumps to the attack coefficient (0.0224 at 44.1 kHz, 0.0206 at 48 kHz, 0.0443 at
    // 22.05 kHz), above the threshold, so the note opens in its first sample. The
    // rest of the note holds `level`, then silence follows.
    //
    // With level justAboveQuiet the envelope settles onto that level from above within
    // 70 ms, and one release step (x 0.99717 at 44.1 kHz, 0.99740 at 48 kHz, 0.99435
    // at 22.05 kHz) takes it below the quiet level: the quiet run begins with the
    // first silent sample, and the note measures exactly its `samples`.
    //
    // With level 0.05 the envelope reaches 0.05 and, in the silence, stays at or above
    // the quiet level for floor(8 ms x rate x ln(0.05 / 0.0039716)) more samples:
    // 893 at 44.1 kHz (893.59), 972 at 48 kHz (972.61), 446 at 22.05 kHz (446.79).
    // That allows notes shorter than the 70 ms the first kind needs.
    std::vector<float> note (int samples, float level, int silence = 8000)
    {
        std::vector<float> signal ((size_t) samples, level);
        signal[0] = 1.0f;
        signal.resize ((size_t) (samples + silence), 0.0f);
        return signal;
    }

    std::vector<float> operator+ (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // The signal on both inputs, in blocks as a host sends them; returns output channel 0.
    std::vector<float> play (Sayvel& s, const std::vector<float>& signal, int blockSize = 512)
    {
        std::vector<float> output;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const auto n = (int) std::min ((size_t) blockSize, signal.size() - start);
            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal.data() + start, n);

            s.processBlock (block, midi);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        }

        return output;
    }

    int lastWord (const Sayvel& s) { return s.getStatus().lastWordIndex.load(); }

    int firstSoundingSample (const std::vector<float>& output)
    {
        return (int) (std::find_if (output.begin(), output.end(), [] (float x) { return ! juce::exactlyEqual (x, 0.0f); }) - output.begin());
    }

    //==============================================================================
    // What a row observes, on an instance prepared at the row's rate.
    using Measure = std::function<double (Sayvel&)>;

    // The length class of the word the note speaks (24 words a class), or -1 for none.
    Measure spokenClass (int samples, float level)
    {
        return [=] (Sayvel& s)
        {
            play (s, note (samples, level));
            return lastWord (s) < 0 ? -1.0 : (double) (lastWord (s) / 24);
        };
    }

    // The note's length as the status reports it, in milliseconds.
    Measure reportedMs (int samples)
    {
        return [=] (Sayvel& s)
        {
            play (s, note (samples, justAboveQuiet));
            return (double) s.getStatus().lastNoteMs.load();
        };
    }

    // Quiet samples up to and including the one in which the word starts.
    Measure quietSamplesToWord()
    {
        return [] (Sayvel& s)
        {
            constexpr int samples = 6000;
            return (double) (firstSoundingSample (play (s, note (samples, justAboveQuiet))) - samples + 1);
        };
    }

    // Two notes whose words overlap (the shortest word lasts 0.36 s): the samples from
    // the second word's start until the first is silent, that is until the output
    // falls back to one word's level.
    Measure fadeLength()
    {
        return [] (Sayvel& s)
        {
            const auto out = play (s, note (3500, justAboveQuiet, 2500) + note (3500, justAboveQuiet));
            const auto first = (size_t) firstSoundingSample (out);
            const auto oneWord = out[first];
            auto second = first;

            while (second < out.size() && juce::exactlyEqual (out[second], oneWord))
                ++second;

            auto k = second;

            while (k < out.size() && ! juce::exactlyEqual (out[k], oneWord))
                ++k;

            return (double) (k - second);
        };
    }

    // "Guitar (%)" from 0 to 100 over a steady input of 0.5: the sample, counted from
    // the block after the change, in which the output reaches 0.5.
    Measure rampLength()
    {
        return [] (Sayvel& s)
        {
            setParameter (s, Parameter::dry, 100.0f);
            const auto out = play (s, std::vector<float> (4000, 0.5f));
            return (double) (std::find (out.begin(), out.end(), 0.5f) - out.begin() + 1);
        };
    }

    // The envelope after `samples` of full scale from rest.
    Measure envelopeRising (int samples)
    {
        return [=] (Sayvel& s)
        {
            play (s, std::vector<float> ((size_t) samples, 1.0f));
            return (double) envelopeOf (s);
        };
    }

    // The envelope `samples` into silence after 0.2 s of full scale (100 time
    // constants and more: the envelope is at 1).
    Measure envelopeFalling (int samples)
    {
        return [=] (Sayvel& s)
        {
            play (s, std::vector<float> (9600, 1.0f) + std::vector<float> ((size_t) samples, 0.0f));
            return (double) envelopeOf (s);
        };
    }

    // One input sample, once "Guitar (%)" has ramped to 100 over silence.
    Measure dryOutputFor (float input)
    {
        return [=] (Sayvel& s)
        {
            setParameter (s, Parameter::dry, 100.0f);
            play (s, std::vector<float> (4000, 0.0f));
            return (double) play (s, { input }).front();
        };
    }

    // The word of the second of two notes of class 0, with the chooser seeded at the
    // first; between them a reset when asked, after which the seed is given again.
    Measure secondShortWord (juce::int64 seed, bool resetBetween)
    {
        return [=] (Sayvel& s)
        {
            seedChooser (s, seed);
            play (s, note (6000, justAboveQuiet));

            if (resetBetween)
            {
                s.reset();
                seedChooser (s, seed);
            }

            play (s, note (6000, justAboveQuiet));
            return (double) lastWord (s);
        };
    }

    Measure tailSeconds()
    {
        return [] (Sayvel& s) { return s.getTailLengthSeconds(); };
    }

    struct Row
    {
        const char* name;
        double rate;
        Measure measure;
        double expected;
        double tolerance = 0.0;
    };

    const Row rows[] {
        // Shortest note, 40 ms: 0.04 x rate samples measure exactly 0.04 s and speak a
        // short word; one sample less speaks nothing. Lengths are loud samples plus
        // the release run above (893, 972, 446).
        { "Shortest_1763_Silent",       44100.0, spokenClass (870,  0.05f), -1 },  // 870 + 893 = 1763
        { "Shortest_1764_Short",        44100.0, spokenClass (871,  0.05f),  0 },  // 871 + 893 = 1764 = 0.04 x 44100
        { "Shortest_1919_Silent",       48000.0, spokenClass (947,  0.05f), -1 },  // 947 + 972 = 1919
        { "Shortest_1920_Short",        48000.0, spokenClass (948,  0.05f),  0 },  // 948 + 972 = 1920 = 0.04 x 48000
        { "Shortest_881_Silent",        22050.0, spokenClass (435,  0.05f), -1 },  // 435 + 446 = 881
        { "Shortest_882_Short",         22050.0, spokenClass (436,  0.05f),  0 },  // 436 + 446 = 882 = 0.04 x 22050

        // Class bounds, 0.25 s and 0.7 s: a note at the bound has the higher class, one
        // sample less the lower.
        { "Bound025_11024_Short",       44100.0, spokenClass (11024, justAboveQuiet), 0 },
        { "Bound025_11025_Medium",      44100.0, spokenClass (11025, justAboveQuiet), 1 },  // 0.25 x 44100
        { "Bound07_30869_Medium",       44100.0, spokenClass (30869, justAboveQuiet), 1 },
        { "Bound07_30870_Long",         44100.0, spokenClass (30870, justAboveQuiet), 2 },  // 0.7 x 44100
        { "Bound025_11999_Short",       48000.0, spokenClass (11999, justAboveQuiet), 0 },
        { "Bound025_12000_Medium",      48000.0, spokenClass (12000, justAboveQuiet), 1 },  // 0.25 x 48000
        { "Bound07_33599_Medium",       48000.0, spokenClass (33599, justAboveQuiet), 1 },
        { "Bound07_33600_Long",         48000.0, spokenClass (33600, justAboveQuiet), 2 },  // 0.7 x 48000
        // 0.25 x 22050 = 5512.5: the bound falls between two samples and is not rounded.
        { "Bound025_5512_Short",        22050.0, spokenClass (5512, justAboveQuiet), 0 },
        { "Bound025_5513_Medium",       22050.0, spokenClass (5513, justAboveQuiet), 1 },
        { "Bound07_15434_Medium",       22050.0, spokenClass (15434, justAboveQuiet), 1 },
        { "Bound07_15435_Long",         22050.0, spokenClass (15435, justAboveQuiet), 2 },  // 0.7 x 22050

        // Quiet level, half the threshold: an envelope resting 0.1 % above it holds a
        // 0.5 s note open (medium); 0.1 % below it the note ends once the envelope has
        // settled there, within 70 ms (short).
        { "Quiet_JustAbove_NoteHolds",  44100.0, spokenClass (22050, justAboveQuiet), 1 },
        { "Quiet_JustBelow_NoteEnds",   44100.0, spokenClass (22050, justBelowQuiet), 0 },

        // Hold, 40 ms: the word starts on the 0.04 x rate-th quiet sample.
        { "Hold_1764",                  44100.0, quietSamplesToWord(), 1764 },
        { "Hold_1920",                  48000.0, quietSamplesToWord(), 1920 },
        { "Hold_882",                   22050.0, quietSamplesToWord(),  882 },

        // Fade, 6 ms: the old word is silent 0.006 x rate samples, rounded to the
        // nearest, after the new one starts.
        { "Fade_265",                   44100.0, fadeLength(), 265 },  // 264.6 rounds up
        { "Fade_288",                   48000.0, fadeLength(), 288 },
        { "Fade_132",                   22050.0, fadeLength(), 132 },  // 132.3 rounds down

        // Parameter ramp, 20 ms: a change arrives on sample floor(0.02 x rate).
        { "Ramp_882",                   44100.0, rampLength(), 882 },
        { "Ramp_960",                   48000.0, rampLength(), 960 },
        { "Ramp_441",                   22050.0, rampLength(), 441 },

        // Attack 1 ms and release 8 ms: the step response 1 - exp(-n / (rate x 1 ms))
        // and exp(-n / (rate x 8 ms)). A 1.2 ms or 0.9 ms attack is off by 0.04 or more,
        // a 7 ms or 9 ms release by 0.04 or more.
        { "Attack_48_Samples",          48000.0, envelopeRising (48),   0.632121, 1.0e-4 },  // 1 - 1/e
        { "Release_384_Samples",        48000.0, envelopeFalling (384), 0.367879, 1.0e-4 },  // 1/e
        { "Attack_44_Samples",          44100.0, envelopeRising (44),   0.631285, 1.0e-4 },  // 1 - exp(-44 / 44.1)
        { "Release_353_Samples",        44100.0, envelopeFalling (353), 0.367671, 1.0e-4 },  // exp(-353 / 352.8)
        { "Attack_22_Samples",          22050.0, envelopeRising (22),   0.631285, 1.0e-4 },  // 1 - exp(-22 / 22.05)
        { "Release_176_Samples",        22050.0, envelopeFalling (176), 0.368715, 1.0e-4 },  // exp(-176 / 176.4)

        // Longest note, 60 s: a 61 s note counts as 60 s, less the 40 ms quiet run that
        // the count includes: (1323000 - 882) / 22050 s = 59.96 s.
        { "Longest_61s_Counts_59960ms", 22050.0, reportedMs (61 * 22050), 59960 },

        // The clamp to [-1, 1], on the dry path.
        { "Clamp_Above",                44100.0, dryOutputFor (1.5f),   1.0 },
        { "Clamp_Below",                44100.0, dryOutputFor (-3.0f), -1.0 },

        // The chooser, seeded 2835: its first draw, of 24, is 6 ("blue"); its next, of
        // 23, is 6 again, which the skip past the previous pick makes 7 ("green"). (A
        // draw of 24 there would be 7, and 8 after the skip.)
        { "NoRepeat_SecondWordSkips",   44100.0, secondShortWord (2835, false), 7 },
        // After a reset the first pick again draws from all 24, and may repeat the
        // word: 6. (A draw of 23, as with a remembered pick, would be 5.)
        { "FirstAfterReset_AnyWord",    44100.0, secondShortWord (2835, true),  6 },

        // The tail the host is told of.
        { "Tail_3s",                    44100.0, tailSeconds(), 3.0 },
    };

    void PrintTo (const Row& row, std::ostream* os) { *os << row.name; }

    struct DefiningNumbers : ::testing::TestWithParam<Row>
    {
        juce::ScopedJuceInitialiser_GUI gui;
    };
}

TEST_P (DefiningNumbers, HoldAtTheirEdges)
{
    const auto& row = GetParam();
    Sayvel sayvel { flatBank().getData(), flatBank().getSize() };
    sayvel.prepareToPlay (row.rate, 512);
    EXPECT_NEAR (row.measure (sayvel), row.expected, row.tolerance) << row.rate << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Rows, DefiningNumbers, ::testing::ValuesIn (rows),
                          [] (const auto& test) { return std::string (test.param.name) + "_" + std::to_string ((int) test.param.rate); });

#pragma once

// Guitar-like test signals: single plucked notes, and a player for long randomised runs.
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace
{
    // A plucked string, damped after `seconds`, then `gap` seconds of silence.
    inline void appendPluck (std::vector<float>& signal, double rate, double seconds, double gap, double amplitude = 0.4)
    {
        for (int i = 0; i < (int) (seconds * rate); ++i)
        {
            const auto t = i / rate;
            signal.push_back ((float) (amplitude * std::exp (-t / 0.6) * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t)));
        }

        signal.resize (signal.size() + (size_t) (gap * rate), 0.0f);
    }

    // A staccato run: thirty plucks of 60 ms, one every 135 ms (5953 samples at 44.1 kHz),
    // so that a word begins every 135 ms, two of them within some periods of 8192.
    inline std::vector<float> staccatoRun (double rate)
    {
        std::vector<float> run;

        for (int note = 0; note < 30; ++note)
            appendPluck (run, rate, 0.06, 0.075);

        return run;
    }

    // A player who plucks notes of random length, loudness and pitch with pauses
    // between them, over a noise floor, now and then with a sample no converter
    // should give (NaN, infinity, huge, denormal, negative zero).
    struct Player
    {
        explicit Player (double sampleRate) : rate (sampleRate) {}

        void fill (juce::AudioBuffer<float>& buffer)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                if (--remaining <= 0)
                    nextPhrase();

                const auto t = (double) ++elapsed / rate;
                const auto tone = plucking ? (float) (amplitude * std::exp (-t / decay) * std::sin (omega * t)) : 0.0f;
                const auto noise = 2.0e-5f * (random.nextFloat() - 0.5f);

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, oddSample ((c == 0 ? tone : tone * spread) + noise));
            }
        }

        float oddSample (float x)
        {
            if (random.nextInt (20000) != 0)
                return x;

            static constexpr float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(), 3.0e38f, -2.5f, 1.0e-40f, -0.0f };
            return odd[random.nextInt ((int) std::size (odd))];
        }

        void nextPhrase()
        {
            plucking = ! plucking;
            elapsed = 0;
            const auto seconds = plucking ? 0.005 + 1.2 * std::pow (random.nextDouble(), 2.0) : 0.4 * random.nextDouble();
            remaining = juce::jmax (1, (int) (seconds * rate));
            amplitude = 0.002 + 1.2 * std::pow (random.nextDouble(), 2.0);
            decay = 0.05 + random.nextDouble();
            omega = 2.0 * juce::MathConstants<double>::pi * (80.0 + 900.0 * random.nextDouble());
            spread = random.nextFloat() * 1.5f - 0.5f;
        }

        double rate, amplitude = 0.0, decay = 1.0, omega = 0.0;
        float spread = 1.0f;
        int remaining = 0;
        int64_t elapsed = 0;
        bool plucking = false;
        juce::Random random { 42 };
    };
}

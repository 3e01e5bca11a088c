// What the engine costs: processBlock per sample in each of its states, and the
// price of an instance itself (construction, destruction, prepareToPlay, resident
// memory); with --sweep also how that grows with the block size and the number of
// instances.
//
// Each processBlock figure is also given as a multiple of floors measured in the
// same run: a loop that only multiplies the same stereo buffer by a gain in place,
// which any plug-in must at least do; the chain, the note detector's envelope
// recurrence alone, which sets the least the engine can cost; and for ramping the
// three decibel-to-gain conversions that each sample of a ramp needs. The ratios
// hold on a busy machine where the absolute times do not.
#include "EngineProbe.h"
#include "SummaryReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace
{
    constexpr int rearmFrames = 1 << 14;  // how often a scene puts its state back

    // Parameter values in knob order: input dB, threshold dB, speech dB, dry %.
    using Settings = std::array<float, Parameter::count>;

    // The reporter turns these into ns per sample (one sample of both channels),
    // real-time factor (seconds of audio per second of CPU) and the ratios to the floors.
    void setCounters (benchmark::State& state, int blockSize, int64_t framesPerIteration)
    {
        state.counters["block"] = blockSize;
        state.counters["frames"] = (double) framesPerIteration;
    }

    void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude)
    {
        juce::Random random (1);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                buffer.setSample (c, s, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    void fillTone (juce::AudioBuffer<float>& buffer, float amplitude)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                buffer.setSample (c, s, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * s / sampleRate));
    }

    //==============================================================================
    // One instance held in one of the engine's states. With dry at 100 % the output
    // equals the input, so a block's content survives being processed in place; the
    // speaking scene has dry at 0 % and feeds the speech back in below its threshold.
    struct Scene
    {
        enum Kind { listening, measuring, speaking, ramping };

        Scene (Kind k, int blockSize) : kind (k), buffer (2, blockSize), source (2, blockSize)
        {
            static constexpr Settings settings[] { { 0.0f, -42.0f, -6.0f, 100.0f },
                                                   { 0.0f, -42.0f, -6.0f, 100.0f },
                                                   { -12.0f, -12.0f, -12.0f, 0.0f },
                                                   { 0.0f, -42.0f, -6.0f, 100.0f } };
            apply (settings[kind]);
            sayvel.prepareToPlay (sampleRate, blockSize);
            source.clear();

            if (kind == measuring)
                fillTone (source, 0.5f);
            else if (kind != speaking)
                fillNoise (source, 0.001f);  // -60 dB, well under the threshold

            if (kind == speaking)
            {
                // The two longest clips; a fade as long as the run keeps the older one fading.
                EngineProbe::setFadeSamples (sayvel, std::numeric_limits<int32_t>::max());
                EngineProbe::startVoice (sayvel, 67);
                EngineProbe::startVoice (sayvel, 55);
                voices = EngineProbe::voices (sayvel);
            }

            if (kind == ramping)
                EngineProbe::setRampSamples (sayvel, 2 * rearmFrames);

            refill();
            rearm();
        }

        void apply (const Settings& values)
        {
            for (size_t i = 0; i < values.size(); ++i)
                EngineProbe::storeParameterValue (sayvel, i, values[i]);
        }

        void refill()
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, source, c, 0, source.getNumSamples());
        }

        // Puts back what a long run wears away: the words' positions, and for the
        // ramping scene the input that the falling dry level fades, and a new target
        // for every parameter, one ramp long.
        void rearm()
        {
            framesSinceRearm = 0;

            if (kind == speaking)
                EngineProbe::restoreVoices (sayvel, voices);

            if (kind == ramping)
            {
                refill();
                rampUp = ! rampUp;
                apply (rampUp ? Settings { 6.0f, -36.0f, -12.0f, 90.0f } : Settings { 0.0f, -42.0f, -6.0f, 100.0f });
            }
        }

        void process()
        {
            sayvel.processBlock (buffer, midi);

            if ((framesSinceRearm += buffer.getNumSamples()) >= rearmFrames)
                rearm();
        }

        // The scene is worth its name only if the engine is still in its state.
        bool holds()
        {
            const auto words = EngineProbe::soundingWords (sayvel, 0);
            const auto speakingTwo = words.size() == 2 && words[0].fading && ! words[1].fading;

            switch (kind)
            {
                case measuring: return EngineProbe::isMeasuring (sayvel);
                case speaking:  return speakingTwo && ! EngineProbe::isMeasuring (sayvel);
                case ramping:   return EngineProbe::isRamping (sayvel, Parameter::dry) && ! EngineProbe::isMeasuring (sayvel);
                case listening: break;
            }

            return ! EngineProbe::isMeasuring (sayvel) && words.empty();
        }

        Kind kind;
        Sayvel sayvel;
        juce::AudioBuffer<float> buffer, source;
        juce::MidiBuffer midi;
        EngineProbe::Voices voices;
        int framesSinceRearm = 0;
        bool rampUp = false;
    };

    void runScene (benchmark::State& state, Scene::Kind kind)
    {
        const auto blockSize = (int) state.range (0);
        Scene scene (kind, blockSize);

        for (int i = 0; i < 2 * rearmFrames / blockSize + 1; ++i)
            scene.process();

        for (auto _ : state)
        {
            scene.process();
            benchmark::ClobberMemory();
        }

        if (! scene.holds())
            state.SkipWithError ("the engine left the state under test");

        setCounters (state, blockSize, blockSize);
    }

    void Floor (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillNoise (buffer, 0.001f);
        auto gain = 1.0f;

        for (auto _ : state)
        {
            // Through a copy: the samples could otherwise alias the gain, and the loop would not vectorise.
            benchmark::DoNotOptimize (gain);
            const auto g = gain;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* samples = buffer.getWritePointer (c);
                for (int s = 0; s < blockSize; ++s)
                    samples[s] *= g;
            }

            benchmark::ClobberMemory();
        }

        setCounters (state, blockSize, blockSize);
    }

    // The second floor: the detector's envelope recurrence alone, on the level that
    // the detector follows (channel 0 at the listening scene's input gain) and with
    // the engine's own coefficients. Each sample waits on the previous one's compare,
    // select, multiply and add, which sets the least that listening can cost.
    void Chain (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillNoise (buffer, 0.001f);

        Sayvel sayvel;
        sayvel.prepareToPlay (sampleRate, blockSize);
        auto inputGain = 1.0f;

        // The recurrence runs in every lane of a vector alike, which compiles to the
        // engine's compare, bitwise select, subtract, multiply and add: written on
        // floats here the compiler branches instead, and a predictor that learns the
        // buffer's repeating noise would take the compare off the chain.
        using Lanes = float __attribute__ ((vector_size (16)));
        const auto splat = [] (float x) { return Lanes { x, x, x, x }; };
        const auto timing = EngineProbe::timing (sayvel).detector;
        const auto attack = splat (timing.attackCoeff), release = splat (timing.releaseCoeff);
        Lanes envelope {};

        for (auto _ : state)
        {
            // Through a copy, as in the floor: the gain of 1 would otherwise be folded away.
            benchmark::DoNotOptimize (inputGain);
            const auto* samples = buffer.getReadPointer (0);

            for (int s = 0; s < blockSize; ++s)
            {
                const auto level = splat (std::abs (samples[s] * inputGain));
                envelope = (level - envelope) * (level > envelope ? attack : release) + envelope;
            }

            benchmark::DoNotOptimize (envelope);
        }

        setCounters (state, blockSize, blockSize);
    }

    // The bound on ramping: the three decibel-to-gain conversions (input, threshold,
    // speech) that each sample of a ramp needs, on values that move every sample by a
    // ramp's step, and nothing else.
    void Decibels (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillNoise (buffer, 0.001f);

        auto input = 0.0f, threshold = -42.0f, speech = -6.0f;
        const auto step = 6.0f / (float) (2 * rearmFrames);  // 6 dB over the ramping scene's ramp

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (input);
            benchmark::DoNotOptimize (threshold);
            benchmark::DoNotOptimize (speech);
            const auto* samples = buffer.getReadPointer (0);
            auto sum = 0.0f;

            for (int s = 0; s < blockSize; ++s)
            {
                const auto ramp = (float) s * step;
                sum += std::abs (samples[s] * juce::Decibels::decibelsToGain (input + ramp))
                     + juce::Decibels::decibelsToGain (threshold + ramp)
                     + juce::Decibels::decibelsToGain (speech - ramp);
            }

            benchmark::DoNotOptimize (sum);
        }

        setCounters (state, blockSize, blockSize);
    }

    void Listening (benchmark::State& state) { runScene (state, Scene::listening); }
    void Measuring (benchmark::State& state) { runScene (state, Scene::measuring); }
    void Speaking (benchmark::State& state)  { runScene (state, Scene::speaking); }
    void Ramping (benchmark::State& state)   { runScene (state, Scene::ramping); }

    // Many listening instances in one process, each with its own buffer, run in
    // turn as a host runs the plug-ins of its tracks; the figures are per instance.
    void Instances (benchmark::State& state)
    {
        constexpr int blockSize = 512;
        std::vector<std::unique_ptr<Scene>> scenes;
        for (int i = 0; i < state.range (0); ++i)
            scenes.push_back (std::make_unique<Scene> (Scene::listening, blockSize));

        for (auto _ : state)
        {
            for (auto& scene : scenes)
                scene->process();

            benchmark::ClobberMemory();
        }

        setCounters (state, blockSize, blockSize * (int64_t) scenes.size());
    }

    //==============================================================================
    // An extra instance, with one more kept alive as a host keeps its other ones:
    // the last JUCE timer to go stops JUCE's shared timer thread, which takes a few
    // milliseconds of waiting that are no cost of the instance itself.
    void Construct (benchmark::State& state)
    {
        const Sayvel other;

        for (auto _ : state)
        {
            auto sayvel = std::make_unique<Sayvel>();
            benchmark::DoNotOptimize (sayvel.get());
            state.PauseTiming();
            sayvel.reset();
            state.ResumeTiming();
        }
    }

    void Destroy (benchmark::State& state)
    {
        const Sayvel other;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto sayvel = std::make_unique<Sayvel>();
            state.ResumeTiming();
            sayvel.reset();
        }
    }

    void Prepare (benchmark::State& state)
    {
        Sayvel sayvel;
        for (auto _ : state)
            sayvel.prepareToPlay (sampleRate, 512);
    }

    double residentMiB()
    {
        long pages = 0, resident = 0;
        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (statm);
        }

        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // The resident memory that each instance past the first adds, prepared and run
    // for a block so that every page it owns has been touched, and the size of the
    // decoded word bank, in MiB. Measured before any benchmark runs, since they leave
    // freed memory behind for new instances to reuse.
    std::pair<double, double> residentMiBPerInstance (int count)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        std::vector<std::unique_ptr<Sayvel>> instances;

        const auto addInstance = [&]
        {
            auto& sayvel = *instances.emplace_back (std::make_unique<Sayvel>());
            sayvel.prepareToPlay (sampleRate, buffer.getNumSamples());
            sayvel.processBlock (buffer, midi);
        };

        addInstance();
        const auto before = residentMiB();

        for (int i = 0; i < count; ++i)
            addInstance();

        const auto bank = (double) EngineProbe::bank (*instances[0]).getNumSamples() * sizeof (float);
        return { (residentMiB() - before) / count, bank / (1024.0 * 1024.0) };
    }

    //==============================================================================
    // The headline figures: every state and both floors at 32, 512 and 4096 samples,
    // and an instance's own costs. With sweep, also the listening state and the floors
    // at every block size from 1 to 8192 and 1 to 64 instances.
    void registerBenchmarks (bool sweep)
    {
        const auto headline = [] (benchmark::internal::Benchmark* b) { b->Arg (32)->Arg (512)->Arg (4096); };
        const auto swept = [&] (benchmark::internal::Benchmark* b)
        {
            if (sweep)
                b->RangeMultiplier (2)->Range (1, 8192);
            else
                headline (b);
        };

        swept (benchmark::RegisterBenchmark ("Floor", Floor));
        swept (benchmark::RegisterBenchmark ("Chain", Chain));
        headline (benchmark::RegisterBenchmark ("Decibels", Decibels));
        swept (benchmark::RegisterBenchmark ("Listening", Listening));
        headline (benchmark::RegisterBenchmark ("Measuring", Measuring));
        headline (benchmark::RegisterBenchmark ("Speaking", Speaking));
        headline (benchmark::RegisterBenchmark ("Ramping", Ramping));

        if (sweep)
            benchmark::RegisterBenchmark ("Instances", Instances)->RangeMultiplier (2)->Range (1, 64);

        benchmark::RegisterBenchmark ("Construct", Construct)->Unit (benchmark::kMillisecond);
        // Each destruction needs a construction, untimed and a hundred times as long,
        // so a fixed count keeps the run short.
        benchmark::RegisterBenchmark ("Destroy", Destroy)->Unit (benchmark::kMicrosecond)->Iterations (500);
        benchmark::RegisterBenchmark ("Prepare", Prepare);
    }
}

int main (int argc, char** argv)
{
   #if JUCE_DEBUG
    std::fprintf (stderr, "SayvelBench: this is a debug build; configure with -DCMAKE_BUILD_TYPE=Release\n");
    return 1;
   #endif

    juce::ScopedJuceInitialiser_GUI juce;
    // --sweep is this program's own option; Google Benchmark reads the others.
    const auto end = std::remove_if (argv + 1, argv + argc, [] (const char* arg) { return std::strcmp (arg, "--sweep") == 0; });
    registerBenchmarks (end != argv + argc);
    argc = (int) (end - argv);
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter (isatty (STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
    std::tie (reporter.residentPerInstance, reporter.bankMiB) = residentMiBPerInstance (16);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

#pragma once

// Sayvel's headers, the plug-in's and those of the programs and tests built on it,
// define what they hold in an anonymous namespace, functions inline: the plug-in's
// classes keep internal linkage, so that its module exports createPluginFilter alone
// (Sayvel.cpp). Each translation unit that includes them builds its own copy, and
// none hands an object to another.
#include "BinaryData.h"
#include "EngineConstants.h"
#include "EngineStatus.h"
#include "EngineValues.h"
#include "Parameters.h"
#include "SavedState.h"
#include "SayvelEditor.h"
#include "SpeechVoice.h"
#include "WordBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace
{
    // The guitar's level is followed on channel 0; when a note has ended, a word of
    // matching length is spoken over the dry signal.
    class Sayvel final : public juce::AudioProcessor
    {
    public:
        Sayvel() : Sayvel (BinaryData::Words_wav, (size_t) BinaryData::Words_wavSize) {}

        // Builds the instance around any WAV image as its word recording.
        Sayvel (const void* recording, size_t recordingSize)
            : AudioProcessor (BusesProperties()
                                  .withInput ("Guitar", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
            for (size_t i = 0; i < rawParams.size(); ++i)
                rawParams[i] = parameters.getRawParameterValue (parameterTable[i].id);

            loadWordBank (recording, recordingSize, wordBank, bankSampleRate);
            random.setSeedRandomly();
        }

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout layout;

            for (const auto& spec : parameterTable)
                layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { spec.id, parameterVersionHint }, spec.name,
                                                                         rangeOf (spec), spec.defaultValue));

            return layout;
        }

        // The framework's linear range with its steps, except that NaN, which the
        // framework would pass on and which would silence the output for good, becomes
        // the default. Only a range built from functions can change the snapping.
        static juce::NormalisableRange<float> rangeOf (const ParameterSpec& spec)
        {
            juce::NormalisableRange<float> range (spec.minimum, spec.maximum,
                [] (float start, float end, float proportion) { return start + (end - start) * proportion; },
                [] (float start, float end, float value) { return (value - start) / (end - start); },
                [step = spec.step, defaultValue = spec.defaultValue] (float start, float end, float value)
                {
                    if (std::isnan (value))
                        return defaultValue;

                    value = start + step * std::floor ((value - start) / step + 0.5f);
                    return (value <= start || end <= start) ? start : (value >= end ? end : value);
                });
            range.interval = spec.step;
            return range;
        }

        //==============================================================================
        const juce::String getName() const override { return "Sayvel"; }

        void prepareToPlay (double sampleRate, int) override
        {
            timing = EngineTiming::forRate (sampleRate, bankSampleRate);

            for (size_t i = 0; i < smoothers.size(); ++i)
            {
                smoothers[i].reset (sampleRate, EngineConstants::rampSeconds);
                smoothers[i].setCurrentAndTargetValue (rawParams[i]->load());
            }

            clearEngineState();
        }

        void releaseResources() override {}

        using AudioProcessor::processBlock;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;

            takeParameterTargets();

            const auto numChannels = buffer.getNumChannels();

            if (numChannels == 0)
                return;

            auto* left = buffer.getWritePointer (0);
            auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
            const Channels io { left, right, getTotalNumInputChannels() > 1 && right != nullptr ? right : left };
            const auto numSamples = buffer.getNumSamples();
            auto s = 0;

            // A ramp can only begin at the top of a block, so once all the smoothers
            // have arrived the gains hold for the rest of it.
            for (; s < numSamples && isRamping(); ++s)
                processSample (io, s, nextGains());

            if (s == numSamples)
                return;

            const auto gains = nextGains();

            // The sample in which a word may start goes the full way; the others go in
            // stretches in which none can.
            while (s < numSamples)
            {
                const auto n = juce::jmin (numSamples - s, samplesWithoutANewWord());

                if (n <= 0)
                    processSample (io, s++, gains);
                else
                    s = processStretch (io, s, n, gains);
            }
        }

        double getTailLengthSeconds() const override { return EngineConstants::tailSeconds; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }

        void reset() override { clearEngineState(); }

        juce::AudioProcessorEditor* createEditor() override { return new SayvelEditor (*this, parameters, status); }
        bool hasEditor() const override { return true; }

        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}

        void getStateInformation (juce::MemoryBlock& destData) override
        {
            if (auto xml = parameters.copyState().createXml())
                copyXmlToBinary (*xml, destData);
        }

        void setStateInformation (const void* data, int sizeInBytes) override
        {
            if (! isReadableStateText (xmlTextOfBlob (data, sizeInBytes)))
                return;

            if (auto xml = getXmlFromBinary (data, sizeInBytes))
            {
                if (xml->hasTagName (parameters.state.getType()) && ! hasRepeatedAttribute (*xml))
                {
                    auto state = juce::ValueTree::fromXml (*xml);
                    keepParametersTheStateDoesNotName (state, rawParams);
                    parameters.replaceState (state);
                }
            }
        }

        bool isBusesLayoutSupported (const BusesLayout& layout) const override
        {
            const auto in = layout.getMainInputChannelSet();
            const auto out = layout.getMainOutputChannelSet();

            if (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
                return false;

            return out == in || out == juce::AudioChannelSet::stereo();
        }

        // What the engine last published, for the editor and the tools to show.
        const EngineStatus& getStatus() const noexcept { return status; }

    private:
        friend struct EngineProbe;  // probe/EngineProbe.h: the tests' and tools' one way in

        //==============================================================================
        // Parameters: once a block the smoothers head for the knobs' values, and each
        // sample they step on and become gains.
        void takeParameterTargets()
        {
            for (size_t i = 0; i < smoothers.size(); ++i)
                smoothers[i].setTargetValue (rawParams[i]->load());
        }

        bool isRamping() const
        {
            return std::any_of (smoothers.begin(), smoothers.end(), [] (const auto& s) { return s.isSmoothing(); });
        }

        Gains nextGains()
        {
            return { inputDecibels (smoothers[Parameter::input].getNextValue()),
                     thresholdDecibels (smoothers[Parameter::threshold].getNextValue()),
                     speechDecibels (smoothers[Parameter::speech].getNextValue()),
                     smoothers[Parameter::dry].getNextValue() * 0.01f };
        }

        //==============================================================================
        // The block path: processBlock cuts its block into single samples and stretches.
        static float finiteOrSilence (float sample) { return std::isfinite (sample) ? sample : 0.0f; }

        // A non-finite sample counts as silence, so that one bad value can neither
        // stall the detector nor reach the output.
        static float detectorLevel (const Channels& io, int s, const Gains& gains)
        {
            return finiteOrSilence (std::abs (finiteOrSilence (io.left[s]) * gains.input));
        }

        // Inlined: while a ramp runs, every sample comes this way.
        forcedinline void processSample (const Channels& io, int s, const Gains& gains)
        {
            trackNote (detectorLevel (io, s, gains), gains.threshold);
            const auto speech = renderVoices();
            writeOutput (io, s, 1, &speech, gains);
        }

        // How many samples from here on cannot end a note, and so cannot start a word.
        int samplesWithoutANewWord() const { return note.samplesWithoutAnEnd (timing.detector); }

        static constexpr int chunk = 32;  // samples; the best of 8 to 64 as measured

        // n samples in which no word starts, so the detector needs no end check and the
        // voices' clips are known at the outset. Each sample of the detector waits on the
        // previous one's envelope: the voices, in slot order, run in the detector's loop,
        // and the levels and the mix in loops that the compiler vectorises, over chunks
        // short enough for the processor to overlap them all with that wait. Returns the
        // next sample.
        int processStretch (const Channels& io, int s, int n, const Gains& gains)
        {
            const auto detectorTiming = timing.detector;
            const auto sources = voiceSources();
            auto detector = note;
            auto sounding = voices;

            for (const auto end = s + n; s < end;)
            {
                const auto m = juce::jmin (chunk, end - s);
                std::array<float, chunk> levels, speech;

                for (int k = 0; k < m; ++k)
                    levels[(size_t) k] = detectorLevel (io, s + k, gains);

                for (size_t k = 0; k < (size_t) m; ++k)
                {
                    if (detector.follow (levels[k], gains.threshold, detectorTiming))
                        status.measuring.store (true, std::memory_order_relaxed);

                    speech[k] = renderVoices (sounding, sources);
                }

                writeOutput (io, s, m, speech.data(), gains);
                s += m;
            }

            note = detector;
            voices = sounding;
            return s;
        }

        // The dry input plus the speech, clamped, over n samples from s on: channel 1
        // first, since with a mono input it reads channel 0.
        static void writeOutput (const Channels& io, int s, int n, const float* speech, const Gains& gains)
        {
            if (io.right != nullptr)
                mix (io.right + s, io.rightInput + s, speech, n, gains);

            mix (io.left + s, io.left + s, speech, n, gains);
        }

        static void mix (float* out, const float* in, const float* speech, int n, const Gains& gains)
        {
            for (int k = 0; k < n; ++k)
                out[k] = juce::jlimit (-1.0f, 1.0f, finiteOrSilence (in[k]) * gains.dry + speech[k] * gains.speech);
        }

        void clearEngineState()
        {
            note = {};
            voices.fill ({});
            lastPick = noPicks();
            status.clear();
        }

        //==============================================================================
        // Note detector
        void trackNote (float level, float thresholdGain)
        {
            if (note.follow (level, thresholdGain, timing.detector))
                status.measuring.store (true, std::memory_order_relaxed);

            if (! note.hasEnded (timing.detector))
                return;

            const auto seconds = (double) note.soundingSamples() / timing.hostSampleRate;

            if (seconds >= EngineConstants::shortestNoteSeconds)
            {
                const auto wordIndex = chooseWord (lengthClassFor (seconds));
                startVoice (wordIndex);
                status.lastWordIndex.store (wordIndex, std::memory_order_relaxed);
                status.lastNoteMs.store (juce::roundToInt (seconds * 1000.0), std::memory_order_relaxed);
            }

            note.endNote();
            status.measuring.store (false, std::memory_order_relaxed);
        }

        //==============================================================================
        // Word chooser
        // The length class of a note that lasted this long.
        static int lengthClassFor (double seconds)
        {
            int lengthClass = 0;

            for (const auto bound : EngineConstants::classBounds)
            {
                if (seconds < bound)
                    return lengthClass;

                ++lengthClass;
            }

            return lengthClass;
        }

        static std::array<int32_t, EngineConstants::numLengthClasses> noPicks()
        {
            std::array<int32_t, EngineConstants::numLengthClasses> picks;
            picks.fill (-1);
            return picks;
        }

        // Any word of the class but the one it chose last time, all others equally likely.
        int chooseWord (int lengthClass)
        {
            auto& last = lastPick[(size_t) lengthClass];
            const auto draw = random.nextInt (last < 0 ? EngineConstants::wordsPerClass : EngineConstants::wordsPerClass - 1);
            last = last >= 0 && draw >= last ? draw + 1 : draw;
            return lengthClass * EngineConstants::wordsPerClass + last;
        }

        //==============================================================================
        // Speech voices
        void startVoice (int wordIndex)
        {
            for (auto& voice : voices)
                if (voice.active)
                    voice.fadeRemaining = timing.fadeSamples;

            voices[nextVoice] = { wordIndex, 0.0, -1, true };
            nextVoice = (nextVoice + 1) % voices.size();
        }

        using Voices = std::array<SpeechVoice, EngineConstants::numVoices>;
        using VoiceSources = std::array<VoiceSource, EngineConstants::numVoices>;

        float renderVoices() { return renderVoices (voices, voiceSources()); }

        // Where each sounding voice reads its word. A clip that lies beyond the end of
        // a bank shorter than the table (or of none at all) gets no samples, so its
        // voice stops in its first sample without a sound.
        VoiceSources voiceSources() const
        {
            VoiceSources sources {};

            for (size_t i = 0; i < voices.size(); ++i)
            {
                const auto& word = wordTable[(size_t) voices[i].wordIndex];

                if (voices[i].active && word.start + word.length <= wordBank.getNumSamples())
                    sources[i] = { wordBank.getReadPointer (0) + word.start, word.length,
                                   timing.playbackStep, (float) timing.fadeSamples };
            }

            return sources;
        }

        // The next sample of every sounding voice, added up in slot order.
        static float renderVoices (Voices& slots, const VoiceSources& sources)
        {
            auto sum = 0.0f;

            for (size_t i = 0; i < slots.size(); ++i)
                if (slots[i].active)
                    sum += slots[i].nextSample (sources[i]);

            return sum;
        }

        //==============================================================================
        juce::AudioProcessorValueTreeState parameters { *this, nullptr, "Sayvel", createParameterLayout() };
        juce::AudioBuffer<float> wordBank;
        double bankSampleRate = 22050.0;  // until the recording is loaded
        std::array<std::atomic<float>*, Parameter::count> rawParams {};
        std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, Parameter::count> smoothers;
        Voices voices;
        std::array<int32_t, EngineConstants::numLengthClasses> lastPick = noPicks();
        juce::Random random;
        EngineStatus status;
        EngineTiming timing = EngineTiming::beforePrepare (bankSampleRate);
        NoteState note;
        size_t nextVoice = 0;
        DecibelGain inputDecibels, thresholdDecibels, speechDecibels;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sayvel)
    };
}

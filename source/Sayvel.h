#pragma once

#include "BinaryData.h"
#include "Parameters.h"
#include "SavedState.h"
#include "WordBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace
{
    // One of the four playback slots of the speech engine.
    struct SpeechVoice
    {
        int32_t wordIndex = 0;
        double position = 0.0;       // read position in bank samples from the clip's start
        int32_t fadeRemaining = -1;  // samples of fade-out left, -1 while not fading
        bool active = false;
    };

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
                rawParams[i] = parameters.getRawParameterValue (parameterIds[i]);

            loadWordBank (recording, recordingSize, wordBank, bankSampleRate);
            random.setSeedRandomly();
        }

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
        {
            constexpr float ranges[4][3] { { -12.0f, 30.0f, 0.0f },     // min, max, default
                                           { -72.0f, -12.0f, -42.0f },
                                           { -36.0f, 6.0f, -6.0f },
                                           { 0.0f, 100.0f, 0.0f } };
            juce::AudioProcessorValueTreeState::ParameterLayout layout;

            for (size_t i = 0; i < parameterIds.size(); ++i)
                layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds[i], 1 }, parameterNames[i],
                                                                         rangeOf (ranges[i][0], ranges[i][1], ranges[i][2]),
                                                                         ranges[i][2]));

            return layout;
        }

        // The framework's linear range with its 0.01 steps, except that NaN, which the
        // framework would pass on and which would silence the output for good, becomes
        // the default. Only a range built from functions can change the snapping.
        static juce::NormalisableRange<float> rangeOf (float minimum, float maximum, float defaultValue)
        {
            constexpr auto step = 0.01f;
            juce::NormalisableRange<float> range (minimum, maximum,
                [] (float start, float end, float proportion) { return start + (end - start) * proportion; },
                [] (float start, float end, float value) { return (value - start) / (end - start); },
                [defaultValue] (float start, float end, float value)
                {
                    if (std::isnan (value))
                        return defaultValue;

                    value = start + step * std::floor ((value - start) / step + 0.5f);
                    return (value <= start || end <= start) ? start : (value >= end ? end : value);
                });
            range.interval = step;
            return range;
        }

        //==============================================================================
        const juce::String getName() const override { return "Sayvel"; }

        void prepareToPlay (double sampleRate, int) override
        {
            playbackStep = bankSampleRate / sampleRate;
            hostSampleRate = sampleRate;
            attackCoeff = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.001)));
            releaseCoeff = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.008)));
            holdSamples = juce::jmax (1, juce::roundToInt (sampleRate * 0.04));
            fadeSamples = juce::jmax (1, juce::roundToInt (sampleRate * 0.006));

            for (size_t i = 0; i < smoothers.size(); ++i)
            {
                smoothers[i].reset (sampleRate, 0.02);
                smoothers[i].setCurrentAndTargetValue (rawParams[i]->load());
            }

            clearEngineState();
        }

        void releaseResources() override {}

        using AudioProcessor::processBlock;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;

            for (size_t i = 0; i < smoothers.size(); ++i)
                smoothers[i].setTargetValue (rawParams[i]->load());

            const auto numChannels = buffer.getNumChannels();

            if (numChannels == 0)
                return;

            auto* left = buffer.getWritePointer (0);
            auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
            const Channels io { left, right, getTotalNumInputChannels() > 1 && right != nullptr ? right : left };
            const auto numSamples = buffer.getNumSamples();
            auto s = 0;

            // A ramp can only begin at the top of a block, so once all four smoothers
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
                const auto n = juce::jmin (numSamples - s, maxStretch, samplesWithoutANewWord());

                if (n <= 0)
                    processSample (io, s++, gains);
                else
                    s = processStretch (io, s, n, gains);
            }
        }

        double getTailLengthSeconds() const override { return 3.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }

        void reset() override { clearEngineState(); }

        juce::AudioProcessorEditor* createEditor() override;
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
                    keepParametersTheStateDoesNotName (state);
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

    private:
        friend struct EngineProbe;  // lets the unit tests drive the engine's private steps

        // Decibels to gain, recomputed only when the smoothed value moves: the
        // smoothers hold still almost all the time, so this spares a powf per sample.
        struct DecibelGain
        {
            float operator() (float decibels)
            {
                if (! juce::exactlyEqual (decibels, lastDecibels))
                {
                    lastDecibels = decibels;
                    gain = juce::Decibels::decibelsToGain (decibels);
                }

                return gain;
            }

            float lastDecibels = std::numeric_limits<float>::quiet_NaN();
            float gain = 0.0f;
        };

        // replaceState would reset a parameter that the new tree does not mention to
        // its default; a state that names only some parameters leaves the others be.
        void keepParametersTheStateDoesNotName (juce::ValueTree& state) const
        {
            for (size_t i = 0; i < parameterIds.size(); ++i)
                if (! state.getChildWithProperty ("id", parameterIds[i]).isValid())
                    state.appendChild (juce::ValueTree ("PARAM", { { "id", parameterIds[i] },
                                                                   { "value", rawParams[i]->load() } }),
                                       nullptr);
        }

        static float finiteOrSilence (float sample) { return std::isfinite (sample) ? sample : 0.0f; }

        //==============================================================================
        struct Channels
        {
            float* left;
            float* right;         // nullptr for a mono output
            const float* second;  // the right input, or the left one again for a mono input
        };

        struct Gains
        {
            float input, threshold, speech, dry;
        };

        bool isRamping() const
        {
            return std::any_of (smoothers.begin(), smoothers.end(), [] (const auto& s) { return s.isSmoothing(); });
        }

        Gains nextGains()
        {
            return { inputDecibels (smoothers[0].getNextValue()),
                     thresholdDecibels (smoothers[1].getNextValue()),
                     speechDecibels (smoothers[2].getNextValue()),
                     smoothers[3].getNextValue() * 0.01f };
        }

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

        // How many samples from here on cannot end a note, and so cannot start a word:
        // a note ends only once its quiet run reaches holdSamples, the run grows by
        // one a sample at most, and a note that opens starts with no quiet run.
        int samplesWithoutANewWord() const
        {
            return noteActive ? juce::jmax (0, holdSamples - quietSamples - 1) : holdSamples;
        }

        static constexpr int maxStretch = 256;

        // n samples in which no word starts. The detector and the voices need nothing
        // from each other then, so each runs through the stretch on its own: the
        // detector with its state in registers, every voice in a loop of its own, and
        // the output in a loop that the compiler can vectorise. Returns the next sample.
        int processStretch (const Channels& io, int s, int n, const Gains& gains)
        {
            std::array<float, maxStretch> levels, speech;

            for (int k = 0; k < n; ++k)
                levels[(size_t) k] = detectorLevel (io, s + k, gains);

            auto note = noteState();

            for (int k = 0; k < n; ++k)
                followNote (note, levels[(size_t) k], gains.threshold);

            setNoteState (note);

            std::fill (speech.begin(), speech.begin() + n, 0.0f);
            renderVoices (speech.data(), n);
            writeOutput (io, s, n, speech.data(), gains);
            return s + n;
        }

        // The dry input plus the speech, clamped, over n samples from s on: channel 1
        // first, since with a mono input it reads channel 0.
        static void writeOutput (const Channels& io, int s, int n, const float* speech, const Gains& gains)
        {
            if (io.right != nullptr)
                mix (io.right + s, io.second + s, speech, n, gains);

            mix (io.left + s, io.left + s, speech, n, gains);
        }

        static void mix (float* out, const float* in, const float* speech, int n, const Gains& gains)
        {
            for (int k = 0; k < n; ++k)
                out[k] = juce::jlimit (-1.0f, 1.0f, finiteOrSilence (in[k]) * gains.dry + speech[k] * gains.speech);
        }

        // One step of the level follower: 1 ms up, 8 ms down. The coefficient is a
        // select rather than a branch, which the level's noise would mispredict.
        static float followLevel (float envelope, float level, float attack, float release)
        {
            return (level - envelope) * (level > envelope ? attack : release) + envelope;
        }

        void clearEngineState()
        {
            envelope = 0.0f;

            for (auto& voice : voices)
                voice = {};

            noteActive = false;
            noteSamples = 0;
            quietSamples = 0;
            lastPick.fill (-1);
            lastWordIndex.store (-1);
            lastNoteMs.store (0);
            measuring.store (false);
        }

        static int lengthClassFor (double seconds)
        {
            return seconds < 0.25 ? 0 : (seconds < 0.7 ? 1 : 2);
        }

        // The detector's running state, as a value that a loop can keep in registers.
        struct NoteState
        {
            float envelope;
            int64_t noteSamples;
            int32_t quietSamples;
            bool noteActive;
        };

        NoteState noteState() const { return { envelope, noteSamples, quietSamples, noteActive }; }

        void setNoteState (const NoteState& note)
        {
            envelope = note.envelope;
            noteSamples = note.noteSamples;
            quietSamples = note.quietSamples;
            noteActive = note.noteActive;
        }

        // One sample of the detector up to, not including, the end of a note.
        void followNote (NoteState& note, float level, float thresholdGain)
        {
            note.envelope = followLevel (note.envelope, level, attackCoeff, releaseCoeff);

            if (! note.noteActive && note.envelope >= thresholdGain)
            {
                note.noteActive = true;
                measuring.store (true, std::memory_order_relaxed);
                note.noteSamples = 0;
                note.quietSamples = 0;
            }

            if (! note.noteActive)
                return;

            note.noteSamples = juce::jmin (note.noteSamples + 1, (int64_t) (hostSampleRate * 60.0));
            note.quietSamples = note.envelope < 0.5f * thresholdGain ? note.quietSamples + 1 : 0;
        }

        void trackNote (float level, float thresholdGain)
        {
            auto note = noteState();
            followNote (note, level, thresholdGain);
            setNoteState (note);

            if (! noteActive || quietSamples < holdSamples)
                return;

            const auto seconds = (double) (noteSamples - quietSamples) / hostSampleRate;

            if (seconds >= 0.04)
            {
                const auto wordIndex = chooseWord (lengthClassFor (seconds));
                startVoice (wordIndex);
                lastWordIndex.store (wordIndex, std::memory_order_relaxed);
                lastNoteMs.store (juce::roundToInt (seconds * 1000.0), std::memory_order_relaxed);
            }

            noteActive = false;
            measuring.store (false, std::memory_order_relaxed);
            quietSamples = 0;
        }

        // Any word of the class but the one it chose last time, all others equally likely.
        int chooseWord (int lengthClass)
        {
            auto& last = lastPick[(size_t) lengthClass];
            const auto draw = random.nextInt (last < 0 ? wordsPerClass : wordsPerClass - 1);
            last = last >= 0 && draw >= last ? draw + 1 : draw;
            return lengthClass * wordsPerClass + last;
        }

        void startVoice (int wordIndex)
        {
            for (auto& voice : voices)
                if (voice.active)
                    voice.fadeRemaining = fadeSamples;

            voices[nextVoice] = { wordIndex, 0.0, -1, true };
            nextVoice = (nextVoice + 1) % voices.size();
        }

        float renderVoices()
        {
            auto sum = 0.0f;
            renderVoices (&sum, 1);
            return sum;
        }

        // Adds the next numSamples samples of every sounding voice to sum, one voice
        // after the other in slot order, so that each sum[k] is added up exactly as
        // sample by sample. No voice may start meanwhile.
        void renderVoices (float* sum, int numSamples)
        {
            for (auto& voice : voices)
            {
                if (! voice.active)
                    continue;

                const auto& word = wordTable[(size_t) voice.wordIndex];

                // A bank shorter than the table (or none at all) silences the voice.
                if (word.start + word.length > wordBank.getNumSamples())
                {
                    voice.active = false;
                    continue;
                }

                const auto* clip = wordBank.getReadPointer (0) + word.start;
                const auto fadeLength = (float) fadeSamples;
                auto position = voice.position;
                auto fade = voice.fadeRemaining;

                for (int k = 0; k < numSamples && voice.active; ++k)
                {
                    const auto i = (int) position;

                    if (i >= word.length)
                    {
                        voice.active = false;
                        break;
                    }

                    const auto s0 = clip[i];
                    const auto s1 = clip[juce::jmin (i + 1, word.length - 1)];
                    auto gain = 1.0f;

                    if (fade >= 0)
                    {
                        gain = (float) fade / fadeLength;

                        if (--fade <= 0)
                            voice.active = false;
                    }

                    const auto frac = (float) (position - i);
                    position += playbackStep;
                    sum[k] += (frac * (s1 - s0) + s0) * gain;
                }

                voice.position = position;
                voice.fadeRemaining = fade;
            }
        }

        //==============================================================================
        juce::AudioProcessorValueTreeState parameters { *this, nullptr, "Sayvel", createParameterLayout() };
        juce::AudioBuffer<float> wordBank;
        std::array<std::atomic<float>*, 4> rawParams {};
        std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 4> smoothers;
        std::array<SpeechVoice, 4> voices;
        std::array<int32_t, 3> lastPick { -1, -1, -1 };
        juce::Random random;
        std::atomic<int32_t> lastWordIndex { -1 };
        std::atomic<int32_t> lastNoteMs { 0 };
        std::atomic<bool> measuring { false };
        double hostSampleRate = 44100.0;
        double bankSampleRate = 22050.0;
        double playbackStep = 0.5;
        float attackCoeff = 0.0f;
        float releaseCoeff = 0.0f;
        float envelope = 0.0f;
        int32_t holdSamples = 1764;
        int32_t fadeSamples = 264;
        int32_t quietSamples = 0;
        int64_t noteSamples = 0;
        size_t nextVoice = 0;
        bool noteActive = false;
        DecibelGain inputDecibels, thresholdDecibels, speechDecibels;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sayvel)
    };
}

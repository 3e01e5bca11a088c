#pragma once

// EngineProbe: the one way into Sayvel's private engine, for the tests, the fuzzer,
// the benchmarks, sayvel-render, sayvel-live and the web page. It is Sayvel's only
// friend; nothing else outside the class reads its private state. A test or program
// that needs something new adds one named function here rather than reaching for a
// member.
//
// Every function is static and takes the instance first (lengthClassFor needs none).
// The status the engine publishes is public: read it with getStatus(). There are
// three kinds:
//
// Observations (read only)
//   envelope (s)                       the level follower's value
//   isMeasuring (s)                    a note has begun and not yet ended
//   measuredSamples (s)                the note's samples so far, its quiet run included (0 when none)
//   quietSamples (s)                   the note's current run of samples below the quiet level
//   isSpeaking (s)                     a word is sounding
//   soundingWords (s, samplesFed)      each sounding word, oldest first: its word index, voice slot,
//                                      the host sample on which it started (counted in samplesFed,
//                                      the host samples processed so far) and whether it is fading;
//                                      held in place, allocating nothing
//   clipEndSample (s, slot, samplesFed)
//                                      the host sample on which the word sounding in a voice slot ends
//                                      if it is not faded; it walks the rest of the clip, so ask once a word
//   WordReader                         the words begun since the caller last asked: each one's index,
//                                      slot, start sample and note length (below); every program and test
//                                      that follows the words reads them through it
//   timing (s)                         what prepareToPlay derived from the host's rate (EngineValues.h):
//                                      hostSampleRate, playbackStep, fadeSamples, and the detector's
//                                      holdSamples, longestNoteSamples, attackCoeff, releaseCoeff
//   lastPick (s, lengthClass)          the chooser's last pick within the class, -1 for none
//   chooserSeed (s)                    the chooser's generator's seed
//   parameterValue (s, index)          the value the engine reads for a parameter, in its own units
//   isRamping (s, index), rampTarget (s, index), rampValue (s, index)
//                                      a parameter's smoother: under way, where to, where now
//   bank (s), bankSampleRate (s)       the decoded word recording and its rate
//
// Steps (the engine's private operations, one call each)
//   trackNote (s, level, thresholdGain), chooseWord (s, lengthClass), startVoice (s, wordIndex),
//   renderVoices (s), lengthClassFor (seconds), clearEngineState (s),
//   takeParameterTargets (s)           what processBlock does first: the smoothers head for the
//                                      parameters' values
//   nextParameterValues (s)            one sample of every smoother, in parameter order
//   processInSlices (s, buffer, midi, afterSlice)
//                                      processBlock on a block cut into slices no longer than the hold,
//                                      so that a WordReader asked after each slice sees every word;
//                                      sayvel-render, sayvel-live and the web page play every block
//                                      through it
//
// Levers (set a state that would take long to reach from outside)
//   seedChooser (s, seed)              the same words on every run
//   makeEnvelopeInstant (s)            the envelope follows the level exactly, sample by sample
//   setEnvelope (s, value)
//   setFadeSamples (s, samples)
//   setRampSamples (s, samples)        how long the next parameter ramps take
//   storeParameterValue (s, index, v)  as the host's thread would store it, unchecked
//   publish (s, wordIndex, noteMs, measuring)
//                                      sets the status (getStatus()) that the editor shows
//   voices (s), restoreVoices (s, v)   a copy of every voice, and putting it back
#include "Sayvel.h"

#include <algorithm>
#include <array>
#include <optional>

namespace
{
    struct EngineProbe
    {
        //==============================================================================
        static float envelope (const Sayvel& s)         { return s.note.envelope; }
        static bool isMeasuring (const Sayvel& s)       { return s.note.noteActive; }
        static int64_t measuredSamples (const Sayvel& s) { return s.note.noteActive ? s.note.noteSamples : 0; }
        static int32_t quietSamples (const Sayvel& s)   { return s.note.quietSamples; }

        static bool isSpeaking (const Sayvel& s)
        {
            return std::any_of (s.voices.begin(), s.voices.end(), [] (const auto& voice) { return voice.active; });
        }

        struct SoundingWord
        {
            int wordIndex;
            size_t slot;
            int64_t startSample;  // the host sample on which it started
            bool fading;
        };

        // At most one word a voice, held in place: the web page asks for them on its
        // audio thread, which must not allocate.
        struct SoundingWords
        {
            std::array<SoundingWord, EngineConstants::numVoices> words;
            size_t count = 0;

            const SoundingWord* begin() const                 { return words.data(); }
            const SoundingWord* end() const                   { return words.data() + count; }
            size_t size() const                               { return count; }
            bool empty() const                                { return count == 0; }
            const SoundingWord& operator[] (size_t i) const   { return words[i]; }
            const SoundingWord& back() const                  { return words[count - 1]; }
        };

        // A voice has played one host sample per playbackStep of its position.
        static SoundingWords soundingWords (const Sayvel& s, int64_t samplesFed)
        {
            SoundingWords sounding;

            for (size_t k = 0; k < s.voices.size(); ++k)
            {
                const auto slot = (s.nextVoice + k) % s.voices.size();
                const auto& voice = s.voices[slot];

                if (voice.active)
                    sounding.words[sounding.count++] = { voice.wordIndex, slot,
                                                         samplesFed - (int64_t) std::llround (voice.position / s.timing.playbackStep),
                                                         voice.fadeRemaining >= 0 };
            }

            return sounding;
        }

        // The host sample on which the word sounding in a voice slot ends and its voice
        // stops, unless it is faded first. It is found by the engine's own step, run on a
        // copy of the voice without its fade, so that it holds to the last rounding of the
        // position; that walks the rest of the clip, so ask once a word.
        static int64_t clipEndSample (const Sayvel& s, size_t slot, int64_t samplesFed)
        {
            auto unfaded = s.voices[slot];
            unfaded.fadeRemaining = -1;
            const auto source = s.voiceSources()[slot];
            auto clipEnd = samplesFed;

            for (; unfaded.nextSample (source), unfaded.active; ++clipEnd) {}

            return clipEnd;
        }

        struct BegunWord
        {
            int wordIndex;
            size_t slot;
            int64_t startSample;  // the host sample on which it started
            int32_t noteMs;       // the length of the note it answers
        };

        // Follows the words the engine begins, by the start of the newest one returned.
        // A word starts on the last sample of the quiet run of the hold that ends its note,
        // and that run follows the note's onset, which comes after the word before: so
        // two words begin more than a hold apart. Asked after every block of up to the
        // hold (processInSlices cuts longer ones), next() returns each word once, with the
        // note length the status holds for it, as every clip outlasts the hold and still
        // sounds at the block's end (cmake/WordTable.cmake refuses a table where one does
        // not). After a longer block it returns only the newest word begun in it, and the
        // others are lost. A word whose voice is not sounding (a word bank that did not
        // load) is never seen. It allocates nothing.
        class WordReader
        {
        public:
            // samplesFed: the host samples processed so far, counted on across prepares and
            // resets (a caller that counts again from 0 needs a new reader).
            std::optional<BegunWord> next (const Sayvel& s, int64_t samplesFed)
            {
                const auto sounding = soundingWords (s, samplesFed);

                if (sounding.empty() || sounding.back().startSample <= newestStart)
                    return std::nullopt;

                const auto& word = sounding.back();
                newestStart = word.startSample;
                return BegunWord { word.wordIndex, word.slot, word.startSample, s.getStatus().lastNoteMs.load (std::memory_order_relaxed) };
            }

        private:
            int64_t newestStart = -1;
        };

        static const EngineTiming& timing (const Sayvel& s) { return s.timing; }

        static int32_t lastPick (const Sayvel& s, int lengthClass) { return s.lastPick[(size_t) lengthClass]; }
        static juce::int64 chooserSeed (const Sayvel& s)         { return s.random.getSeed(); }

        static float parameterValue (const Sayvel& s, size_t index) { return s.rawParams[index]->load(); }
        static bool isRamping (const Sayvel& s, size_t index)       { return s.smoothers[index].isSmoothing(); }
        static float rampTarget (const Sayvel& s, size_t index)     { return s.smoothers[index].getTargetValue(); }
        static float rampValue (const Sayvel& s, size_t index)      { return s.smoothers[index].getCurrentValue(); }

        static const juce::AudioBuffer<float>& bank (const Sayvel& s) { return s.wordBank; }
        static double bankSampleRate (const Sayvel& s)                { return s.bankSampleRate; }

        //==============================================================================
        static void trackNote (Sayvel& s, float level, float thresholdGain) { s.trackNote (level, thresholdGain); }
        static int chooseWord (Sayvel& s, int lengthClass)                   { return s.chooseWord (lengthClass); }
        static void startVoice (Sayvel& s, int wordIndex)                    { s.startVoice (wordIndex); }
        static float renderVoices (Sayvel& s)                                { return s.renderVoices(); }
        static int lengthClassFor (double seconds)                           { return Sayvel::lengthClassFor (seconds); }
        static void clearEngineState (Sayvel& s)                             { s.clearEngineState(); }
        static void takeParameterTargets (Sayvel& s)                         { s.takeParameterTargets(); }

        static std::array<float, Parameter::count> nextParameterValues (Sayvel& s)
        {
            std::array<float, Parameter::count> values;

            for (size_t i = 0; i < values.size(); ++i)
                values[i] = s.smoothers[i].getNextValue();

            return values;
        }

        // processBlock over a block in slices no longer than the hold, calling afterSlice
        // (numSamples) after each, where a WordReader sees every word. Slices refer to the
        // block's own channels; nothing is allocated or copied.
        template <typename AfterSlice>
        static void processInSlices (Sayvel& s, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, AfterSlice&& afterSlice)
        {
            const auto hold = s.timing.detector.holdSamples;

            for (int start = 0; start < buffer.getNumSamples(); start += hold)
            {
                const auto numSamples = std::min (hold, buffer.getNumSamples() - start);
                juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, numSamples);
                s.processBlock (slice, midi);
                afterSlice (numSamples);
            }
        }

        //==============================================================================
        static void seedChooser (Sayvel& s, juce::int64 seed) { s.random.setSeed (seed); }
        static void makeEnvelopeInstant (Sayvel& s)           { s.timing.detector.attackCoeff = s.timing.detector.releaseCoeff = 1.0f; }
        static void setEnvelope (Sayvel& s, float value)      { s.note.envelope = value; }
        static void setFadeSamples (Sayvel& s, int32_t samples) { s.timing.fadeSamples = samples; }

        static void setRampSamples (Sayvel& s, int samples)
        {
            for (auto& smoother : s.smoothers)
                smoother.reset (samples);
        }

        static void storeParameterValue (Sayvel& s, size_t index, float value) { s.rawParams[index]->store (value); }

        static void publish (Sayvel& s, int32_t wordIndex, int32_t noteMs, bool measuring)
        {
            s.status.lastWordIndex = wordIndex;
            s.status.lastNoteMs = noteMs;
            s.status.measuring = measuring;
        }

        using Voices = decltype (Sayvel::voices);
        static Voices voices (const Sayvel& s)                 { return s.voices; }
        static void restoreVoices (Sayvel& s, const Voices& v) { s.voices = v; }
    };
}

#pragma once

// sayvel-live's audio callback: the device's period goes straight into the processor,
// cut into slices no longer than the hold, and every word begun in a slice is queued
// for the message thread. The processor has fixed buses and no MIDI, so nothing of a
// general player is needed; the audio thread takes no lock, allocates nothing and
// makes no system call. Preparing happens only while the device is stopped, on the
// thread that starts it.
#include "EngineProbe.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
    class LiveCallback final : public juce::AudioIODeviceCallback
    {
    public:
        struct Word
        {
            juce::int64 seenSample;  // the end of the slice in which it began, counted from the first period
            juce::int64 startSample;
            int noteMs, wordIndex;
        };

        // guitarChannel: the device's input channel that carries the guitar.
        LiveCallback (Sayvel& processor, int guitarChannel) : sayvel (processor), guitar (guitarChannel)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            sayvel.setBusesLayout (layout);
        }

        // The device hands over only its active inputs, in channel order. A JACK device's
        // active inputs are its connected ports, whatever was asked for, so the guitar stays
        // on the port chosen at the start, and its place among them moves as the wiring
        // changes (it may have none). Elsewhere the active input is the one chosen, also
        // in the audio settings.
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override
        {
            const auto active = device->getActiveInputChannels();

            if (device->getTypeName() != "JACK")
                guitar = juce::jmax (0, active.findNextSetBit (0));

            prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                     active[guitar] ? active.getBitRange (0, guitar).countNumberOfSetBits() : -1);
        }

        // A restart at the same rate and period (a JACK port connected or disconnected)
        // keeps the engine as it is: the note being measured, the word being spoken, the
        // status. Only a new rate or period prepares the processor again.
        void prepare (double sampleRate, int periodSamples, int guitarInputIndex)
        {
            guitarInput = guitarInputIndex;

            if (juce::exactlyEqual (sampleRate, preparedRate) && periodSamples == preparedPeriod)
                return;

            buffer.setSize (2, periodSamples);
            sayvel.setRateAndBufferSizeDetails (sampleRate, periodSamples);
            sayvel.prepareToPlay (sampleRate, periodSamples);
            preparedRate = sampleRate;
            preparedPeriod = periodSamples;
        }

        void audioDeviceStopped() override {}

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            // A device may hand over more than the period it announced: in pieces, then.
            for (int offset = 0; offset < numSamples;)
            {
                const auto n = juce::jmin (numSamples - offset, preparedPeriod);
                buffer.setSize (2, n, false, false, true);

                if (juce::isPositiveAndBelow (guitarInput, numInputs) && inputs[guitarInput] != nullptr)
                    buffer.copyFrom (0, 0, inputs[guitarInput] + offset, n);
                else
                    buffer.clear (0, 0, n);

                EngineProbe::processInSlices (sayvel, buffer, midi, [this] (int sliceLength)
                {
                    samplesPlayed += sliceLength;

                    if (const auto word = words.next (sayvel, samplesPlayed))
                        fifo.write (1).forEach ([&] (int slot) { queued[(size_t) slot] = { samplesPlayed, word->startSample, word->noteMs, word->wordIndex }; });
                });

                // Mono in, stereo out: both channels carry the same mix, so any one output
                // connected alone plays it whole.
                for (int k = 0; k < numOutputs; ++k)
                    if (outputs[k] != nullptr)
                        juce::FloatVectorOperations::copy (outputs[k] + offset, buffer.getReadPointer (juce::jmin (k, 1)), n);

                offset += n;
            }
        }

        int guitarChannel() const { return guitar; }

        // On the message thread: each word queued since the last call, oldest first.
        template <typename Fn>
        void forEachNewWord (Fn&& fn)
        {
            fifo.read (fifo.getNumReady()).forEach ([&] (int slot) { fn (queued[(size_t) slot]); });
        }

    private:
        Sayvel& sayvel;
        int guitar;            // the input channel that carries the guitar
        int guitarInput = -1;  // the guitar's place among the inputs the device hands over, -1 for none
        double preparedRate = 0.0;
        int preparedPeriod = 0;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        juce::int64 samplesPlayed = 0;
        EngineProbe::WordReader words;
        juce::AbstractFifo fifo { 64 };
        std::array<Word, 64> queued {};
    };
}

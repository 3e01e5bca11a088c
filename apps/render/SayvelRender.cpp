// sayvel-render: plays a WAV file, or a plucked guitar phrase of its own, through the
// Sayvel processor, writes what comes out and prints every word as the plug-in
// publishes it. It builds the plug-in's own classes, so it hears what a host would.
#include "DemoPhrase.h"
#include "RenderLoop.h"
#include "RenderOutputs.h"
#include "WavInput.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
    // Ctrl-C ends the render through the same path as an error, so no file is left.
    volatile std::sig_atomic_t interrupted = 0;

    // A bar on stderr while long files render, only when a person is watching.
    class ProgressBar
    {
    public:
        explicit ProgressBar (bool wanted) : shown (wanted && isatty (STDERR_FILENO)) {}

        void update (double fraction)
        {
            const auto percent = juce::roundToInt (fraction * 100.0);

            if (! shown || percent == lastPercent)
                return;

            lastPercent = percent;
            const auto filled = percent * 40 / 100;
            std::fprintf (stderr, "\rrendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString ("-", 40 - filled).toRawUTF8(), percent);
            std::fflush (stderr);
        }

        // Clears the bar so that a word can take its line; the next update redraws it.
        void clear()
        {
            if (shown && lastPercent >= 0)
                std::fputs ("\r\033[K", stderr);

            lastPercent = -1;
        }

    private:
        const bool shown;
        int lastPercent = -1;
    };

    juce::String describeOutput (double seconds, double rate, int channels, int bitsPerSample, bool floatingPoint)
    {
        return juce::String (seconds, 2) + " s, " + juce::String (juce::roundToInt (rate)) + " Hz, "
               + (channels == 1 ? "mono" : "stereo") + ", " + juce::String (bitsPerSample) + "-bit"
               + (floatingPoint ? " float" : "");
    }

    // "a", "a and b", "a, b and c"
    juce::String listInWords (const juce::StringArray& items)
    {
        const auto last = items.size() - 1;
        return last < 1 ? items.joinIntoString ({}) : items.joinIntoString (", ", 0, last) + " and " + items[last];
    }

    // Sets the processor up as a host would for the input: the seed, the buses, the
    // rate and the block size.
    void prepareProcessor (Sayvel& sayvel, const Options& options, int inputChannels, int outputChannels, double rate)
    {
        if (options.seed.has_value())
            EngineProbe::seedChooser (sayvel, *options.seed);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (outputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

        if (! sayvel.setBusesLayout (layout))
            fail ("the processor refused " + layout.getMainInputChannelSet().getDescription() + " in, "
                  + layout.getMainOutputChannelSet().getDescription() + " out");

        sayvel.setRateAndBufferSizeDetails (rate, options.blockSize);
        sayvel.prepareToPlay (rate, options.blockSize);
    }

    int run (Sayvel& sayvel, const Options& options)
    {
        const auto reader = options.demo ? openDemoPhrase() : openInput (options.input);
        const auto inputName = options.demo ? juce::String ("demo phrase") : options.input.getFileName();
        const auto inputChannels = (int) reader->numChannels;
        const auto rate = reader->sampleRate;

        if (options.monoOutput && inputChannels != 1)
            fail ("--mono needs a mono input; " + options.input.getFullPathName() + " is stereo");

        const auto outputChannels = options.monoOutput ? 1 : 2;
        setKnobs (sayvel, options.parameterValues);

        RenderedInput input { options.demo ? juce::String() : options.input.getFullPathName(), rate, inputChannels, reader->lengthInSamples, {} };

        for (size_t i = 0; i < input.knobs.size(); ++i)
            input.knobs[i] = parameter (sayvel, i).getCurrentValueAsText().getDoubleValue();

        RenderOutputs outputs (options, *reader, outputChannels, input);
        prepareProcessor (sayvel, options, inputChannels, outputChannels, rate);

        const auto inputLength = reader->lengthInSamples;
        const auto totalLength = inputLength + juce::roundToInt (sayvel.getTailLengthSeconds() * rate);
        Timeline timeline (totalLength, rate);
        ProgressBar progress (inputLength > (juce::int64) (5.0 * rate));
        auto* const wordLines = options.jsonToStandardOutput ? stderr : stdout;  // standard output holds the JSON

        const auto transcript = renderBlocks (sayvel, *reader, juce::jmax (inputChannels, outputChannels), options.blockSize, totalLength, timeline,
                                              [&] (const juce::AudioBuffer<float>& output, juce::int64 position, const Transcript& soFar, const SpokenWord* word)
        {
            if (interrupted != 0)
                fail ("interrupted");

            outputs.writeBlock (output);

            if (word != nullptr)
            {
                progress.clear();
                std::fputs (wordLine (soFar.secondsAt (word->seenSample), soFar.noteOf (*word).lengthMs, word->wordIndex).toRawUTF8(), wordLines);
                std::fflush (wordLines);
            }

            progress.update ((double) position / (double) totalLength);
        });

        progress.clear();
        const auto numWords = (int) transcript.words.size();
        const auto threshold = (float) input.knobs[Parameter::threshold];
        const auto title = "Sayvel: " + inputName + ", " + juce::String (juce::roundToInt (rate)) + " Hz, input "
                           + juce::String (input.knobs[Parameter::input], 1) + " dB, threshold " + juce::String (threshold, 1) + " dB, "
                           + juce::String (numWords) + " words";

        auto written = outputs.commit (transcript, outputs.wantsPlot() ? timeline.draw (title, threshold, transcript) : juce::Image());

        if (options.output != juce::File())
            written.set (0, written[0] + " (" + describeOutput ((double) totalLength / rate, rate, outputChannels, (int) reader->bitsPerSample,
                                                                reader->usesFloatingPointData) + ")");

        if (options.jsonToStandardOutput && (std::fputs (transcriptAsJson (transcript, input).toRawUTF8(), stdout) < 0 || std::fflush (stdout) != 0))
            fail ("cannot write the JSON to standard output");

        if (options.jsonToStandardOutput)
            written.add ("the JSON to standard output");

        std::fprintf (stderr, "sayvel-render: %s: %d words; %s\n", inputName.toRawUTF8(), numWords,
                      written.isEmpty() ? "nothing written (no OUT.wav given)" : ("wrote " + listInWords (written)).toRawUTF8());
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;  // fonts and images for the plot

    for (auto signal : { SIGINT, SIGTERM })
        std::signal (signal, [] (int) { interrupted = 1; });

    return runTool ("sayvel-render", argc, argv, 1, parseOptions, run);
}

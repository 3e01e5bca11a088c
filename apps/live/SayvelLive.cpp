// sayvel-live: plays the guitar on an audio interface through the Sayvel processor, in
// the plug-in's own window or, with --headless, printing every word as it is spoken.
// It builds the plug-in's own classes, as sayvel-render does; JUCE's device manager
// opens the device, and LiveCallback plays the processor on it.
#include "EngineProbe.h"
#include "JackWiring.h"
#include "LiveCallback.h"
#include "LiveDevices.h"
#include "LiveSettings.h"
#include "LiveWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace
{
    // Set by the signal handlers, read on the message thread.
    volatile std::sig_atomic_t stopRequested = 0, statusRequested = 0;

    void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

    enum ExitCode { stopped = 0, failedToStart = 1, deviceLost = 2 };

    //==============================================================================
    // Polls, on the message thread, for what the signal handlers, the audio thread and
    // the device have to say.
    class Session final : private juce::Timer
    {
    public:
        Session (Sayvel& s, juce::AudioDeviceManager& d, LiveCallback& c, bool printWords)
            : sayvel (s), devices (d), callback (c), printsWords (printWords)
        {
            startTimer (10);
        }

        ExitCode run()
        {
            juce::MessageManager::getInstance()->runDispatchLoop();
            return exitCode;
        }

    private:
        void timerCallback() override
        {
            callback.forEachNewWord ([this] (const LiveCallback::Word& word)
            {
                if (printsWords)
                {
                    std::fputs (wordLine ((double) word.seenSample / currentRate(), word.noteMs, word.wordIndex).toRawUTF8(), stdout);
                    std::fflush (stdout);
                }
            });

            if (std::exchange (statusRequested, 0) != 0)
                printStatus();

            // JUCE's devices close themselves when their server or card goes away.
            if (auto* device = devices.getCurrentAudioDevice(); device != nullptr && ! device->isOpen())
            {
                std::fprintf (stderr, "sayvel-live: %s stopped: %s\n", device->getTypeName().toRawUTF8(),
                              device->getTypeName() == "JACK" ? "the JACK server went away" : "the device went away");
                stop (deviceLost);
            }
            else if (stopRequested != 0)
            {
                stop (stopped);
            }
        }

        void stop (ExitCode code)
        {
            stopTimer();
            exitCode = code;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        double currentRate() const
        {
            auto* device = devices.getCurrentAudioDevice();
            return device != nullptr && device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
        }

        void printStatus()
        {
            const auto& status = sayvel.getStatus();
            auto* device = devices.getCurrentAudioDevice();
            const auto lastWord = status.lastWordIndex.load();
            std::fprintf (stderr, "sayvel-live: %s \"%s\", %d Hz, %d samples, %d xruns, CPU %.1f %%; %s; last word %s (%d ms)\n",
                          device != nullptr ? device->getTypeName().toRawUTF8() : "no device",
                          device != nullptr ? device->getName().toRawUTF8() : "",
                          device != nullptr ? (int) device->getCurrentSampleRate() : 0,
                          device != nullptr ? device->getCurrentBufferSizeSamples() : 0,
                          device != nullptr ? device->getXRunCount() : 0,
                          devices.getCpuUsage() * 100.0,
                          status.measuring.load() ? "measuring a note" : "waiting for a note",
                          lastWord >= 0 ? wordTable[(size_t) lastWord].text : "none", (int) status.lastNoteMs.load());
        }

        Sayvel& sayvel;
        juce::AudioDeviceManager& devices;
        LiveCallback& callback;
        const bool printsWords;
        ExitCode exitCode = stopped;
    };

    int run (Sayvel& sayvel, const Options& options)
    {
        // The device manager is declared last and so goes first, so that no callback
        // outlives the processor's.
        std::optional<LiveCallback> callback;
        juce::AudioDeviceManager devices;

        if (options.listDevices)
        {
            listDevices (devices);
            return 0;
        }

        const auto file = settingsFile();
        auto settings = LiveSettings::load (file);

        if (settings.processorState.getSize() > 0)
            sayvel.setStateInformation (settings.processorState.getData(), (int) settings.processorState.getSize());

        setKnobs (sayvel, options.parameterValues);

        if (options.seed.has_value())
            EngineProbe::seedChooser (sayvel, *options.seed);  // runs that must say the same words

        const auto sayvelClientsBefore = options.noConnect ? jackClientsNamedSayvel() : juce::StringArray();
        callback.emplace (sayvel, openDevice (devices, settings.deviceSetup.get(), options));
        auto* device = devices.getCurrentAudioDevice();

        if (options.noConnect && device->getTypeName() == "JACK")
            disconnectJackPorts (sayvelClientsBefore);

        // A JACK server keeps its own rate and period.
        if (options.sampleRate.has_value() && (int) device->getCurrentSampleRate() != (int) *options.sampleRate)
            std::fprintf (stderr, "sayvel-live: --rate %d is not used: the device runs at %d Hz\n", (int) *options.sampleRate, (int) device->getCurrentSampleRate());

        if (options.bufferSize.has_value() && device->getCurrentBufferSizeSamples() != *options.bufferSize)
            std::fprintf (stderr, "sayvel-live: --buffer %d is not used: the device runs %d samples per period\n", *options.bufferSize, device->getCurrentBufferSizeSamples());

        // Added once the device runs: the callback prepares the processor as it starts.
        devices.addAudioCallback (&*callback);
        const auto guitar = callback->guitarChannel();

        std::fprintf (stderr, "sayvel-live: playing through %s \"%s\" at %d Hz, %d samples per period, guitar on input %d (%s); %s\n",
                      device->getTypeName().toRawUTF8(), device->getName().toRawUTF8(), (int) device->getCurrentSampleRate(),
                      device->getCurrentBufferSizeSamples(), guitar, device->getInputChannelNames()[guitar].toRawUTF8(),
                      options.headless ? "Ctrl-C stops" : "close the window to stop");

        std::unique_ptr<LiveWindow> window;

        if (! options.headless)
        {
            window = std::make_unique<LiveWindow> (sayvel, devices);
            window->onClose = [] { stopRequested = 1; };

            if (options.openSettings)
                window->openSettings();
        }

        const auto exitCode = Session (sayvel, devices, *callback, options.headless).run();

        window.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        devices.removeAudioCallback (&*callback);

        settings.deviceSetup = devices.createStateXml();
        sayvel.getStateInformation (settings.processorState);
        devices.closeAudioDevice();
        settings.save (file);
        std::fprintf (stderr, "sayvel-live: settings saved in %s\n", file.getFullPathName().toRawUTF8());
        return exitCode;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;

    // The libraries' own complaints (no server, no sequencer) say less than ours do.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    snd_lib_error_set_handler (ignoreAlsaError);

    for (auto signal : { SIGINT, SIGTERM })
        std::signal (signal, [] (int) { stopRequested = 1; });

    std::signal (SIGUSR1, [] (int) { statusRequested = 1; });
    std::signal (SIGPIPE, SIG_IGN);  // a closed pipe on stdout must not cost the settings

    return runTool ("sayvel-live", argc, argv, failedToStart, parseOptions, run);
}

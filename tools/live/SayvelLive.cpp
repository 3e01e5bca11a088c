// sayvel-live: plays the guitar on an audio interface through the Sayvel processor, in
// the plug-in's own window or, with --headless, printing every word as it is spoken.
// It builds the plug-in's own classes, as sayvel-render does; JUCE's device manager
// opens the device, and LiveCallback plays the processor on it.
#include "EngineProbe.h"
#include "LiveCallback.h"
#include "LiveIcon.h"
#include "LiveSettings.h"
#include "ToolOptions.h"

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

    // Installed by main() with snd_lib_error_set_handler, so the parameter list has to match
    // ALSA's variadic handler type; the empty body drops the message.
    void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

    // run() returns stopped or deviceLost from Session, and main() hands failedToStart to runTool,
    // so a script can tell a device lost while playing (2) from a start that failed (1).
    enum ExitCode { stopped = 0, failedToStart = 1, deviceLost = 2 };

    // An unset optional means the command line did not mention the setting, so openDevice() keeps
    // the saved value; "--input-channel 0" thus differs from no option at all.
    struct Options
    {
        bool headless = false, listDevices = false, noConnect = false, openSettings = false;
        juce::String deviceType, deviceName;  // empty: the saved device, else JACK, else ALSA
        std::optional<int> inputChannel, bufferSize;
        std::optional<double> sampleRate;
        KnobValues parameterValues;
        std::optional<juce::int64> seed;
    };

    // Takes the processor because knobUsage() reads each knob's range and default from its
    // parameters, which keeps the text in step with them.
    void printUsage (Sayvel& sayvel)
    {
        juce::String text;
        text << "usage: sayvel-live [options]\n\n"
                "Plays the guitar from an audio interface through Sayvel: JACK (connected to the\n"
                "system's capture and playback ports) or ALSA. Shows the plug-in's window, with\n"
                "the audio settings a click away; --headless prints each word instead, as\n"
                "sayvel-render does. Knob values and audio settings are kept in\n"
                << settingsFile().getFullPathName() << ".\n\noptions:\n"
             << knobUsage (sayvel)
             << "  --device TYPE[:NAME] JACK or ALSA, and the device (for JACK, the client to connect to)\n"
                "  --input-channel N   the input channel that carries the guitar, from 0\n"
                "  --rate HZ           sample rate (JACK: the server's)\n"
                "  --buffer N          samples per period (JACK: the server's)\n"
                "  --no-connect        JACK: leave the wiring of sayvel-live's ports to you\n"
                "  --list-devices      lists the device types and their devices\n"
                "  --headless          no window: prints each word, and a status line on SIGUSR1\n"
                "  --settings          opens the audio settings with the window\n"
                "  --seed N            seeds the word choice: the same words on every run\n"
                "  -h, --help          shows this text\n";
        std::fputs (text.toRawUTF8(), stdout);
    }

    // Returns nothing when the usage text was asked for, after printing it.
    std::optional<Options> parseOptions (Sayvel& sayvel, const juce::StringArray& args)
    {
        // value() is called only in the branches whose option takes an argument; the plain
        // switches never ask for one.
        return readOptions<Options> (sayvel, args, printUsage, [] (Options& options, const juce::String& arg, const auto& value)
        {
            // Reads the option's argument as a whole number and accepts both limits themselves:
            // "--buffer 16" passes, "--buffer 8" fails with "--buffer 8 is out of range: 16 to
            // 8192".
            const auto count = [&] (juce::int64 lowest, juce::int64 highest)
            {
                const auto number = parseInteger (arg, value());

                if (number < lowest || number > highest)
                    fail (arg + " " + juce::String (number) + " is out of range: " + juce::String (lowest) + " to " + juce::String (highest));

                // The check above is done on 64 bits before this cast, so "--input-channel
                // 4294967296" is refused instead of being cut down to channel 0.
                return (int) number;
            };

            if (arg == "--device")
            {
                const auto device = value();
                // Only the first colon separates type from name, so names may contain colons:
                // "ALSA:hw:0" gives "ALSA" and "hw:0". Without a colon the whole text is the type
                // and the name stays empty.
                options.deviceType = device.upToFirstOccurrenceOf (":", false, false);
                options.deviceName = device.fromFirstOccurrenceOf (":", false, false);
            }
            else if (arg == "--input-channel")  options.inputChannel = count (0, 255);
            else if (arg == "--buffer")         options.bufferSize = count (16, 8192);
            else if (arg == "--rate")           options.sampleRate = count (lowestSampleRate, highestSampleRate);
            else if (arg == "--seed")           options.seed = parseInteger (arg, value());
            else if (arg == "--headless")       options.headless = true;
            else if (arg == "--no-connect")     options.noConnect = true;
            else if (arg == "--list-devices")   options.listDevices = true;
            else if (arg == "--settings")       options.openSettings = true;
            else
                fail ("unknown option " + arg + " (--help lists them)");
        });
    }

    //==============================================================================
    juce::String jackServerName()
    {
        // JACK clients choose their server by this environment variable. Unset and empty both
        // count as "default" here; the result only goes into messages.
        const auto name = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
        return name.isNotEmpty() ? name : "default";
    }

    // Names a setup for the messages of openDevice(): an ALSA output "Box" becomes ALSA "Box", and
    // JACK also gets its server's name, since a wrong server is a likely reason for finding none.
    juce::String describe (const juce::XmlElement& setup)
    {
        const auto type = setup.getStringAttribute ("deviceType");
        // The input name stands in only when the output attribute is absent; one that is present
        // but empty leaves the name out.
        const auto name = setup.getStringAttribute ("audioOutputDeviceName", setup.getStringAttribute ("audioInputDeviceName"));
        return type + (name.isNotEmpty() ? " \"" + name + "\"" : juce::String())
             + (type == "JACK" ? " (server \"" + jackServerName() + "\")" : juce::String());
    }

    // Opens the device the saved settings and the options name, or else the first of
    // JACK and ALSA that opens; fails naming all it tried and what to do. Returns the
    // input channel chosen for the guitar.
    int openDevice (juce::AudioDeviceManager& devices, const juce::XmlElement* saved, const Options& options)
    {
        // Works on a copy, so the saved setup stays as loaded. Options overwrite its attributes
        // below, and what they leave alone keeps its saved value. DEVICESETUP is the tag JUCE's
        // device manager expects.
        juce::XmlElement wanted (saved != nullptr ? *saved : juce::XmlElement ("DEVICESETUP"));

        if (options.deviceType.isNotEmpty())
        {
            wanted.setAttribute ("deviceType", options.deviceType);
            // When this attribute is present, JUCE uses it for both input and output in place of
            // the two separate names, so a saved one would override the device chosen here.
            wanted.removeAttribute ("audioDeviceName");

            // A type given without a name also drops the saved names, as they may belong to
            // another type; the loop over the attempts then fills in the type's default device.
            for (const auto* attribute : { "audioInputDeviceName", "audioOutputDeviceName" })
                if (options.deviceName.isNotEmpty())
                    wanted.setAttribute (attribute, options.deviceName);
                else
                    wanted.removeAttribute (attribute);
        }

        // Sayvel hears one channel, the guitar, and plays stereo.
        if (options.inputChannel.has_value() || ! wanted.hasAttribute ("audioDeviceInChans"))
        {
            // JUCE stores active channels as a bit mask written in base 2, lowest channel
            // rightmost: channel 0 becomes "1" and channel 2 becomes "100".
            juce::BigInteger channels;
            channels.setBit (options.inputChannel.value_or (0));
            wanted.setAttribute ("audioDeviceInChans", channels.toString (2));
        }

        // Bits 0 and 1: the first two outputs. A saved choice of outputs is kept.
        if (! wanted.hasAttribute ("audioDeviceOutChans"))
            wanted.setAttribute ("audioDeviceOutChans", "11");

        // Rate and buffer size are only requests at this point; run() compares them with what the
        // device really uses and reports a difference.
        if (options.sampleRate.has_value())  wanted.setAttribute ("audioDeviceRate", *options.sampleRate);
        if (options.bufferSize.has_value())  wanted.setAttribute ("audioDeviceBufferSize", *options.bufferSize);

        juce::StringArray typeNames;

        for (auto* type : devices.getAvailableDeviceTypes())
            typeNames.add (type->getTypeName());

        const auto chosenType = wanted.getStringAttribute ("deviceType");

        // Checked before the attempts, because the loop skips a type it cannot find without noting
        // it, and the final message would then have nothing to say about it.
        if (chosenType.isNotEmpty() && ! typeNames.contains (chosenType))
            fail ("unknown device type \"" + chosenType + "\": the types are " + typeNames.joinIntoString (" and "));

        // A type from the options or the saved settings is the only one tried; the JACK, then ALSA
        // order applies only when neither names one.
        const auto attempts = chosenType.isNotEmpty() ? juce::StringArray (chosenType) : juce::StringArray ("JACK", "ALSA");
        juce::StringArray tried;

        for (const auto& typeName : attempts)
        {
            auto* type = [&]
            {
                for (auto* t : devices.getAvailableDeviceTypes())
                    if (t->getTypeName() == typeName)
                        return t;

                // The cast gives both returns of the lambda the same type, which its deduced
                // return type requires.
                return (juce::AudioIODeviceType*) nullptr;
            }();

            // Reached only in the default order, when JUCE offers no such type; a chosen type was
            // checked above.
            if (type == nullptr)
                continue;

            // A fresh copy for each attempt: default names filled in for JACK must not be carried
            // over to ALSA.
            auto setup = wanted;
            setup.setAttribute ("deviceType", typeName);
            // JUCE requires a scan before the device names of a type may be asked for.
            type->scanForDevices();

            // Without a name, the type's default device.
            for (const auto isInput : { true, false })
            {
                const auto attribute = isInput ? "audioInputDeviceName" : "audioOutputDeviceName";
                const auto names = type->getDeviceNames (isInput);

                // Only a missing or empty name is filled in, so a named device is never replaced.
                // jmax keeps a negative default index from being used to look up the name.
                if (setup.getStringAttribute (attribute).isEmpty() && ! names.isEmpty())
                    setup.setAttribute (attribute, names[juce::jmax (0, type->getDefaultDeviceIndex (isInput))]);
            }

            // A device with only inputs or only outputs still gets its attempt; the type is passed
            // over when both lists are empty.
            if (type->getDeviceNames (false).isEmpty() && type->getDeviceNames (true).isEmpty())
            {
                tried.add (describe (setup) + ": " + (typeName == "JACK" ? "no server is running" : "no devices"));
                continue;
            }

            // Asks for one input and two outputs. The last argument stops JUCE from falling back
            // to a default device by itself, so a failure is recorded under the setup that was
            // really tried.
            const auto error = devices.initialise (1, 2, &setup, false);
            auto* device = devices.getCurrentAudioDevice();

            // An empty error text is not enough to count as success: the manager must also hold a
            // device, and it must be open.
            if (error.isEmpty() && device != nullptr && device->isOpen())
            {
                // JUCE leaves out a channel the device does not have.
                juce::BigInteger wantedChannels;
                wantedChannels.parseString (setup.getStringAttribute ("audioDeviceInChans"), 2);
                // The lowest set bit is the guitar's channel: "100" gives 2. It may come from the
                // saved mask as well as from --input-channel.
                const auto channel = wantedChannels.findNextSetBit (0);
                const auto numInputs = device->getInputChannelNames().size();

                // Channels count from 0, so on a device with 2 inputs channel 2 is already too
                // high and the message offers 0 to 1. This ends the search: fail() throws, and the
                // next type is not tried.
                if (channel >= numInputs)
                {
                    devices.closeAudioDevice();
                    fail ("input channel " + juce::String (channel) + " does not exist: " + describe (setup) + " has "
                          + juce::String (numInputs) + " input channels (--input-channel 0 to " + juce::String (numInputs - 1) + ")");
                }

                return channel;
            }

            // JUCE's blank lines are flattened because the attempts are joined with semicolons in
            // one message.
            tried.add (describe (setup) + ": " + (error.isNotEmpty() ? error.replace ("\n\n", " ") : juce::String ("could not be opened")));
        }

        // fail() does not return, so the function needs no return value for this path.
        fail ("no audio device could be opened; tried " + tried.joinIntoString ("; ") + ".\n"
              "Start a JACK server (for example: jackd -d alsa), or choose an ALSA device with --device ALSA:NAME "
              "(--list-devices lists them).");
    }

    void listDevices (juce::AudioDeviceManager& devices)
    {
        for (auto* type : devices.getAvailableDeviceTypes())
        {
            // Names are available only after the scan. Merging adds just the input names that are
            // not among the outputs, so a device with both directions is listed once.
            type->scanForDevices();
            auto names = type->getDeviceNames (false);
            names.mergeArray (type->getDeviceNames (true));
            std::printf ("%s%s\n", type->getTypeName().toRawUTF8(),
                         names.isEmpty() ? (type->getTypeName() == "JACK" ? ": no server running" : ": none") : "");

            // Printed in the form parseOptions() accepts, ready to be copied to the command line.
            for (const auto& name : names)
                std::printf ("  --device %s:%s\n", type->getTypeName().toRawUTF8(), name.toRawUTF8());
        }
    }

    // Calls fn (client, portName) for every JACK port of a client whose name begins with
    // "Sayvel", through a short-lived client of our own; false when no server answers.
    template <typename Fn>
    bool forEachSayvelJackPort (Fn&& fn)
    {
        // JackNoStartServer makes the open fail when no server runs; otherwise merely looking for
        // ports could launch one.
        auto* client = jack_client_open ("sayvel-live-wiring", JackNoStartServer, nullptr);

        if (client == nullptr)
            return false;

        // A null result means that no port matched, which still counts as reaching the server. The
        // list ends with a null pointer and is ours to free; fn gets names that are valid only
        // during its call.
        if (const auto** ports = jack_get_ports (client, "^Sayvel", nullptr, 0))
        {
            for (auto** port = ports; *port != nullptr; ++port)
                fn (client, *port);

            jack_free (ports);
        }

        jack_client_close (client);
        return true;
    }

    // JACK's full port names have the form client:port, so "Sayvel-01:in_1" gives "Sayvel-01".
    juce::String clientOf (const char* portName) { return juce::String (portName).upToFirstOccurrenceOf (":", false, false); }

    // Undoes the connections JUCE's JACK device makes when it opens: JUCE's client is
    // the "Sayvel" client that was not there before.
    void disconnectJackPorts (const juce::StringArray& clientsBefore)
    {
        const auto reached = forEachSayvelJackPort ([&] (jack_client_t* client, const char* port)
        {
            // If "Sayvel" was there before and JUCE's client was named "Sayvel-01", only the ports
            // of "Sayvel-01" are cut loose. jack_port_disconnect removes every connection of a
            // port, and the older client keeps its wiring.
            if (! clientsBefore.contains (clientOf (port)))
                jack_port_disconnect (client, jack_port_by_name (client, port));
        });

        if (! reached)
            fail ("--no-connect: cannot reach the JACK server");
    }

    // One entry per client, however many ports it has. With no server the list is empty and that
    // is no error here; openDevice() reports it if JACK was wanted.
    juce::StringArray jackClientsNamedSayvel()
    {
        juce::StringArray clients;
        forEachSayvelJackPort ([&] (jack_client_t*, const char* port) { clients.addIfNotAlreadyThere (clientOf (port)); });
        return clients;
    }

    //==============================================================================
    // The plug-in's editor as it is, with a strip below it for the audio settings.
    class LiveWindow final : public juce::DocumentWindow
    {
    public:
        LiveWindow (Sayvel& sayvel, juce::AudioDeviceManager& deviceManager)
            : DocumentWindow ("Sayvel", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), closeButton),
              devices (deviceManager)
        {
            setUsingNativeTitleBar (true);
            // The window owns the content and takes its size from it, which is why
            // centreWithSize() below can use getWidth() and getHeight().
            setContentOwned (new Content (sayvel, *this), true);

            if (const auto icon = juce::Drawable::createFromImageData (LiveIcon::sayvellive_svg, (size_t) LiveIcon::sayvellive_svgSize))
            {
                // setIcon() takes a bitmap, so the SVG is first drawn into a transparent 128 by
                // 128 image. If it cannot be parsed, the window goes without an icon.
                juce::Image image (juce::Image::ARGB, 128, 128, true);
                juce::Graphics g (image);
                icon->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
                setIcon (image);
            }
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        // Only raises the flag that SIGINT and SIGTERM raise too. Session sees it on its next tick
        // and run() destroys the window afterwards, so every way of stopping also saves the
        // settings.
        void closeButtonPressed() override { stopRequested = 1; }

        void openSettings()
        {
            // Limits the choice to exactly one input and two outputs, without MIDI. The selector
            // changes the device manager directly, so a new device takes effect at once and is in
            // the state run() saves.
            auto* selector = new juce::AudioDeviceSelectorComponent (devices, 1, 1, 2, 2, false, false, false, false);
            selector->setSize (500, 400);
            juce::DialogWindow::LaunchOptions dialog;
            dialog.content.setOwned (selector);
            dialog.dialogTitle = "Audio settings";
            dialog.dialogBackgroundColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
            dialog.useNativeTitleBar = true;
            dialog.resizable = false;
            // Returns at once, with the dialog owning the selector; it can therefore still be open
            // when the session ends.
            dialog.launchAsync();
        }

    private:
        struct Content final : public juce::Component
        {
            // The content owns the editor, so destroying the window destroys it too; that has to
            // happen while the processor is alive.
            Content (Sayvel& sayvel, LiveWindow& window) : editor (sayvel.createEditorIfNeeded())
            {
                addAndMakeVisible (editor.get());
                addAndMakeVisible (settingsButton);
                settingsButton.onClick = [&window] { window.openSettings(); };
                // Comes after both children are added, because setting the size calls resized(),
                // which places them.
                setSize (editor->getWidth(), editor->getHeight() + stripHeight);
            }

            void resized() override
            {
                auto area = getLocalBounds();
                // The editor keeps its own height at the top and the rest is the strip: 36 pixels
                // less 4 above and below leave a button 28 high, 140 wide, at the right edge.
                editor->setBounds (area.removeFromTop (editor->getHeight()));
                settingsButton.setBounds (area.reduced (6, 4).removeFromRight (140));
            }

            static constexpr int stripHeight = 36;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            juce::TextButton settingsButton { "Audio settings..." };
        };

        juce::AudioDeviceManager& devices;
    };

    //==============================================================================
    // Polls, on the message thread, for what the signal handlers, the audio thread and
    // the device have to say.
    class Session final : private juce::Timer
    {
    public:
        Session (Sayvel& s, juce::AudioDeviceManager& d, LiveCallback& c, bool printWords)
            : sayvel (s), devices (d), callback (c), printsWords (printWords)
        {
            // Ticks every 10 ms, but only once run() has started the message loop that delivers
            // them.
            startTimer (10);
        }

        // Blocks until stop() ends the loop, then returns the code stop() stored.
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
                    // The sample position becomes seconds at the device's rate: sample 96000 at
                    // 48000 Hz prints as 2.00 s. The flush lets a program reading through a pipe
                    // see each word at once, not when the buffer fills.
                    std::fputs (wordLine ((double) word.seenSample / currentRate(), word.noteMs, word.wordIndex).toRawUTF8(), stdout);
                    std::fflush (stdout);
                }
            });

            // Reads and clears the flag together, so a request gives one line; several signals
            // within one tick share it.
            if (std::exchange (statusRequested, 0) != 0)
                printStatus();

            // JUCE's devices close themselves when their server or card goes away.
            if (auto* device = devices.getCurrentAudioDevice(); device != nullptr && ! device->isOpen())
            {
                std::fprintf (stderr, "sayvel-live: %s stopped: %s\n", device->getTypeName().toRawUTF8(),
                              device->getTypeName() == "JACK" ? "the JACK server went away" : "the device went away");
                // Checked ahead of stopRequested, so a lost device gives exit code 2 even if a
                // stop was asked for in the same tick. Having no device at all does not count as a
                // loss.
                stop (deviceLost);
            }
            else if (stopRequested != 0)
            {
                stop (stopped);
            }
        }

        void stop (ExitCode code)
        {
            // Stops the ticks first, so that no later one can change the exit code while the loop
            // winds down.
            stopTimer();
            exitCode = code;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        double currentRate() const
        {
            auto* device = devices.getCurrentAudioDevice();
            // The fixed rate keeps the division in timerCallback() defined while there is no
            // device or it reports no rate.
            return device != nullptr && device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
        }

        void printStatus()
        {
            const auto& status = sayvel.getStatus();
            auto* device = devices.getCurrentAudioDevice();
            // Loaded once, so that the test for a negative index, meaning no word yet, and the
            // table lookup below use the same value.
            const auto lastWord = status.lastWordIndex.load();
            // Goes to stderr, which leaves stdout to the words alone. Without a device the fields
            // show "no device" and zeros.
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

        // Returns before any settings are loaded or saved, so listing leaves them untouched.
        if (options.listDevices)
        {
            listDevices (devices);
            return 0;
        }

        const auto file = settingsFile();
        auto settings = LiveSettings::load (file);

        // Skipped when there is no saved state, which leaves the processor's defaults in place.
        if (settings.processorState.getSize() > 0)
            sayvel.setStateInformation (settings.processorState.getData(), (int) settings.processorState.getSize());

        // After the saved state, so that a knob given on the command line wins over it.
        setKnobs (sayvel, options.parameterValues);

        if (options.seed.has_value())
            EngineProbe::seedChooser (sayvel, *options.seed);  // runs that must say the same words

        // Must be taken before openDevice(): afterwards JUCE's own client would be in the list,
        // and its ports would be left connected.
        const auto sayvelClientsBefore = options.noConnect ? jackClientsNamedSayvel() : juce::StringArray();
        // openDevice() throws if nothing opens, so the device fetched on the next line is there to
        // be used without a null check.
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

            if (options.openSettings)
                window->openSettings();
        }

        // The Session is a temporary and ends with this statement, so its timer is gone before the
        // window and the callback are taken down. Words are printed only when there is no window.
        const auto exitCode = Session (sayvel, devices, *callback, options.headless).run();

        // The editor goes first, while processor and device manager still exist. The settings
        // dialog is a window of its own, so it has to be dismissed separately.
        window.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        devices.removeAudioCallback (&*callback);

        // Takes the setup as it is now, with the command line's choices and changes made in the
        // dialog. A lost device leads here too; a start that fails throws earlier and saves
        // nothing.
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
    // Must outlive everything runTool() does, as the timer, the windows and the dispatch loop need
    // JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI gui;

    // The libraries' own complaints (no server, no sequencer) say less than ours do.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    snd_lib_error_set_handler (ignoreAlsaError);

    // The handlers do no more than set a flag, since little else is allowed inside a signal
    // handler; the real work waits for Session's timer.
    for (auto signal : { SIGINT, SIGTERM })
        std::signal (signal, [] (int) { stopRequested = 1; });

    // Without a handler, SIGUSR1 would by default end the process.
    std::signal (SIGUSR1, [] (int) { statusRequested = 1; });
    std::signal (SIGPIPE, SIG_IGN);  // a closed pipe on stdout must not cost the settings

    return runTool ("sayvel-live", argc, argv, failedToStart, parseOptions, run);
}

/*
 * Turns the arguments into an Options value that the rest of sayvel-live reads. readOptions walks
 * the arguments, deals with --help and the knobs itself, and passes the others to the lambda in
 * parseOptions, which sets a field or fails with a message. Ranges are checked here, but whether a
 * device accepts a rate or period shows only once it is open. An optional left unset means "not
 * given", which lets the saved settings stand.
 */
#pragma once

// sayvel-live's command line: its options and their usage text.
#include "LiveSettings.h"
#include "ToolOptions.h"

#include <cstdio>
#include <optional>

namespace
{
    struct Options
    {
        bool headless = false, listDevices = false, noConnect = false, openSettings = false;
        juce::String deviceType, deviceName;  // empty: the saved device, else JACK, else ALSA
        std::optional<int> inputChannel, bufferSize;
        std::optional<double> sampleRate;
        // readOptions fills this member by name, so the name is part of its contract with the
        // template.
        KnobValues parameterValues;
        std::optional<juce::int64> seed;
    };

    // Needs the processor because knobUsage reads ranges and defaults from its live parameters.
    inline void printUsage (Sayvel& sayvel)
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
             << "  --rate HZ           sample rate, " << sampleRateRange() << " (JACK: the server's)\n"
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
    inline std::optional<Options> parseOptions (Sayvel& sayvel, const juce::StringArray& args)
    {
        // Options are applied in the order given, so a repeated one overwrites the earlier value.
        return readOptions<Options> (sayvel, args, printUsage, [] (Options& options, const juce::String& arg, const auto& value)
        {
            // value() moves readOptions on by one argument, so it must be called exactly once, and
            // only for options that take a value. The range is checked in 64 bits before the cast,
            // so a huge number is refused and not wrapped: "--buffer 8" fails with "16 to 8192".
            const auto count = [&] (juce::int64 lowest, juce::int64 highest)
            {
                const auto number = parseInteger (arg, value());

                if (number < lowest || number > highest)
                    fail (arg + " " + juce::String (number) + " is out of range: " + juce::String (lowest) + " to " + juce::String (highest));

                return (int) number;
            };

            if (arg == "--device")
            {
                const auto device = value();
                // Split at the first colon only, since ALSA names contain colons themselves:
                // "ALSA:hw:0,0" gives type "ALSA" and name "hw:0,0". A plain "JACK" is all type,
                // with an empty name.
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
}

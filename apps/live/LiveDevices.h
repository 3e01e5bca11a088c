/*
 * Merges the saved audio settings with the command line's options and ends with one open device or
 * a failure that lists the attempts. openDevice works on a DEVICESETUP element, the XML in which
 * JUCE's device manager keeps its setup: options overwrite single attributes of a copy, gaps get
 * defaults, and the result is tried on one device type or on two in turn. Failures leave through
 * fail(), which throws, so a caller that gets a channel back also has an open device. listDevices
 * opens nothing; it prints names in the form that --device takes.
 */
#pragma once

// The audio device sayvel-live plays on: opening the one asked for or the first
// that opens, and listing them.
#include "LiveOptions.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdio>

namespace
{
    // libjack reads the same variable and falls back to the same name, so messages name the server
    // a client would look for.
    inline juce::String jackServerName()
    {
        const auto name = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
        return name.isNotEmpty() ? name : "default";
    }

    // The output's name stands for the whole device; the input's is used only where the output
    // attribute is absent. ALSA with output "USB" gives: ALSA "USB". JACK without a name gives:
    // JACK (server "default").
    inline juce::String describe (const juce::XmlElement& setup)
    {
        const auto type = setup.getStringAttribute ("deviceType");
        const auto name = setup.getStringAttribute ("audioOutputDeviceName", setup.getStringAttribute ("audioInputDeviceName"));
        return type + (name.isNotEmpty() ? " \"" + name + "\"" : juce::String())
             + (type == "JACK" ? " (server \"" + jackServerName() + "\")" : juce::String());
    }

    // Opens the device the saved settings and the options name, or else the first of
    // JACK and ALSA that opens; fails naming all it tried and what to do. Returns the
    // input channel chosen for the guitar.
    inline int openDevice (juce::AudioDeviceManager& devices, const juce::XmlElement* saved, const Options& options)
    {
        // The tag matters even when nothing is saved: JUCE's initialise restores a setup only from
        // an element called DEVICESETUP.
        juce::XmlElement wanted (saved != nullptr ? *saved : juce::XmlElement ("DEVICESETUP"));

        // A type from the command line drops the saved names as well, because they may belong to
        // the other type. After "--device ALSA" both are gone, and the loop below fills in ALSA's
        // defaults.
        if (options.deviceType.isNotEmpty())
        {
            wanted.setAttribute ("deviceType", options.deviceType);
            // JUCE lets this one attribute stand for both the input and the output name, so a
            // leftover would win over the two set below.
            wanted.removeAttribute ("audioDeviceName");

            for (const auto* attribute : { "audioInputDeviceName", "audioOutputDeviceName" })
                if (options.deviceName.isNotEmpty())
                    wanted.setAttribute (attribute, options.deviceName);
                else
                    wanted.removeAttribute (attribute);
        }

        // Sayvel hears one channel, the guitar, and plays stereo.
        if (options.inputChannel.has_value() || ! wanted.hasAttribute ("audioDeviceInChans"))
        {
            // JUCE stores active channels as a binary string with channel 0 rightmost: channel 2
            // becomes "100", and with no option given channel 0 becomes "1".
            juce::BigInteger channels;
            channels.setBit (options.inputChannel.value_or (0));
            wanted.setAttribute ("audioDeviceInChans", channels.toString (2));
        }

        if (! wanted.hasAttribute ("audioDeviceOutChans"))
            wanted.setAttribute ("audioDeviceOutChans", "11");

        if (options.sampleRate.has_value())  wanted.setAttribute ("audioDeviceRate", *options.sampleRate);
        if (options.bufferSize.has_value())  wanted.setAttribute ("audioDeviceBufferSize", *options.bufferSize);

        juce::StringArray typeNames;

        for (auto* type : devices.getAvailableDeviceTypes())
            typeNames.add (type->getTypeName());

        const auto chosenType = wanted.getStringAttribute ("deviceType");

        // The type may come from the saved settings as well as from --device, so this also catches
        // a saved type that this build does not offer.
        if (chosenType.isNotEmpty() && ! typeNames.contains (chosenType))
            fail ("unknown device type \"" + chosenType + "\": the types are " + typeNames.joinIntoString (" and "));

        // A type that was asked for or saved is tried alone: if its server or card is missing, the
        // user is told instead of being moved to another type.
        const auto attempts = chosenType.isNotEmpty() ? juce::StringArray (chosenType) : juce::StringArray ("JACK", "ALSA");
        juce::StringArray tried;

        for (const auto& typeName : attempts)
        {
            auto* type = [&]
            {
                for (auto* t : devices.getAvailableDeviceTypes())
                    if (t->getTypeName() == typeName)
                        return t;

                return (juce::AudioIODeviceType*) nullptr;
            }();

            // Only the built-in pair can get here, in a build that lacks one of them; a chosen
            // type was checked above.
            if (type == nullptr)
                continue;

            // A fresh copy for each attempt, so that default names filled in for JACK do not reach
            // the ALSA attempt.
            auto setup = wanted;
            setup.setAttribute ("deviceType", typeName);
            // Names and default indexes are valid only after a scan.
            type->scanForDevices();

            // Without a name, the type's default device.
            for (const auto isInput : { true, false })
            {
                const auto attribute = isInput ? "audioInputDeviceName" : "audioOutputDeviceName";
                const auto names = type->getDeviceNames (isInput);

                if (setup.getStringAttribute (attribute).isEmpty() && ! names.isEmpty())
                    setup.setAttribute (attribute, names[juce::jmax (0, type->getDefaultDeviceIndex (isInput))]);
            }

            if (type->getDeviceNames (false).isEmpty() && type->getDeviceNames (true).isEmpty())
            {
                tried.add (describe (setup) + ": " + (typeName == "JACK" ? "no server is running" : "no devices"));
                continue;
            }

            // The final false keeps JUCE from falling back to a default device by itself; a
            // failure comes back as text and the loop moves on.
            const auto error = devices.initialise (1, 2, &setup, false);
            auto* device = devices.getCurrentAudioDevice();

            if (error.isEmpty() && device != nullptr && device->isOpen())
            {
                // JUCE leaves out a channel the device does not have.
                juce::BigInteger wantedChannels;
                // The lowest set bit is the guitar's channel: "100" gives 2, which needs a device
                // with at least three inputs.
                wantedChannels.parseString (setup.getStringAttribute ("audioDeviceInChans"), 2);
                const auto channel = wantedChannels.findNextSetBit (0);
                const auto numInputs = device->getInputChannelNames().size();

                if (channel >= numInputs)
                {
                    // The device did open, so a wrong channel ends the search instead of trying
                    // the next type. It is closed before fail() throws.
                    devices.closeAudioDevice();
                    fail ("input channel " + juce::String (channel) + " does not exist: " + describe (setup) + " has "
                          + juce::String (numInputs) + " input channels (--input-channel 0 to " + juce::String (numInputs - 1) + ")");
                }

                return channel;
            }

            tried.add (describe (setup) + ": " + (error.isNotEmpty() ? error.replace ("\n\n", " ") : juce::String ("could not be opened")));
        }

        fail ("no audio device could be opened; tried " + tried.joinIntoString ("; ") + ".\n"
              "Start a JACK server (for example: jackd -d alsa), or choose an ALSA device with --device ALSA:NAME "
              "(--list-devices lists them).");
    }

    // Outputs come first, then the inputs not yet in the list, so a device with both directions is
    // printed once.
    inline void listDevices (juce::AudioDeviceManager& devices)
    {
        for (auto* type : devices.getAvailableDeviceTypes())
        {
            type->scanForDevices();
            auto names = type->getDeviceNames (false);
            names.mergeArray (type->getDeviceNames (true));
            std::printf ("%s%s\n", type->getTypeName().toRawUTF8(),
                         names.isEmpty() ? (type->getTypeName() == "JACK" ? ": no server running" : ": none") : "");

            for (const auto& name : names)
                std::printf ("  --device %s:%s\n", type->getTypeName().toRawUTF8(), name.toRawUTF8());
        }
    }
}

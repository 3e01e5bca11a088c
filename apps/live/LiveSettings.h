#pragma once

// What sayvel-live remembers between runs: the processor's own saved state (the knob
// values) and the audio device's settings as JUCE's device manager writes them, in one
// XML file under the XDG config folder.
#include "ToolOptions.h"

#include <cstdio>

namespace
{
    // $XDG_CONFIG_HOME/sayvel/sayvel-live.xml, ~/.config when the variable is unset or
    // not an absolute path.
    inline juce::File settingsFile()
    {
        const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        const auto folder = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                                     : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
        return folder.getChildFile ("sayvel").getChildFile ("sayvel-live.xml");
    }

    struct LiveSettings
    {
        static constexpr const char* tag = "SAYVEL-LIVE";

        juce::MemoryBlock processorState;
        std::unique_ptr<juce::XmlElement> deviceSetup;

        // A file that cannot be read as ours is reported and kept aside, and the
        // defaults take its place.
        static LiveSettings load (const juce::File& file)
        {
            if (! file.existsAsFile())
                return {};

            LiveSettings settings;
            const auto xml = juce::parseXML (file);
            const auto* processor = xml != nullptr && xml->hasTagName (tag) ? xml->getChildByName ("PROCESSOR") : nullptr;
            const auto* device = xml != nullptr && xml->hasTagName (tag) ? xml->getChildByName ("DEVICESETUP") : nullptr;

            if (processor != nullptr && settings.processorState.fromBase64Encoding (processor->getStringAttribute ("state"))
                && juce::AudioProcessor::getXmlFromBinary (settings.processorState.getData(), (int) settings.processorState.getSize()) != nullptr)
            {
                if (device != nullptr)
                    settings.deviceSetup = std::make_unique<juce::XmlElement> (*device);

                return settings;
            }

            const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (true);

            if (! file.moveFileTo (aside))
                fail ("cannot read " + file.getFullPathName() + " and cannot move it aside");

            std::fprintf (stderr, "sayvel-live: %s is not a settings file of sayvel-live (damaged, or another program's); "
                                  "kept it as %s and started from the defaults\n",
                          file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
            return {};
        }

        // Whole or not at all: written beside the file, then moved over it.
        void save (const juce::File& file) const
        {
            juce::XmlElement xml (tag);
            xml.setAttribute ("version", 1);
            xml.createNewChildElement ("PROCESSOR")->setAttribute ("state", processorState.toBase64Encoding());

            if (deviceSetup != nullptr)
                xml.addChildElement (new juce::XmlElement (*deviceSetup));

            if (! file.getParentDirectory().createDirectory() || ! xml.writeTo (file))
                fail ("cannot write the settings to " + file.getFullPathName());
        }
    };
}

#pragma once

#include "Parameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <set>
#include <string_view>

namespace
{
    // Checks on a saved state that JUCE's XML reader does not make itself. A state
    // that fails one is refused like any other that is not well-formed XML.

    // Strict UTF-8: JUCE's reader believes a lead byte's length and can step past the
    // end of text that is cut inside a character.
    inline bool isValidUtf8 (std::string_view text)
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto lead = (uint8_t) text[i];
            const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;

            if (length == 0 || i + length > text.size())
                return false;

            uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);

            for (size_t k = 1; k < length; ++k)
            {
                const auto next = (uint8_t) text[i + k];

                if ((next >> 6) != 0x2)
                    return false;

                codePoint = codePoint << 6 | (next & 0x3Fu);
            }

            constexpr uint32_t smallest[] { 0, 0, 0x80, 0x800, 0x10000 };
            if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                return false;

            i += length;
        }

        return true;
    }

    // The XML text of a blob in the framework's format: the bytes that
    // AudioProcessor::getXmlFromBinary would parse, or nothing if it parses none.
    inline std::string_view xmlTextOfBlob (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= 8)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        return length > 0 ? std::string_view (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length))
                          : std::string_view {};
    }

    // The text must be valid UTF-8 and hold no processing instruction after the XML
    // declaration: JUCE's reader loops forever on one followed by text in an element.
    inline bool isReadableStateText (std::string_view text)
    {
        auto body = text.rfind ("<?xml", 0) == 0 ? text.find ("?>") : 0;
        return isValidUtf8 (text) && body != std::string_view::npos && text.find ("<?", body) == std::string_view::npos;
    }

    // A repeated attribute is not well-formed XML, and JUCE would apply its first value
    // now but save its last one.
    inline bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        std::set<juce::String> names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! names.insert (element.getAttributeName (i)).second)
                return true;

        for (auto* child : element.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;

        return false;
    }

    // replaceState would reset a parameter that the new tree does not mention to
    // its default; a state that names only some parameters leaves the others be, at
    // their present values.
    inline void keepParametersTheStateDoesNotName (juce::ValueTree& state,
                                                   const std::array<std::atomic<float>*, Parameter::count>& rawParams)
    {
        for (size_t i = 0; i < parameterTable.size(); ++i)
            if (! state.getChildWithProperty ("id", parameterTable[i].id).isValid())
                state.appendChild (juce::ValueTree ("PARAM", { { "id", parameterTable[i].id },
                                                               { "value", rawParams[i]->load() } }),
                                   nullptr);
    }
}

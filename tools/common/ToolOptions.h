#pragma once

// What sayvel-render and sayvel-live share on their command lines: the four knobs as
// options in their own units, number parsing, and the line printed for each word.
#include "Sayvel.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace
{
    // Tools stop with a message through this; main() prints it and exits non-zero.
    [[noreturn]] inline void fail (const juce::String& message) { throw std::runtime_error (message.toStdString()); }

    inline juce::RangedAudioParameter& parameterAt (Sayvel& sayvel, size_t index)
    {
        return dynamic_cast<juce::RangedAudioParameter&> (*sayvel.getParameters()[(int) index]);
    }

    // "Threshold (dB)" -> "dB"
    inline juce::String unitOf (size_t index)
    {
        return juce::String (parameterTable[index].name).fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
    }

    // The parameters' options are their IDs: "--threshold" is Parameter::threshold.
    inline size_t parameterIndexOf (const juce::String& option)
    {
        size_t index = 0;

        while (index < parameterTable.size() && option != "--" + juce::String (parameterTable[index].id))
            ++index;

        return index;
    }

    // One usage line per knob, with its range and default.
    inline juce::String knobUsage (Sayvel& sayvel)
    {
        juce::String text;

        for (size_t i = 0; i < parameterTable.size(); ++i)
        {
            const auto& parameter = parameterAt (sayvel, i);
            const auto& range = parameter.getNormalisableRange();
            const auto metavar = unitOf (i) == "%" ? juce::String ("PERCENT") : unitOf (i).toUpperCase();
            text << ("  --" + juce::String (parameterTable[i].id) + " " + metavar).paddedRight (' ', 22)
                 << parameterTable[i].name << ", " << range.start << " to " << range.end
                 << " (default " << parameter.convertFrom0to1 (parameter.getDefaultValue()) << ")\n";
        }

        return text;
    }

    inline double parseNumber (const juce::String& option, const juce::String& text)
    {
        char* end = nullptr;
        const auto value = std::strtod (text.toRawUTF8(), &end);

        if (text.isEmpty() || *end != 0 || ! std::isfinite (value))
            fail (option + ": '" + text + "' is not a number");

        return value;
    }

    inline juce::int64 parseInteger (const juce::String& option, const juce::String& text)
    {
        char* end = nullptr;
        errno = 0;
        const auto value = std::strtoll (text.toRawUTF8(), &end, 10);

        if (text.isEmpty() || *end != 0 || errno != 0)
            fail (option + ": '" + text + "' is not a whole number");

        return (juce::int64) value;
    }

    // The value of knob option `option` (see parameterIndexOf), checked against its range.
    inline float parseKnob (Sayvel& sayvel, size_t index, const juce::String& option, const juce::String& text)
    {
        const auto number = (float) parseNumber (option, text);
        const auto& range = parameterAt (sayvel, index).getNormalisableRange();

        if (! (number >= range.start && number <= range.end))
            fail (option + " " + juce::String (number) + " is out of range: " + parameterTable[index].name
                  + " goes from " + juce::String (range.start) + " to " + juce::String (range.end));

        return number;
    }

    // "    2.23 s   1788 ms  long    telephone\n": when the word was published, the
    // length of its note, its class and the word.
    inline juce::String wordLine (double seconds, int noteMs, int wordIndex)
    {
        const auto& entry = wordTable[(size_t) wordIndex];
        return juce::String::formatted ("%8.2f s %6d ms  %-6s  %s\n", seconds, noteMs, lengthClassNames[(size_t) entry.lengthClass], entry.text);
    }
}

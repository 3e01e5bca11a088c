#pragma once

// What sayvel-render and sayvel-live share on their command lines: the four knobs as
// options in their own units, number parsing, the line printed for each word, and
// how a tool's failure ends it.
#include "HostParameters.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace
{
    // The sample rates the tools take, a recording's or a device's: those hosts run at.
    constexpr int lowestSampleRate = 8000, highestSampleRate = 768000;

    // "8 to 768 kHz", as the usage texts give the range.
    inline juce::String sampleRateRange()
    {
        return juce::String (lowestSampleRate / 1000.0) + " to " + juce::String (highestSampleRate / 1000.0) + " kHz";
    }

    // Tools stop with a message through this; main() prints it and exits non-zero.
    [[noreturn]] inline void fail (const juce::String& message) { throw std::runtime_error (message.toStdString()); }

    // "Threshold (dB)" -> "dB"
    inline juce::String unitOf (size_t index)
    {
        return juce::String (parameterTable[index].name).fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
    }

    // The parameters' options are their IDs: "--threshold" is Parameter::threshold.
    // The speech knob's ID, "level", is fixed by the projects saved with it, so its
    // option also goes by its label's name.
    const juce::String speechOption = "--speech";

    inline size_t parameterIndexOf (const juce::String& option)
    {
        if (option == speechOption)
            return Parameter::speech;

        size_t index = 0;

        while (index < parameterTable.size() && option != "--" + juce::String (parameterTable[index].id))
            ++index;

        return index;
    }

    // The knobs given on a command line, in parameter order; none where not given.
    using KnobValues = std::array<std::optional<float>, Parameter::count>;

    // Sets the knobs that were given, as a host would.
    inline void setKnobs (Sayvel& sayvel, const KnobValues& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (const auto value = values[i])
                setParameter (sayvel, i, *value);
    }

    // One usage line per knob option, with its range and default.
    inline juce::String knobUsage (Sayvel& sayvel)
    {
        const auto optionColumn = [] (const juce::String& option) { return ("  " + option).paddedRight (' ', 22); };
        juce::String text;

        for (size_t i = 0; i < parameterTable.size(); ++i)
        {
            const auto& knob = parameter (sayvel, i);
            const auto& range = knob.getNormalisableRange();
            const auto metavar = unitOf (i) == "%" ? juce::String ("PERCENT") : unitOf (i).toUpperCase();
            text << optionColumn ("--" + juce::String (parameterTable[i].id) + " " + metavar)
                 << parameterTable[i].name << ", " << range.start << " to " << range.end
                 << " (default " << knob.convertFrom0to1 (knob.getDefaultValue()) << ")\n";

            if (i == Parameter::speech)
                text << optionColumn (speechOption + " " + metavar) << "the same as --" << parameterTable[i].id << "\n";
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
        const auto& range = parameter (sayvel, index).getNormalisableRange();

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

    // Runs a tool on its arguments, read as UTF-8 as the terminal passes them: one
    // instance of the plug-in, its options read by parseOptions (none after --help),
    // then body (sayvel, options). A failure either throws is printed after the tool's
    // name and ends the tool with failureCode.
    template <typename ParseOptions, typename Body>
    int runTool (const char* toolName, int argc, char* argv[], int failureCode, ParseOptions&& parseOptions, Body&& body)
    {
        juce::StringArray args;

        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        try
        {
            Sayvel sayvel;
            const auto options = parseOptions (sayvel, args);
            return options.has_value() ? body (sayvel, *options) : 0;
        }
        catch (const std::runtime_error& error)
        {
            std::fprintf (stderr, "%s: %s\n", toolName, error.what());
            return failureCode;
        }
    }

    // Reads a tool's command line: --help prints the usage and gives no options, the
    // knobs go into options.parameterValues, and every other argument goes to the
    // tool's readOption (options, arg, value), where value() takes the argument after
    // it as the option's value.
    template <typename Options, typename PrintUsage, typename ReadOption>
    std::optional<Options> readOptions (Sayvel& sayvel, const juce::StringArray& args, PrintUsage&& printUsage, ReadOption&& readOption)
    {
        Options options;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            const auto value = [&]
            {
                if (i + 1 >= args.size())
                    fail (arg + " needs a value");

                return args[++i];
            };

            if (arg == "-h" || arg == "--help")
            {
                printUsage (sayvel);
                return std::nullopt;
            }

            if (const auto index = parameterIndexOf (arg); index < parameterTable.size())
                options.parameterValues[index] = parseKnob (sayvel, index, arg, value());
            else
                readOption (options, arg, value);
        }

        return options;
    }
}

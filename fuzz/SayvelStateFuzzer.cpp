// Feeds arbitrary bytes to setStateInformation. Whatever arrives, the instance must
// not crash, leak or hang; every parameter must hold a value it can take (inside
// its range, on its 0.01 step, the same for the host and the engine); and what it
// saves afterwards must restore to exactly the same state.
#include "EngineProbe.h"
#include "HostParameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    [[noreturn]] void fail (const char* what, size_t index, float value)
    {
        std::fprintf (stderr, "StateFuzzer: %s: parameter \"%s\" is %.9g\n", what, parameterTable[index].id, (double) value);
        std::abort();
    }

    std::array<float, Parameter::count> checkedValues (Sayvel& sayvel)
    {
        std::array<float, Parameter::count> values {};

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto& range = parameter (sayvel, i).getNormalisableRange();
            const auto value = EngineProbe::parameterValue (sayvel, i);

            // Written as "not inside" so that NaN fails too.
            if (! (value >= range.start && value <= range.end))
                fail ("out of range", i, value);

            const auto steps = ((double) value - range.start) / range.interval;
            if (std::abs (steps - std::round (steps)) > 1.0e-2)
                fail ("off its step", i, value);

            if (! juce::exactlyEqual (hostValue (sayvel, i), value))
                fail ("host and engine disagree", i, value);

            values[i] = value;
        }

        return values;
    }

    juce::MemoryBlock save (Sayvel& sayvel)
    {
        juce::MemoryBlock blob;
        sayvel.getStateInformation (blob);
        return blob;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One instance for the whole run, as a host keeps its plug-in across restores.
    // Neither is ever destroyed: at exit JUCE's own statics may already be gone.
    [[maybe_unused]] static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    static auto& sayvel = *new Sayvel();

    sayvel.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    const auto restored = checkedValues (sayvel);

    const auto saved = save (sayvel);
    sayvel.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto again = checkedValues (sayvel);

    for (size_t i = 0; i < restored.size(); ++i)
        if (! juce::exactlyEqual (again[i], restored[i]))
            fail ("changed by its own saved state", i, again[i]);

    if (save (sayvel) != saved)
    {
        std::fprintf (stderr, "StateFuzzer: saving the restored save gives other bytes\n");
        std::abort();
    }

    return 0;
}

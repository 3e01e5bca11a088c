#pragma once

#include <array>
#include <cstddef>

namespace
{
    // A parameter's identity and range, in its own units (decibels or percent).
    struct ParameterSpec
    {
        const char* id;    // as saved in projects: never change one
        const char* name;
        float minimum, maximum, step, defaultValue;
    };

    // The parameters' positions in parameterTable, which is knob order and the order
    // in which the host sees them.
    namespace Parameter
    {
        enum Index : size_t { input, threshold, speech, dry, count };
    }

    constexpr int parameterVersionHint = 1;

    constexpr std::array<ParameterSpec, Parameter::count> parameterTable
    {{
        { "input",     "Input (dB)",     -12.0f,  30.0f, 0.01f,   0.0f },
        { "threshold", "Threshold (dB)", -72.0f, -12.0f, 0.01f, -42.0f },
        { "level",     "Speech (dB)",    -36.0f,   6.0f, 0.01f,  -6.0f },
        { "dry",       "Guitar (%)",       0.0f, 100.0f, 0.01f,   0.0f },
    }};

    static_assert (parameterTable.back().id != nullptr, "a row for every parameter index");
}

#pragma once

#include <array>

namespace
{
    // The four parameters in knob order; the processor, the editor and the saved
    // state all refer to a parameter by its position in these tables.
    constexpr std::array<const char*, 4> parameterIds   { "input", "threshold", "level", "dry" };
    constexpr std::array<const char*, 4> parameterNames { "Input (dB)", "Threshold (dB)", "Speech (dB)", "Guitar (%)" };
}

#include "SayvelEditor.h"

#include <gtest/gtest.h>

TEST (Shell, Smoke)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sayvel sayvel;
    EXPECT_EQ (sayvel.getName(), "Sayvel");
}

// The plug-in's one module: everything has internal linkage except the factory
// function through which JUCE's plug-in client creates the processor.
#include "Sayvel.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Sayvel();
}

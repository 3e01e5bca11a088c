# The JUCE settings that the plug-in and its WebAssembly build share: Sayvel reads
# WAV only, so the compressed formats stay out, and it reaches no network.
set(SAYVEL_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)

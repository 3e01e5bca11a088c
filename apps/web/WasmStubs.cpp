// Platform functions that JUCE declares but has no WebAssembly version of, for the
// web build of the processor (apps/web/SayvelWeb.cpp). The page builds the processor
// and feeds it blocks on one thread; it never creates the editor, a window, a thread
// or a message loop. Each stub says why it is never called, or why its answer is safe.
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{

//==============================================================================
// Threads: the processor runs on the worklet's thread alone. A Timer would start
// JUCE's timer thread; it fails to start, so the timer never fires, and the
// processor needs none (its editor, which would poll, does not exist here).
bool Thread::createNativeThread (Priority) { return false; }

// Only for a thread that was started and would not stop: none is ever started.
void Thread::killThread() {}

bool JUCE_CALLTYPE Process::isForegroundProcess() { return true; }

//==============================================================================
// Messages: nothing dispatches a message queue in the page, so a posted message is
// refused (and released by its caller) rather than left waiting.
bool MessageManager::postMessageToSystemQueue (MessageBase*) { return false; }

// There is no system event loop to set up.
void MessageManager::doPlatformSpecificInitialisation() {}

//==============================================================================
// Files: the module has no file system the processor uses; the word recording is
// compiled into it. An empty File and a mapping that fails are JUCE's own answers
// when a location or a file cannot be had.
File File::getSpecialLocation (SpecialLocationType) { return {}; }

void MemoryMappedFile::openInternal (const File&, AccessMode, bool) {}

// Nothing was mapped.
MemoryMappedFile::~MemoryMappedFile() {}

//==============================================================================
// Images: the software renderer's, as on Linux.
ImagePixelData::Ptr NativeImageType::create (Image::PixelFormat format, int width, int height, bool clearImage) const
{
    return SoftwareImageType().create (format, width, height, clearImage);
}

//==============================================================================
// The desktop: no window is ever made, so there is no display, peer, cursor, key
// or clipboard to ask. These are reached only from components on the screen,
// that is from the editor, which the page never creates.
ComponentPeer* Component::createNewPeer (int, void*) { return nullptr; }

#if JUCE_VERSION >= 0x08000c // JUCE 8.0.12 finds the displays for a Desktop, not a scale
void Displays::findDisplays (const Desktop&) {}
#else
void Displays::findDisplays (float) {}
#endif
double Desktop::getDefaultMasterScale() { return 1.0; }
void Desktop::setScreenSaverEnabled (bool) {}
bool Desktop::canUseSemiTransparentWindows() noexcept { return false; }

std::unique_ptr<Desktop::NativeDarkModeChangeDetectorImpl> Desktop::createNativeDarkModeChangeDetectorImpl() { return nullptr; }

bool WindowUtils::areThereAnyAlwaysOnTopWindows() { return false; }

Point<float> MouseInputSource::getCurrentRawMousePosition() { return {}; }
void MouseInputSource::setRawMousePosition (Point<float>) {}

bool KeyPress::isKeyCurrentlyDown (int) { return false; }

void SystemClipboard::copyTextToClipboard (const String&) {}
String SystemClipboard::getTextFromClipboard() { return {}; }

// Asked for by alert windows only.
void LookAndFeel::playAlertSound() {}

} // namespace juce

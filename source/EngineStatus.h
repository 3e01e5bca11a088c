#pragma once

#include <atomic>
#include <cstdint>

namespace
{
    // What the engine publishes for the editor and the tools: three atomics of their
    // own, written by the audio thread and read anywhere, which need not agree at any
    // one instant.
    struct EngineStatus
    {
        std::atomic<int32_t> lastWordIndex { -1 };  // the last word started, -1 for none
        std::atomic<int32_t> lastNoteMs { 0 };      // the length of the note that started it
        std::atomic<bool> measuring { false };      // a note has begun and not yet ended: true through its quiet run

        void clear()
        {
            lastWordIndex.store (-1);
            lastNoteMs.store (0);
            measuring.store (false);
        }
    };
}

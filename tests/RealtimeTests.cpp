// The audio thread's calls, processBlock and reset, must not touch the heap. This
// executable replaces malloc and its kin, and the global operator new and delete
// with them, and counts the calls a thread makes while it is audited.
//
// Where a sanitizer brings its own allocator the replacements stay out: address,
// thread and memory sanitizers report every heap call to a hook that counts it
// instead, and with Clang's RealtimeSanitizer (-fsanitize=realtime) the audited
// calls run in a nonblocking function, where the sanitizer stops the program at
// the first allocation, lock or system call.
#include "EngineProbe.h"
#include "HostParameters.h"
#include "LiveCallback.h"
#include "Player.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <new>

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define SAYVEL_RTSAN 1
 #elif __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define SAYVEL_SANITIZER_ALLOCATOR 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define SAYVEL_SANITIZER_ALLOCATOR 1
#endif

#ifndef SAYVEL_RTSAN
 #define SAYVEL_RTSAN 0
#endif

#ifndef SAYVEL_SANITIZER_ALLOCATOR
 #define SAYVEL_SANITIZER_ALLOCATOR 0
#endif

#if SAYVEL_RTSAN
namespace
{
    template <typename Call>
    void runRealtime (Call& call) [[clang::nonblocking]] { call(); }

    // The sanitizer stops the program at the first heap call, lock or system call,
    // so an audit that returns saw none.
    template <typename Call>
    int heapCallsDuring (Call&& call)
    {
        runRealtime (call);
        return 0;
    }
}
#else
namespace
{
    // Volatile, since a compiler may take malloc and free to leave other memory be.
    thread_local volatile bool audited = false;
    thread_local volatile int heapCalls = 0;

    void countHeapCall()
    {
        if (audited)
            heapCalls = heapCalls + 1;
    }

    template <typename Call>
    int heapCallsDuring (Call&& call)
    {
        heapCalls = 0;
        audited = true;
        call();
        audited = false;
        return heapCalls;
    }
}

#if SAYVEL_SANITIZER_ALLOCATOR
// From the sanitizers' common runtime (GCC ships no header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
    [[maybe_unused]] const auto hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
        [] (const volatile void*, size_t) { countHeapCall(); },
        [] (const volatile void*) { countHeapCall(); });
}
#else
// glibc's own entry points, which its malloc and friends are aliases of.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

extern "C" void* malloc (size_t size) noexcept                 { countHeapCall(); return __libc_malloc (size); }
extern "C" void* calloc (size_t count, size_t size) noexcept   { countHeapCall(); return __libc_calloc (count, size); }
extern "C" void* realloc (void* p, size_t size) noexcept       { countHeapCall(); return __libc_realloc (p, size); }
extern "C" void* memalign (size_t align, size_t size) noexcept { countHeapCall(); return __libc_memalign (align, size); }
extern "C" void* aligned_alloc (size_t align, size_t size) noexcept { countHeapCall(); return __libc_memalign (align, size); }

extern "C" int posix_memalign (void** p, size_t align, size_t size) noexcept
{
    countHeapCall();
    *p = __libc_memalign (align, size);
    return *p != nullptr || size == 0 ? 0 : ENOMEM;
}

extern "C" void free (void* p) noexcept
{
    if (p != nullptr)
        countHeapCall();

    __libc_free (p);
}

void* operator new (size_t size)
{
    if (auto* p = std::malloc (size > 0 ? size : 1))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (size_t size)                { return operator new (size); }
void operator delete (void* p) noexcept           { std::free (p); }
void operator delete[] (void* p) noexcept         { std::free (p); }
void operator delete (void* p, size_t) noexcept   { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
#endif
#endif

//==============================================================================
TEST (RealtimeAudit, CatchesWhatItLooksFor)
{
    static void* volatile kept = nullptr;  // so that the compiler cannot drop the pairs
    const auto allocate = [] { kept = new int (1); delete static_cast<int*> (kept); };

   #if SAYVEL_RTSAN
    EXPECT_DEATH (heapCallsDuring (allocate), "RealtimeSanitizer");
    EXPECT_DEATH (heapCallsDuring ([] { std::mutex m; const std::scoped_lock lock (m); }), "RealtimeSanitizer");
   #else
    EXPECT_EQ (heapCallsDuring (allocate), 2);
    EXPECT_EQ (heapCallsDuring ([] { kept = std::calloc (4, 4); std::free (kept); }), 2);
   #endif
}

namespace
{
    struct RealtimeTest : ::testing::TestWithParam<std::pair<int, int>>
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Sayvel sayvel;  // with the recording that ships
    };
}

// Every block size from 1 to 4096 in turn, over notes, words, fades, parameter
// ramps and resets.
TEST_P (RealtimeTest, ProcessBlockAndResetNeverTouchTheHeap)
{
    const auto [inputs, outputs] = GetParam();
    const auto set = [] (int channels) { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (inputs));
    layout.outputBuses.add (set (outputs));
    ASSERT_TRUE (sayvel.setBusesLayout (layout));
    sayvel.prepareToPlay (44100.0, 4096);

    constexpr int maxBlock = 4096;
    juce::AudioBuffer<float> storage (outputs, maxBlock);
    juce::MidiBuffer midi;
    Player player (44100.0);
    juce::Random random (3);
    int calls = 0, words = 0, ramps = 0, resets = 0;
    EngineProbe::WordReader reader;
    int64_t samplesFed = 0;

    for (int size = 1; size <= maxBlock; ++size)
    {
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), outputs, size);
        player.fill (block);

        if (random.nextInt (16) == 0)
        {
            const auto i = (size_t) random.nextInt ((int) Parameter::count);
            setParameter (sayvel, i, parameter (sayvel, i).convertFrom0to1 (random.nextFloat()));
            ++ramps;
        }

        calls += heapCallsDuring ([&] { sayvel.processBlock (block, midi); });
        samplesFed += size;
        words += reader.next (sayvel, samplesFed).has_value();

        if (random.nextInt (400) == 0)
        {
            calls += heapCallsDuring ([&] { sayvel.reset(); });
            ++resets;
        }
    }

    EXPECT_EQ (calls, 0);
    EXPECT_GT (words, 100);
    EXPECT_GT (ramps, 100);
    EXPECT_GT (resets, 3);
}

INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeTest,
                          ::testing::Values (std::pair { 2, 2 }, std::pair { 1, 2 }, std::pair { 1, 1 }),
                          [] (const auto& layout) { return std::to_string (layout.param.first) + "in"
                                                           + std::to_string (layout.param.second) + "out"; });

// sayvel-live's device callback at every period JACK allows, up to 8192 samples (two
// words can begin in one): it never touches the heap, and it reads every word of the
// staccato run (Player.h) on the sample it began: each word 5953 samples after its
// note's onset, as the next note begins (95 ms of note, 40 ms of quiet). The guitar
// is the second of two inputs; the first carries a hum that must not be heard.
TEST (LiveCallbackRealtime, EveryPeriodInSlicesEveryWordNoHeap)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto run = staccatoRun (44100.0);
    run.resize (run.size() + 44100, 0.0f);
    const std::vector<float> hum (8192, 0.5f);

    for (const auto period : { 64, 256, 1024, 4096, 8192 })
    {
        SCOPED_TRACE (period);
        Sayvel sayvel;
        LiveCallback callback (sayvel, 1);
        callback.prepare (44100.0, period, 1);
        juce::AudioBuffer<float> outputs (2, period);
        std::vector<int64_t> starts;
        int calls = 0;

        for (size_t position = 0; position + (size_t) period <= run.size(); position += (size_t) period)
        {
            const float* inputs[] { hum.data(), run.data() + position };
            calls += heapCallsDuring ([&] { callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs.getArrayOfWritePointers(), 2, period, {}); });
            callback.forEachNewWord ([&] (const LiveCallback::Word& word) { starts.push_back (word.startSample); });
        }

        EXPECT_EQ (calls, 0);
        ASSERT_EQ (starts.size(), 30u);

        for (size_t k = 0; k < starts.size(); ++k)
            EXPECT_EQ (starts[k], 5953 * (int64_t) (k + 1)) << k;
    }
}

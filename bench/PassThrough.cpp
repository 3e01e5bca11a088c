// The live soak's yardstick: a JACK client that copies its input to its two outputs
// and does nothing else, so that the xruns it gets are the machine's and the server's.
// It runs until SIGINT or SIGTERM. usage: sayvel-passthrough
#include <jack/jack.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
    volatile std::sig_atomic_t stopRequested = 0;
    jack_port_t* input = nullptr;
    std::array<jack_port_t*, 2> outputs {};

    int process (jack_nframes_t numFrames, void*)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (input, numFrames));

        for (auto* port : outputs)
            std::memcpy (jack_port_get_buffer (port, numFrames), in, numFrames * sizeof (float));

        return 0;
    }
}

int main()
{
    auto* client = jack_client_open ("Passthrough", JackNoStartServer, nullptr);

    if (client == nullptr)
    {
        std::fputs ("sayvel-passthrough: cannot reach the JACK server\n", stderr);
        return 1;
    }

    input = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    outputs = { jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0),
                jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0) };

    if (input == nullptr || outputs[0] == nullptr || outputs[1] == nullptr
        || jack_set_process_callback (client, process, nullptr) != 0 || jack_activate (client) != 0)
    {
        std::fputs ("sayvel-passthrough: cannot register its ports or start\n", stderr);
        jack_client_close (client);
        return 1;
    }

    for (auto signal : { SIGINT, SIGTERM })
        std::signal (signal, [] (int) { stopRequested = 1; });

    std::fputs ("sayvel-passthrough: running\n", stderr);

    while (stopRequested == 0)
        pause();

    jack_client_close (client);
    return 0;
}

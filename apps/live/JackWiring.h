#pragma once

// The JACK connections of sayvel-live's own client, through libjack.
#include "ToolOptions.h"

#include <jack/jack.h>

namespace
{
    // Calls fn (client, portName) for every JACK port of a client whose name begins with
    // "Sayvel", through a short-lived client of our own; false when no server answers.
    template <typename Fn>
    inline bool forEachSayvelJackPort (Fn&& fn)
    {
        auto* client = jack_client_open ("sayvel-live-wiring", JackNoStartServer, nullptr);

        if (client == nullptr)
            return false;

        if (const auto** ports = jack_get_ports (client, "^Sayvel", nullptr, 0))
        {
            for (auto** port = ports; *port != nullptr; ++port)
                fn (client, *port);

            jack_free (ports);
        }

        jack_client_close (client);
        return true;
    }

    inline juce::String clientOf (const char* portName) { return juce::String (portName).upToFirstOccurrenceOf (":", false, false); }

    // Undoes the connections JUCE's JACK device makes when it opens: JUCE's client is
    // the "Sayvel" client that was not there before.
    inline void disconnectJackPorts (const juce::StringArray& clientsBefore)
    {
        const auto reached = forEachSayvelJackPort ([&] (jack_client_t* client, const char* port)
        {
            if (! clientsBefore.contains (clientOf (port)))
                jack_port_disconnect (client, jack_port_by_name (client, port));
        });

        if (! reached)
            fail ("--no-connect: cannot reach the JACK server");
    }

    inline juce::StringArray jackClientsNamedSayvel()
    {
        juce::StringArray clients;
        forEachSayvelJackPort ([&] (jack_client_t*, const char* port) { clients.addIfNotAlreadyThere (clientOf (port)); });
        return clients;
    }
}

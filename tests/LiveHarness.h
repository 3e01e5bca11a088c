#pragma once

// What the tests of sayvel-live share: programs run in the background, and a real JACK
// server, jackd (jackd2) with its dummy driver and no realtime, on a private server
// name. Each test starts the server it needs and stops it at its end, also when it
// fails; every program started here dies with the test program, too.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using namespace std::chrono_literals;

    constexpr int period = 512;
    constexpr int fixtureRate = 44100;

    // A program run with its output in files, which can be signalled and waited for.
    class Program
    {
    public:
        Program (const juce::StringArray& command, const juce::File& folder, const juce::String& name)
            : out (folder.getChildFile (name + ".out")), err (folder.getChildFile (name + ".err"))
        {
            std::vector<std::string> strings;
            std::vector<char*> argv;

            for (const auto& s : command)
                strings.push_back (s.toStdString());

            for (auto& s : strings)
                argv.push_back (s.data());

            argv.push_back (nullptr);
            // Opened here, so that no output of an earlier run is read as this one's.
            const auto outFile = open (out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const auto errFile = open (err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            pid = fork();

            if (pid == 0)
            {
                prctl (PR_SET_PDEATHSIG, SIGKILL);  // nothing outlives a crashed test
                dup2 (outFile, STDOUT_FILENO);
                dup2 (errFile, STDERR_FILENO);
                execv (argv[0], argv.data());
                _exit (127);
            }

            close (outFile);
            close (errFile);
        }

        ~Program()
        {
            if (! exited())
            {
                kill (pid, SIGKILL);
                wait (10s);
            }
        }

        void signal (int number) const { kill (pid, number); }

        // The exit code, or -1 when it did not exit in time (or was killed).
        int wait (std::chrono::milliseconds timeout)
        {
            for (const auto end = std::chrono::steady_clock::now() + timeout; ! exited() && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for (5ms);

            return exitStatus.has_value() && WIFEXITED (*exitStatus) ? WEXITSTATUS (*exitStatus) : -1;
        }

        juce::String output() const { return out.loadFileAsString(); }
        juce::String errors() const { return err.loadFileAsString(); }

    private:
        bool exited()
        {
            if (! exitStatus.has_value())
                if (int status = 0; waitpid (pid, &status, WNOHANG) == pid)
                    exitStatus = status;

            return exitStatus.has_value();
        }

        juce::File out, err;
        pid_t pid = -1;
        std::optional<int> exitStatus;
    };

    template <typename Condition>
    bool eventually (Condition&& condition, std::chrono::milliseconds timeout = 3s)
    {
        for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for (5ms))
            if (condition())
                return true;

        return false;
    }

    // jackd on a private name, running the dummy driver at four times real time. In
    // synchronous mode the server waits for every client in each cycle, so that none of
    // the take is lost, however fast the cycles come.
    class JackServer
    {
    public:
        explicit JackServer (const juce::File& folder)
            : jackd ({ "/usr/bin/jackd", "--no-realtime", "--sync", "-n", serverName(), "-d", "dummy", "-r", juce::String (fixtureRate),
                       "-p", juce::String (period) },
                     folder, "jackd")
        {
            jack_set_error_function ([] (const char*) {});  // "cannot connect" until it runs
            jack_set_info_function ([] (const char*) {});
            const auto reachable = eventually ([]
            {
                auto* client = jack_client_open ("sayvel-test-probe", JackNoStartServer, nullptr);

                if (client != nullptr)
                    jack_client_close (client);

                return client != nullptr;
            });

            if (! reachable)
                ADD_FAILURE() << "jackd did not start: " << jackd.errors();
        }

        ~JackServer()
        {
            jackd.signal (SIGTERM);
            jackd.wait (5s);
        }

        void kill()
        {
            jackd.signal (SIGKILL);
            jackd.wait (5s);
        }

        // The tests' process and every program they start find the server by this name.
        static juce::String serverName()
        {
            static const auto name = [] {
                const auto n = "sayvel-test-" + juce::String (getpid());
                setenv ("JACK_DEFAULT_SERVER", n.toRawUTF8(), 1);
                return n;
            }();
            return name;
        }

    private:
        Program jackd;
    };

}

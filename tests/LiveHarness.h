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
#include <sys/file.h>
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
            if (! hasExited())
            {
                kill (pid, SIGKILL);
                wait (10s);
            }
        }

        void signal (int number) const { kill (pid, number); }

        // The exit code, or -1 when it did not exit in time (or was killed).
        int wait (std::chrono::milliseconds timeout)
        {
            for (const auto end = std::chrono::steady_clock::now() + timeout; ! hasExited() && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for (5ms);

            return exitStatus.has_value() && WIFEXITED (*exitStatus) ? WEXITSTATUS (*exitStatus) : -1;
        }

        juce::String output() const { return out.loadFileAsString(); }
        juce::String errors() const { return err.loadFileAsString(); }

        bool hasExited()
        {
            if (! exitStatus.has_value())
                if (int status = 0; waitpid (pid, &status, WNOHANG) == pid)
                    exitStatus = status;

            return exitStatus.has_value();
        }

    private:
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

    // jackd on a private name, in synchronous mode: the server waits for every client in
    // each cycle, so that none of the take is lost, however fast the cycles come.
    // One test server runs on the machine at a time, whichever build's tests start it:
    // servers started side by side failed to take clients now and then, and JACK's
    // machine-wide table of eight servers frees a killed server's entry only for a
    // server of the same name. A lock file says whose turn it is; the kernel lets go of
    // it when the test program ends, however it ends.
    class JackServer
    {
    public:
        explicit JackServer (const juce::File& folder, int periodSamples = period)
        {
            jack_set_error_function ([] (const char*) {});  // "cannot connect" until it runs
            jack_set_info_function ([] (const char*) {});

            const auto lockFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".lock");
            lock = open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

            if (lock >= 0 && flock (lock, LOCK_EX) != 0)
                close (std::exchange (lock, -1));

            // The last test's server may still be on its way out when that test crashed.
            for (int attempt = 0; lock >= 0 && attempt < 5 && ! jackd.has_value(); ++attempt)
            {
                jackd.emplace (juce::StringArray { "/usr/bin/jackd", "--no-realtime", "--sync", "-n", name, "-d", "dummy",
                                                   "-r", juce::String (fixtureRate), "-p", juce::String (periodSamples) },
                               folder, "jackd");

                if (! eventually ([&] { return jackd->hasExited() || isReachable(); }) || jackd->hasExited())
                {
                    jackd.reset();
                    std::this_thread::sleep_for (500ms);
                }
            }

            if (! jackd.has_value())
                ADD_FAILURE() << "jackd did not start: " << folder.getChildFile ("jackd.err").loadFileAsString();

            // sayvel-live, and the tests' own clients, find the server by this name.
            setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        }

        ~JackServer()
        {
            if (jackd.has_value())
            {
                jackd->signal (SIGTERM);
                jackd->wait (5s);
            }

            if (lock >= 0)
                close (lock);
        }

        void kill()
        {
            jackd->signal (SIGKILL);
            jackd->wait (5s);
        }

    private:
        bool isReachable() const
        {
            auto* client = jack_client_open ("sayvel-test-probe", (jack_options_t) (JackNoStartServer | JackServerName), nullptr, name.toRawUTF8());

            if (client != nullptr)
                jack_client_close (client);

            return client != nullptr;
        }

        const juce::String name { "sayvel-test-server" };
        int lock = -1;
        std::optional<Program> jackd;
    };

}

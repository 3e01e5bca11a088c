/*
 * Turns the raw CPU times of Google Benchmark's runs into per-frame figures and prints them as
 * they arrive, then again as one closing table. ReportRuns receives each batch, derives the
 * figures on a copy and keeps the entries worth summarising in results; Finalize, which the
 * library calls after the last batch, sorts and prints them. A benchmark opts in by setting the
 * "block" and "frames" counters together; one without them is listed as time per call. The memory
 * figures are not measured here and must be assigned before the benchmarks run.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    // The rate at which every scene runs, and at which the reporter counts real time.
    constexpr double sampleRate = 44100.0;

    // The console output with the per-sample columns worked out from the CPU time,
    // and at the end a summary: the median of each benchmark over its repetitions
    // (or its one run), each processBlock figure also as a multiple of the floor's
    // and the chain's at the same block size, and ramping's of the decibel bound's.
    struct SummaryReporter : benchmark::ConsoleReporter
    {
        using ConsoleReporter::ConsoleReporter;

        void ReportRuns (const std::vector<Run>& runs) override
        {
            auto shown = runs;

            for (auto& run : shown)
            {
                const auto frames = run.counters.find ("frames");
                // Aggregates such as stddev are left alone: they are no durations, and the spread
                // of a constant frame count is 0, which would end up as the divisor below.
                const auto isTime = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" || run.aggregate_name == "median";
                if (run.error_occurred || frames == run.counters.end() || ! isTime)
                    continue;

                const auto framesPerIteration = frames->second.value;
                // The value is copied out first because erasing invalidates the iterator; without
                // the erase the helper counter would get a console column of its own.
                run.counters.erase (frames);
                const auto cpuSeconds = run.cpu_accumulated_time / (double) run.iterations;
                // For example, 5.12 us for a 512-frame block gives 10 ns/sample and an RTF of 512
                // / 44100 / 5.12e-6, about 2268.
                run.counters["ns/sample"] = cpuSeconds * 1.0e9 / framesPerIteration;
                run.counters["RTF"] = framesPerIteration / sampleRate / cpuSeconds;
            }

            ConsoleReporter::ReportRuns (shown);

            // Reads the copy, since only that carries the derived counters. Repeated runs are
            // passed over in favour of their median, so a benchmark enters the table once per
            // argument.
            for (const auto& run : shown)
                if (! run.error_occurred && (run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median"))
                    results.push_back (run);
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();

            // Puts the rows in order of registration, whatever order the runs were reported in.
            std::sort (results.begin(), results.end(), [] (const Run& a, const Run& b)
            {
                return std::tie (a.family_index, a.per_family_instance_index) < std::tie (b.family_index, b.per_family_instance_index);
            });

            // ns per sample of each floor by block size; the decibel bound is only ramping's.
            std::map<std::string, std::map<int, double>> floorNs;
            // Gathered in a pass of its own, so that a row can be compared with a floor that sorts
            // after it.
            for (const auto& run : results)
                if (run.run_name.function_name == "Floor" || run.run_name.function_name == "Chain" || run.run_name.function_name == "Decibels")
                    floorNs[run.run_name.function_name][(int) run.counters.at ("block").value] = run.counters.at ("ns/sample").value;

            const auto ratio = [&] (const std::string& floor, int block, double ns)
            {
                // A floor that was filtered out or failed yields an empty map here, and its column
                // shows "-".
                const auto& byBlock = floorNs[floor];
                const auto found = byBlock.find (block);
                return (found != byBlock.end() ? juce::String (ns / found->second, 2) : juce::String ("-")).paddedLeft (' ', 9);
            };

            auto& out = GetOutputStream();
            out << "\nSummary: stereo at 44.1 kHz, time per sample frame (CPU), median over the repetitions\n"
                << juce::String ("benchmark").paddedRight (' ', 22) << juce::String ("block").paddedLeft (' ', 6)
                << juce::String ("ns/sample").paddedLeft (' ', 11) << juce::String ("RTF").paddedLeft (' ', 9)
                << juce::String ("x floor").paddedLeft (' ', 9) << juce::String ("x chain").paddedLeft (' ', 9)
                << juce::String ("x dB").paddedLeft (' ', 9) << "\n";

            for (const auto& run : results)
            {
                const auto name = juce::String (run.run_name.function_name).paddedRight (' ', 22);
                const auto ns = run.counters.find ("ns/sample");

                if (ns == run.counters.end())
                {
                    // Width 17 spans the block and ns/sample columns (6 + 11), so the figure lines
                    // up under ns/sample.
                    out << name << juce::String (run.GetAdjustedCPUTime(), 3).paddedLeft (' ', 17) << " "
                        << benchmark::GetTimeUnitString (run.time_unit) << " per call\n";
                    continue;
                }

                const auto block = (int) run.counters.at ("block").value;
                const auto isRamping = run.run_name.function_name == "Ramping";
                // The widths must match the header's. Instances has the same block size in every
                // row, so its argument is appended to tell them apart.
                out << name << juce::String (block).paddedLeft (' ', 6)
                    << juce::String (ns->second.value, 2).paddedLeft (' ', 11)
                    << juce::String (juce::roundToInt (run.counters.at ("RTF").value)).paddedLeft (' ', 9)
                    << ratio ("Floor", block, ns->second.value) << ratio ("Chain", block, ns->second.value)
                    << (isRamping ? ratio ("Decibels", block, ns->second.value) : juce::String ("-").paddedLeft (' ', 9))
                    << (run.run_name.function_name == "Instances" ? "  (" + juce::String (run.run_name.args) + " instances)" : juce::String())
                    << "\n";
            }

            out << "\nResident memory per extra instance: " << juce::String (residentPerInstance, 3)
                << " MiB (the word bank alone: " << juce::String (bankMiB, 3) << " MiB)\n";
        }

        std::vector<Run> results;
        double residentPerInstance = 0.0, bankMiB = 0.0;
    };
}

#pragma once

// The render's output files: each is written aside and all appear together, or none.
#include "ToolOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    // A file that only appears, whole, once everything has been written: until then
    // its data goes to a temporary file beside it, which is deleted on any failure.
    struct PendingFile
    {
        explicit PendingFile (const juce::File& target) : temporary (target)
        {
            const auto folder = target.getParentDirectory();

            if (! folder.isDirectory())
                fail ("cannot write " + target.getFullPathName() + ": folder " + folder.getFullPathName() + " does not exist");

            if (! folder.hasWriteAccess())
                fail ("cannot write " + target.getFullPathName() + ": no permission to write in folder " + folder.getFullPathName());

            stream = temporary.getFile().createOutputStream();

            if (stream == nullptr || stream->failedToOpen())
                fail ("cannot write " + target.getFullPathName());
        }

        void write (const juce::String& text)
        {
            if (! stream->writeText (text, false, false, nullptr))
                fail ("cannot write " + temporary.getTargetFile().getFullPathName());
        }

        void close()
        {
            if (stream == nullptr)
                return;

            stream->flush();

            if (stream->getStatus().failed())
                fail ("cannot write " + temporary.getTargetFile().getFullPathName() + ": " + stream->getStatus().getErrorMessage());

            stream.reset();
        }

        juce::TemporaryFile temporary;
        std::unique_ptr<juce::FileOutputStream> stream;
    };

    // Renames the finished files into place, all of them or none: each file it replaces
    // is first moved aside, and when one rename fails, the files already placed are
    // taken back and the previous ones restored. The previous files are deleted once
    // all are in place.
    inline void commitAll (const std::vector<PendingFile*>& files)
    {
        for (auto* file : files)
            file->close();

        const auto moved = [] (const juce::File& from, const juce::File& to)
        {
            return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
        };

        std::vector<juce::File> previous;  // where each replaced file was moved, or nothing

        for (auto* file : files)
        {
            const auto& target = file->temporary.getTargetFile();
            const auto& aside = previous.emplace_back (target.existsAsFile() ? target.getSiblingFile ("." + target.getFileName() + ".previous")
                                                                                     .getNonexistentSibling (false)
                                                                             : juce::File());

            if ((aside == juce::File() || moved (target, aside)) && moved (file->temporary.getFile(), target))
                continue;

            const juce::String error (std::strerror (errno));

            for (size_t i = previous.size(); i-- > 0;)
            {
                const auto& placed = files[i]->temporary.getTargetFile();

                if (previous[i].existsAsFile())
                    moved (previous[i], placed);
                else if (i + 1 < previous.size())
                    placed.deleteFile();
            }

            fail ("cannot write " + target.getFullPathName() + ": " + error + "; every output file is left as it was");
        }

        for (const auto& aside : previous)
            if (aside != juce::File())
                aside.deleteFile();
    }
}

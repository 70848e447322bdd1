// Where the mirrored image goes. "-" is standard output. Any other name is written under a
// short temporary name beside its target (the file itself, or what a symbolic link to it
// points to) and renamed over it only once complete, so a failure or a signal never leaves
// a partial file nor touches an existing one. An existing target keeps its mode and, where
// the user may keep it, its owner; a target the user may not write is refused up front.
// An output that is to leave any existing file alone is renamed into place only where no file
// is, however late one appears, so that nothing made meanwhile by someone else is replaced.
// The target's folder is opened once, and the temporary file is made, written, read back and
// renamed only through that folder's descriptor and its own: whoever may rename in the folder
// meanwhile cannot make the run write anywhere else.
#pragma once

#include <sys/types.h>

#include <string>

#include "OpenFile.h"

// The line that says an output was left as it is (--no-clobber), in a batch's worker too,
// where the batch counts the file as skipped by it.
std::string skippedLine(const std::string& output);

// Where a batch's worker puts an output: the folder the batch opened for it beneath the batch's
// own folder, no link followed, the file's name in it, and the temporary name the batch chose,
// so that the batch can remove that file itself should the worker die by a signal no handler
// sees. A link at the name is refused, not written through.
struct OutputPlace {
    int folder = -1;  // -1: none, the output is found by its name
    std::string name;
    std::string temporaryName;
    bool replacesInput = false;  // the file is its own input, read beneath the same folder
};

// What commit() does with a file at the target: replaces it, or leaves it as it is.
enum class ExistingOutput { replaced, kept };

class OutputFile {
public:
    // throws Failure
    explicit OutputFile(const std::string& name, ExistingOutput existing = ExistingOutput::replaced,
                        const OutputPlace& place = {});
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The temporary file, open for reading and writing; standard output's descriptor for "-".
    int descriptor() const { return descriptor_; }
    bool toStandardOutput() const { return toStandardOutput_; }
    // Gives the temporary file the target's mode and owner and renames it over the target.
    // False, and the temporary file removed, where ExistingOutput::kept finds a file there.
    bool commit();  // throws Failure

private:
    void openTargetFolder();
    void checkTarget(bool refuseLinks);
    void createTemporary(const std::string& chosenName);
    bool stillNamedAsMade() const;

    std::string name_;  // as the user gave it, for messages
    ExistingOutput existing_;
    int folder_ = -1;         // the target's folder
    std::string folderName_;  // for messages
    std::string target_;      // the file replaced, in folder_: its links followed by a run alone
    std::string temporary_;   // in folder_
    std::string temporaryShown_;
    int descriptor_ = -1;
    bool toStandardOutput_ = false;
    bool targetExists_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// A short name for a temporary file, ".vorn-" and six random letters.
std::string newTemporaryName();

// Where the mirrored image goes. "-" is standard output. Any other name is written under a
// short temporary name beside its target (the file itself, or what a symbolic link to it
// points to) and renamed over it only once complete, so a failure or a signal never leaves
// a partial file nor touches an existing one. An existing target keeps its mode and, where
// the user may keep it, its owner; a target the user may not write is refused up front.
// An output that is to leave any existing file alone is renamed into place only where no file
// is, however late one appears, so that nothing made meanwhile by someone else is replaced.
#pragma once

#include <sys/types.h>

#include <string>

// A batch's worker, given this in its environment, names its temporary output in a line
// "vorn-temporary: PATH" on its standard error, so that the batch can remove the file should
// the worker die by a signal that no handler sees (SIGKILL from the memory killer, say).
inline const char temporaryLinesVariable[] = "VORN_TEMPORARY_LINES";
inline const char temporaryLinePrefix[] = "vorn-temporary: ";

// The line that says an output was left as it is (--no-clobber), in a batch's worker too,
// where the batch counts the file as skipped by it.
inline std::string skippedLine(const std::string& output) {
    return "vorn: " + output + ": exists, skipped\n";
}

// What commit() does with a file at the target: replaces it, or leaves it as it is.
enum class ExistingOutput { replaced, kept };

class OutputFile {
public:
    // throws Failure
    explicit OutputFile(const std::string& name,
                        ExistingOutput existing = ExistingOutput::replaced);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int descriptor() const { return descriptor_; }
    bool toStandardOutput() const { return toStandardOutput_; }
    // The file written until commit(); empty for standard output.
    const std::string& temporaryName() const { return temporary_; }
    // Gives the temporary file the target's mode and owner and renames it over the target.
    // False, and the temporary file removed, where ExistingOutput::kept finds a file there.
    bool commit();  // throws Failure

private:
    void resolveTarget();
    void createTemporary();

    std::string name_;  // as the user gave it, for messages
    ExistingOutput existing_;
    std::string target_;  // the file replaced: name_ with symbolic links followed
    std::string temporary_;
    int descriptor_ = -1;
    bool toStandardOutput_ = false;
    bool targetExists_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

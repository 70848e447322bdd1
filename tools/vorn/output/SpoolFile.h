// The file standard output's image is written to, and read back from, before it is sent: a
// pipe keeps whatever it is given, so nothing goes into it before the check. The file is named
// in $TMPDIR (else /tmp), and a signal removes it as it removes any temporary output.
#pragma once

#include <string>

class SpoolFile {
public:
    explicit SpoolFile(const std::string& outputName);  // throws Failure
    ~SpoolFile();                                       // removes the file
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    int descriptor() const { return descriptor_; }

    // Copies the whole file, from its start whatever was written through the descriptor;
    // throws Failure when a read or a write fails.
    void copyTo(int to);

private:
    std::string outputName_;  // as the user gave it, for messages
    std::string name_;
    int descriptor_ = -1;
};

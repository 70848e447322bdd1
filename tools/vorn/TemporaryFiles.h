// The file standard output's image is written to, and read back from, before it is sent: the
// folder it goes in, and how its bytes are copied.
#pragma once

#include <string>

// $TMPDIR, else /tmp.
std::string temporaryFolder();

// Copies every byte from one descriptor to the other, each from where it stands; false, with
// errno set, when a read or a write fails.
bool copyBytes(int from, int to);

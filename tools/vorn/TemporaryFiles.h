// The files a pipe needs, standard input's copy and standard output's before it is sent: the
// folder they go in, and how their bytes are copied.
#pragma once

#include <string>

// $TMPDIR, else /tmp.
std::string temporaryFolder();

// Copies every byte from one descriptor to the other, each from where it stands; false, with
// errno set, when a read or a write fails.
bool copyBytes(int from, int to);

// The phase a run is in, and what SIGINT, SIGTERM and SIGHUP do at any moment of it: the
// temporary output file is removed, then SIGINT ends the run with exit 130 and the other two
// end it by their own signal. While filtering, a first SIGINT asks the filter to stop at its
// next tile instead, as a host's Escape does. The handler runs in whichever thread the kernel
// picks, so it touches only what is safe there.
//
// The output is put in place in a commit section: a signal that comes during it takes effect
// once the section has ended, so that whoever waits for the run learns that the output was
// replaced before the run is stopped.
//
// Test hook: VORN_TEST_HOOK=ACTION:PHASE, PHASE being starting (before a file a batch replaces in
// place is opened), reading, filtering, writing or committed (just after the output was put in
// place), or ACTION:PHASE:INPUT for the run of that input
// only, makes a run reach a known point without timing: "pause" prints "vorn: paused while
// PHASE" to standard error at the phase's first progress report (0% as it starts) and waits
// there for a signal; "hold" does the same and goes on at SIGUSR1; "abort" ends the process
// there as a crash in a codec would;
// "fail-memory" fails the phase's start as an exhausted allocator would, and
// "fail-glib-memory" as GLib reports a failed allocation in one of libvips's threads: a fatal
// error from another thread. "damage-output" (writing only) cuts a written TIFF, WebP, HEIF,
// AVIF, JPEG XL or JPEG 2000 output to half its length before it is read back, as a writer
// that fails without a word would leave it. "mis-move" (writing only) makes the lossless path's
// own move of a JPEG's blocks put one coefficient wrong, as a fault in that code would.
// "die-unsaid" (writing only) kills the process the moment its output is put in place, before
// it can say so, as the OOM killer might.
#pragma once

#include <fcntl.h>

#include <string>

enum class Phase { starting, reading, filtering, writing, committed };

void installSignalHandlers();

// Called as the run of one input begins, in a process that may run many one after another:
// back to the start, nothing cancelled, nothing left behind.
void beginRun(const std::string& input);

// Called as a phase begins; fails there when the test hook asks for it.
void enterPhase(Phase phase);
// Called at every progress report; waits there when the test hook asks for it.
void reachedProgress(Phase phase);

// Called once an output that is read back after writing is written, before it is read back;
// damages it when the test hook asks for it.
void outputWritten(const std::string& file);

// True when the test hook asks for this action in the phase the run is in.
bool testHookAsks(const char* action);

// True once SIGINT has asked the filter to stop.
bool cancelRequested();

// The file a signal removes: name in the folder open as folder (AT_FDCWD: name is a path);
// nullptr for none. The text must outlive the registration.
void setTemporaryFile(int folder, const char* name);
// Removes the registered file now; safe in a signal handler or a thread about to end the run.
void removeTemporaryFile();

// Removes a temporary file no longer wanted and clears its registration. When it cannot be
// removed, its name as shown and the reason are kept for the run's last line.
void discardTemporaryFile(int folder, const std::string& name, const std::string& shown);
inline void discardTemporaryFile(const std::string& path) {
    discardTemporaryFile(AT_FDCWD, path, path);
}

// The commit section, from just before the output is put in place until whoever waits for the
// run has been told of it: outputCommitted() tells the listener, if any (a batch's worker
// tells the batch), and endCommit() lets a signal that came meanwhile take effect.
void beginCommit();
void outputCommitted();
void endCommit();
void setCommitListener(void (*listener)());
// "; the unfinished output PATH is left: it cannot be removed (REASON)", or "" when every
// temporary file went.
std::string temporaryFilesLeftBehind();

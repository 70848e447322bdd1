// What GLib and the libraries libvips calls say on standard error. vorn says what went wrong in
// one line of its own, so their warnings are dropped, and descriptor 2, where codecs such as
// libjxl print their own failures, becomes /dev/null; vorn writes to a copy of it
// (VORN_DEBUG=1 keeps everything). A fatal GLib
// error, which is how GLib reports an allocation that failed, in whichever thread it fails,
// ends the run with exit 5: "not enough memory" when an allocation failed, the temporary
// output removed, instead of the abort GLib would end it with.
#pragma once

#include <cstddef>
#include <cstdio>

void installLibraryMessageHandlers();

// Standard error as the process had it at the start, for vorn's own lines and progress bar.
FILE* vornErrors();
int vornErrorsDescriptor();  // -1 while the lines go to a sink

// From now on vorn's own lines, a fatal error's among them, are handed to send, text as it is
// written, instead (a batch's worker sends them to the batch). send must be safe in a signal
// handler and allocate nothing.
using ErrorsSink = void (*)(const char* text, size_t length);
void sendVornErrorsTo(ErrorsSink send);

// The subject of a fatal error's line, usually the input file. The text must outlive the run.
void setFatalErrorSubject(const char* subject);

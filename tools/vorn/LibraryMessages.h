// What GLib and the libraries libvips calls say on standard error. vorn says what went wrong in
// one line of its own, so their warnings are dropped (VORN_DEBUG=1 keeps them). A fatal GLib
// error, which is how GLib reports an allocation that failed, in whichever thread it fails,
// ends the run with exit 5: "not enough memory" when an allocation failed, the temporary
// output removed, instead of the abort GLib would end it with.
#pragma once

void installLibraryMessageHandlers();

// The subject of a fatal error's line, usually the input file. The text must outlive the run.
void setFatalErrorSubject(const char* subject);

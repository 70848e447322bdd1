// vorn demo: the built-in sample (DemoImage.h) and its three mirrors through the module's
// ENTRYPOINT, written as PNG into a folder, each name printed on standard output.
#pragma once

#include <string>

// Returns the exit code; throws Failure when the folder or a file cannot be made.
int runDemo(const std::string& directory);

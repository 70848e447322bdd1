// The names a batch reads with --files-from: one a line, or ended by NUL bytes with --null (as
// find -print0, xargs -0 and tar --null write and read them). The list comes from outside, so
// it is read within bounds, and every name in it is a file or folder name and nothing else:
// never an option, never standard input. A newline cannot be told from the end of a name in a
// line list, so names that hold one need --null.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A name the system could open is shorter than PATH_MAX; the list as a whole is held in memory.
constexpr size_t longestListedName = 4095;
constexpr size_t largestFileList = size_t(1) << 30;

// The names of the list in FILE ("-": standard input), empty names passed over. Throws a usage
// Failure for a list that cannot be one (a NUL byte in a line list, a name or a list past the
// bounds, a terminal as standard input), a file Failure for one that cannot be read.
std::vector<std::string> readFileList(const std::string& file, bool nullSeparated);

// The list as messages name it.
std::string listSubject(const std::string& file);

// Where a listed name's mirror goes below the output folder: the name with its folders, as tar
// and rsync keep them, made lexical and relative (a leading / and leading ../ left out) so that
// no name from a list places a file outside the output folder.
std::string placeOfListedName(const std::string& name);

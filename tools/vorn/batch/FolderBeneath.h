// A batch's folders opened without following links out of them: each output's folder is
// opened beneath the batch's own folder (the output folder, or the tree replaced in place),
// with the kernel's RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where it has openat2, else one part
// at a time with O_NOFOLLOW. A symbolic link on the way is refused, so a link planted in the
// folders cannot send a write anywhere else; the folders a batch makes are made the same way.
#pragma once

#include <string>

// The folder relative (parts joined by "/", "" for root itself) beneath root, whose name is
// rootName, opened as an O_PATH descriptor; its missing parts are made when make is set.
// Throws Failure naming shown (the output as the user sees it) when a part is a link, not a
// folder, or cannot be opened.
int openFolderBeneath(int root, const std::string& rootName, const std::string& relative, bool make,
                      const std::string& shown);

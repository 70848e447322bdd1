/*
 * Turns a list of names, from a file or standard input, into a vector in list order, duplicates
 * kept. The reading loop passes each block to a splitter that carries an unfinished name over to
 * the next block, so a name may straddle two reads. The end of input closes the last name, and a
 * refusal at any point throws, so no partial list is returned. A separate function, which touches
 * no file, turns a listed name into a relative place by its text alone.
 */
#include "batch/FileList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Failure.h"

namespace {

// Closes the list's descriptor on every way out, standard input excepted.
class ListDescriptor {
public:
    explicit ListDescriptor(const std::string& file) {
        if (file == "-") {
            descriptor_ = STDIN_FILENO;
            return;
        }
        descriptor_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            throw Failure{exitFileError, file, "cannot be read: " + causeOf(errno)};
        }
        // Set only after a successful open, so standard input, which returns earlier, stays open
        // for the process.
        owned_ = true;
    }
    ~ListDescriptor() {
        if (owned_) {
            close(descriptor_);
        }
    }
    // A copy would close the same descriptor twice.
    ListDescriptor(const ListDescriptor&) = delete;
    ListDescriptor& operator=(const ListDescriptor&) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_ = -1;
    bool owned_ = false;
};

// Takes the list's bytes as they come and cuts them into names.
class NameSplitter {
public:
    NameSplitter(const std::string& subject, bool nullSeparated)
        : subject_(subject),
          separator_(nullSeparated ? '\0' : '\n'),
          entryWord_(nullSeparated ? "name " : "line ") {}

    void take(const char* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            char byte = bytes[i];
            // Tested before the NUL check, so with --null a NUL ends the name and is never
            // refused.
            if (byte == separator_) {
                endName();
            } else if (byte == '\0') {
                throw Failure{exitUsage, subject_,
                              entryWord_ + std::to_string(entry_) +
                                  " holds a NUL byte: a list of names ended by NUL bytes "
                                  "(find -print0) needs --null"};
            } else if (name_.size() == longestListedName) {
                throw Failure{exitUsage, subject_,
                              entryWord_ + std::to_string(entry_) + " is longer than " +
                                  std::to_string(longestListedName) +
                                  " bytes, more than a file name can be"};
            } else {
                name_ += byte;
            }
        }
    }
    // The last name needs no separator after it; a list that does end in one only yields an empty
    // name here, which is dropped. Call it once, since it moves the names out.
    std::vector<std::string> finish() {
        endName();
        return std::move(names_);
    }

private:
    void endName() {
        // A name may end in a carriage return, but a line list's names ending so were written
        // with a Windows editor's line ends, which would be taken into every name.
        if (separator_ == '\n' && !name_.empty() && name_.back() == '\r') {
            throw Failure{exitUsage, subject_,
                          entryWord_ + std::to_string(entry_) +
                              " ends in a carriage return: the list has Windows line ends; "
                              "write it with a newline alone after each name, or with --null"};
        }
        ++entry_;
        if (name_.empty()) {
            return;
        }
        // "-" in a list is the file of that name, not standard input.
        names_.push_back(name_ == "-" ? "./-" : name_);
        name_.clear();
    }

    // A reference: the caller's string must outlive the splitter.
    const std::string& subject_;
    char separator_;
    std::string entryWord_;
    size_t entry_ = 1;  // of the name being read, counting empty ones
    std::string name_;
    std::vector<std::string> names_;
};

}  // namespace

std::string listSubject(const std::string& file) { return file == "-" ? "--files-from -" : file; }

std::vector<std::string> readFileList(const std::string& file, bool nullSeparated) {
    const std::string subject = listSubject(file);
    if (file == "-" && isatty(STDIN_FILENO)) {
        throw Failure{exitUsage, subject,
                      "standard input is a terminal: send the list through a pipe, or name a "
                      "file"};
    }
    ListDescriptor list(file);
    NameSplitter splitter(subject, nullSeparated);
    size_t total = 0;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(list.get(), buffer, sizeof buffer);
        // A signal interrupted the read before any byte arrived, so nothing is lost by repeating
        // it.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw Failure{exitFileError, subject, "cannot be read: " + causeOf(errno)};
        }
        if (got == 0) {
            return splitter.finish();
        }
        // Counted before splitting, so the block that crosses the bound is never stored; exactly 1
        // GiB still passes.
        total += size_t(got);
        if (total > largestFileList) {
            throw Failure{exitUsage, subject,
                          "is longer than " + std::to_string(largestFileList >> 20) +
                              " MiB: split it, or list folders instead of their files"};
        }
        splitter.take(buffer, size_t(got));
    }
}

std::string placeOfListedName(const std::string& name) {
    std::filesystem::path place;
    bool leading = true;
    for (const std::filesystem::path& part :
         std::filesystem::path(name).lexically_normal().relative_path()) {
        // True only while every part so far was "..": "../../x/a.jpg" gives "x/a.jpg". Normalizing
        // has already resolved inner ones, so "x/../a.jpg" gives "a.jpg".
        leading = leading && part == "..";
        if (!leading && part != "." && !part.empty()) {
            place /= part;
        }
    }
    // Empty when no part is left, as for "/", "." or "..".
    return place.string();
}

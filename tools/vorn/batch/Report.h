// The batch's report for programs (--report FILE, "-" for standard output): JSON Lines, one
// object for each input file as it ends. Each line is made whole and handed to the system in
// one write, so that a batch stopped at any moment, by a signal or a lost node, leaves only
// whole lines. File names are bytes: a name that is not UTF-8 is written with each byte that
// does not fit replaced by U+FFFD, and its exact bytes beside it in base64 ("input_base64"),
// so that every line is valid JSON and no name is lost.
#pragma once

#include <optional>
#include <string>

#include "run/MirrorRun.h"

enum class FileStatus { mirrored, skipped, failed };

// What became of one input file, as the batch learns it at the file's end.
struct FileResult {
    std::string input;
    std::string output;  // empty for none: a name left out of the batch
    FileStatus status = FileStatus::failed;
    std::optional<int> exitCode;  // none: its run was ended by a signal
    std::string message;          // empty when nothing went wrong
    double seconds = 0;
    MirrorPath path = MirrorPath::none;  // none where nothing was mirrored
};

class Report {
public:
    // Opens FILE, replacing what it held, or standard output for "-"; nothing for "". Throws a
    // file Failure when it cannot be written.
    explicit Report(const std::string& file);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Writes the file's line. Where it cannot be written, returns the message that says so,
    // once: the report is incomplete from there on.
    std::optional<std::string> write(const FileResult& result);
    // True once a line could not be written: the report is incomplete.
    bool incomplete() const { return incomplete_; }

private:
    std::string name_;
    int descriptor_ = -1;
    bool owned_ = false;
    bool incomplete_ = false;
};

// The file's line, newline included.
std::string reportLine(const FileResult& result);

// The bytes as a JSON string, quotes included: UTF-8 as it is, with what JSON must escape
// escaped and every byte that is not part of a UTF-8 character written as U+FFFD.
std::string jsonString(const std::string& bytes);

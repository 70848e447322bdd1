#include "batch/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "Failure.h"

namespace {

// The length of the UTF-8 character at bytes[at] (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0 where no character starts there.
size_t utf8Length(const std::string& bytes, size_t at) {
    auto byte = [&](size_t i) { return at + i < bytes.size() ? uint8_t(bytes[at + i]) : 0; };
    auto follows = [&](size_t i, uint8_t low = 0x80, uint8_t high = 0xbf) {
        return byte(i) >= low && byte(i) <= high;
    };
    uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        return follows(1) ? 2 : 0;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        uint8_t low = lead == 0xe0 ? 0xa0 : 0x80;
        uint8_t high = lead == 0xed ? 0x9f : 0xbf;
        return follows(1, low, high) && follows(2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        uint8_t low = lead == 0xf0 ? 0x90 : 0x80;
        uint8_t high = lead == 0xf4 ? 0x8f : 0xbf;
        return follows(1, low, high) && follows(2) && follows(3) ? 4 : 0;
    }
    return 0;
}

bool isUtf8(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        size_t length = utf8Length(bytes, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[at])) << 16;
        size_t got = std::min<size_t>(3, bytes.size() - at);
        if (got > 1) {
            group |= uint32_t(uint8_t(bytes[at + 1])) << 8;
        }
        if (got > 2) {
            group |= uint8_t(bytes[at + 2]);
        }
        for (size_t i = 0; i < 4; ++i) {
            text += i <= got ? digits[(group >> (18 - 6 * i)) & 0x3f] : '=';
        }
    }
    return "\"" + text + "\"";
}

// A name's field, with its exact bytes beside it where it is not UTF-8.
std::string nameFields(const char* key, const std::string& name) {
    std::string fields = "\"" + std::string(key) + "\":" + jsonString(name);
    if (!isUtf8(name)) {
        fields += ",\"" + std::string(key) + "_base64\":" + base64(name);
    }
    return fields;
}

const char* statusWord(FileStatus status) {
    switch (status) {
        case FileStatus::mirrored:
            return "\"mirrored\"";
        case FileStatus::skipped:
            return "\"skipped\"";
        case FileStatus::failed:
            break;
    }
    return "\"failed\"";
}

std::string pathWord(MirrorPath path) {
    return path == MirrorPath::none ? "null" : "\"" + std::string(nameOfPath(path)) + "\"";
}

// Seconds to the millisecond, by integers: the locale's decimal sign never reaches the report.
std::string secondsText(double seconds) {
    long long milliseconds = std::llround(std::max(seconds, 0.0) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, milliseconds % 1000);
    return text;
}

}  // namespace

std::string jsonString(const std::string& bytes) {
    std::string text = "\"";
    for (size_t at = 0; at < bytes.size();) {
        size_t length = utf8Length(bytes, at);
        unsigned char byte = bytes[at];
        if (length == 0) {
            text += "\xef\xbf\xbd";  // U+FFFD
            at += 1;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += char(byte);
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\t') {
            text += "\\t";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            text += escaped;
        } else {
            text.append(bytes, at, length);
        }
        at += length;
    }
    return text + "\"";
}

std::string reportLine(const FileResult& result) {
    std::string output =
        result.output.empty() ? "\"output\":null" : nameFields("output", result.output);
    return "{" + nameFields("input", result.input) + "," + output +
           ",\"status\":" + statusWord(result.status) +
           ",\"exit\":" + (result.exitCode ? std::to_string(*result.exitCode) : "null") +
           ",\"message\":" + jsonString(result.message) +
           ",\"seconds\":" + secondsText(result.seconds) +
           ",\"mirrored_by\":" + pathWord(result.path) + "}\n";
}

Report::Report(const std::string& file) : name_(file) {
    if (file.empty()) {
        return;
    }
    if (file == "-") {
        // The report is all that goes to standard output: what else would write there, a
        // worker or a library, writes to standard error instead, so no line is ever broken.
        descriptor_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (descriptor_ < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            throw Failure{exitFileError, "--report -", "cannot be written: " + causeOf(errno)};
        }
    } else {
        // Appending, so that runs given the same report by mistake add their lines after one
        // another's rather than over them.
        descriptor_ = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
        if (descriptor_ < 0) {
            throw Failure{exitFileError, file, "cannot be written: " + causeOf(errno)};
        }
    }
    owned_ = true;
}

Report::~Report() {
    if (owned_) {
        close(descriptor_);
    }
}

std::optional<std::string> Report::write(const FileResult& result) {
    if (!owned_ || incomplete_) {
        return std::nullopt;
    }
    const std::string line = reportLine(result);
    // One write for the line; the loop only finishes one that a signal or a full pipe cut.
    for (size_t written = 0; written < line.size();) {
        ssize_t done = ::write(descriptor_, line.data() + written, line.size() - written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            incomplete_ = true;
            return "vorn: " + (name_ == "-" ? "--report -" : name_) +
                   ": cannot be written: " + causeOf(errno) + "; the report is incomplete\n";
        }
        written += size_t(done);
    }
    return std::nullopt;
}

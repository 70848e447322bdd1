/*
 * Packs a record into one message of its kind letter and NUL-ended fields, and unpacks it at the
 * other end. sendRecord and takeRecord are the two halves and must agree on that layout and on the
 * size limit. A file's result travels as an ordinary record, built by resultRecord and read back
 * by resultOf. sendText fills a fixed stack buffer itself instead of using sendRecord, whose
 * string allocates memory.
 */
#include "batch/WorkerProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The largest record: a J record's two paths and options fit many times over.
constexpr size_t largestRecord = 64 * 1024;

}  // namespace

bool sendRecord(int socket, const WorkerRecord& record) {
    std::string bytes(1, record.kind);
    for (const std::string& field : record.fields) {
        bytes.append(field.c_str(), std::strlen(field.c_str()));  // a NUL inside ends the field
        bytes += '\0';
    }
    // takeRecord's buffer holds just this much, so a longer record would arrive cut off and be
    // taken for a closed pair.
    if (bytes.size() > largestRecord) {
        return false;
    }
    iovec content = {bytes.data(), bytes.size()};
    msghdr message = {};
    message.msg_iov = &content;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The kernel hands the receiver a duplicate, so the sender still has its own descriptor to
    // close.
    if (record.descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &record.descriptor, sizeof(int));
    }
    for (;;) {
        if (sendmsg(socket, &message, MSG_NOSIGNAL) == ssize_t(bytes.size())) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

Received takeRecord(int socket, WorkerRecord* record, bool wait) {
    static thread_local std::string buffer(largestRecord, '\0');
    iovec content = {buffer.data(), buffer.size()};
    msghdr message = {};
    message.msg_iov = &content;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT))) < 0 &&
           errno == EINTR) {
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Received::none;
    }
    // Overwritten without being closed: a caller that reuses a record must have dealt with the
    // earlier descriptor first.
    record->descriptor = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&record->descriptor, CMSG_DATA(header), sizeof(int));
        }
    }
    // The last byte must be a NUL, or the search below could run on into bytes left by an earlier
    // record. A lone kind letter, such as G, has no field and passes.
    bool whole = got > 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                 buffer[size_t(got) - 1] == (got == 1 ? buffer[0] : '\0');
    if (!whole) {
        if (record->descriptor >= 0) {
            close(record->descriptor);
            record->descriptor = -1;
        }
        return Received::closed;
    }
    record->kind = buffer[0];
    record->fields.clear();
    // For "N512\0" got is 5: the NUL is found at 4, the field is "512", and start becomes 5, which
    // ends the loop. Two NULs in a row give an empty field.
    for (size_t start = 1; start < size_t(got);) {
        size_t end = buffer.find('\0', start);
        record->fields.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return Received::record;
}

void sendText(int socket, const char* text, size_t length) {
    char record[4096];
    record[0] = 'M';
    while (length > 0) {
        // Two bytes go to the letter and the NUL, so 5000 bytes of text leave as 4094 and 906.
        size_t piece = length < sizeof record - 2 ? length : sizeof record - 2;
        std::memcpy(record + 1, text, piece);
        record[piece + 1] = '\0';
        while (send(socket, record, piece + 2, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
        text += piece;
        length -= piece;
    }
}

WorkerRecord resultRecord(const WorkerResult& result) {
    return {'D',
            {std::to_string(result.exitCode), result.status, std::to_string(result.seconds),
             result.path, result.message}};
}

WorkerResult resultOf(const WorkerRecord& record) {
    // These values stand unless exactly five fields came, so an unreadable result counts as a
    // failure.
    WorkerResult result{5, "failed", 0, "", "its worker's result cannot be read"};
    const std::vector<std::string>& fields = record.fields;
    if (fields.size() == 5) {
        result.exitCode = std::atoi(fields[0].c_str());
        result.status = fields[1];
        result.seconds = std::strtod(fields[2].c_str(), nullptr);
        result.path = fields[3];
        result.message = fields[4];
    }
    return result;
}

// The messages between a batch and its workers. They travel on a private socket pair of type
// SOCK_SEQPACKET, never on standard error: each record is sent by one call and arrives whole
// and alone, so no text inside one can start another. A record is one letter, its kind, then
// its fields, each ended by a NUL byte, which no file name can hold; numbers are decimal. A
// name is only ever the value of a field, and the batch never acts on a name a worker sends.
//
// From the batch to a worker:
//   J  a file to mirror: the temporary name the batch chose, the output's name in its folder,
//      "1" when the output replaces its input (else "0"), "1" when progress is wanted (else
//      "0"), then the words of `vorn mirror WORD...` for the file. The output's folder, opened
//      by the batch beneath the batch's own folder, comes with it as a descriptor (SCM_RIGHTS).
//   G  go: the batch has room for the need the worker reported; no fields.
// From a worker to the batch, about the file in hand:
//   N  its need in bytes, from the run's plan; the run waits for G before it decodes
//   P  progress: the phase ("reading", "mirroring", "writing") and its percent
//   M  text the run wrote for the user, as it was written (names in it already escaped)
//   C  the output is in place: sent before a signal can stop the worker, so that the batch
//      counts the file as mirrored whatever happens after
//   R  retiring: the worker takes no more files and ends once it has sent D (it has outgrown
//      an address-space limit); no fields
//   D  done: the exit code, the status, the seconds, the path and the message of the file's
//      WorkerResult (below), in that order
// A worker takes one J after another; the batch closing its end of the pair ends the worker.
#pragma once

#include <string>
#include <vector>

struct WorkerRecord {
    char kind = 0;
    std::vector<std::string> fields;
    int descriptor = -1;  // a J record's folder; the receiver owns it
};

// What a worker reports when a file ends, and what the batch settles for a file that had no
// worker or whose worker died: the one record of each file.
struct WorkerResult {
    int exitCode = 0;
    std::string status;  // "mirrored", "skipped", "failed" or "cancelled"
    double seconds = 0;
    std::string path;     // "module" or "lossless": the way it was mirrored; "" for none
    std::string message;  // the file's last line to the user, without its newline; may be ""
};

// Sends the record, with its descriptor if it has one; false when the pair is closed.
bool sendRecord(int socket, const WorkerRecord& record);

enum class Received { record, none, closed };
// Takes the next record, waiting for it when wait is set; closed when the other end has closed
// the pair (or sent something that is no record).
Received takeRecord(int socket, WorkerRecord* record, bool wait);
// Waits for the next record; false once the pair is closed.
inline bool receiveRecord(int socket, WorkerRecord* record) {
    return takeRecord(socket, record, true) == Received::record;
}

// One field text as an M record, or several where it is long; safe in a signal handler.
void sendText(int socket, const char* text, size_t length);

WorkerRecord resultRecord(const WorkerResult& result);
WorkerResult resultOf(const WorkerRecord& record);

// Hostile and unlucky inputs, made by make-hostile-files.sh: headers that declare far more
// than their files hold, endless streams, long runs in XMP, a full disk, too little memory,
// many pages and a drawing's filter. Each run must end by itself with the exit code and the one
// line of its row, within generous bounds of time and of peak memory measured here, and leave no
// temporary file behind. The bounds guard against hangs and bombs; they are no speed goals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/TestFiles.h"

namespace {

// What runBounded learns of one run. The exit code also stays -1 when a signal ends the shell or
// when no pipe could be made; the rows expect 0 or 5, so such a run fails its row.
struct Measured {
    int exitCode = -1;  // -1 when killed at the time bound
    std::string errors;
    double seconds = 0;
    long peakMebibytes = 0;
};

// Runs the shell line in folder, with VORN naming the command, and kills its whole process
// group once it has run longer than the bound.
Measured runBounded(const std::string& folder, const std::string& line, int boundSeconds) {
    Measured measured;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return measured;
    }
    // Taken before the fork, so that the time bound and the seconds reported include starting the
    // shell.
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        // Makes the child the leader of a group numbered by its own pid, which the shell's
        // children join. The kill below can then reach a whole pipeline, such as the cat that
        // feeds endless zeros to vorn.
        setpgid(0, 0);
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        if (chdir(folder.c_str()) == 0 && setenv("VORN", VORN_COMMAND, 1) == 0) {
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        }
        // Reached when the folder, the variable or the shell fails. _exit leaves alone the output
        // buffers copied from the test process, which exit would flush a second time, and 127 is a
        // code that no row expects.
        _exit(127);
    }
    // The parent must give up its own writing end: while it is open, read cannot report the end of
    // the errors, and every run would last until its deadline and be killed.
    close(pipeEnds[1]);
    auto deadline = start + std::chrono::seconds(boundSeconds);
    for (;;) {
        // Worked out anew on each turn, so the bound holds for the whole run: a command that keeps
        // writing errors gains no time by it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd errors = {pipeEnds[0], POLLIN, 0};
        // The count is tested first because poll takes a negative timeout to mean waiting without
        // limit. A result of 0 from poll means that the time ran out with nothing to read.
        if (left.count() <= 0 || poll(&errors, 1, int(left.count())) == 0) {
            kill(-child, SIGKILL);
            break;
        }
        char chunk[4096];
        ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        // The end comes when the last process that holds the writing end has closed it. Reading
        // until then, before waiting for the child, keeps a run with many errors from blocking on
        // a full pipe while the parent waits for it to exit.
        if (got <= 0) {
            break;
        }
        measured.errors.append(chunk, size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage = {};
    // Needed after a kill too, or the child would remain as a zombie. wait4 gives the resource
    // usage of this one child, with that of the descendants it has waited for, where getrusage
    // would mix in the earlier rows. The peak is that of the largest single process, not a sum,
    // and Linux gives it in KiB, hence the division by 1024.
    wait4(child, &status, 0, &usage);
    measured.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.peakMebibytes = usage.ru_maxrss / 1024;
    if (WIFEXITED(status)) {
        measured.exitCode = WEXITSTATUS(status);
    }
    return measured;
}

// Standard error less the sanitizers' own reports of allocations they refused.
std::string vornLines(const std::string& errors) {
    std::string lines;
    size_t at = 0;
    while (at < errors.size()) {
        size_t end = errors.find('\n', at);
        // The newline stays with its line, so that the caller can still tell one line from two. A
        // last line without a newline runs to the end of the text, which also ends the loop.
        end = end == std::string::npos ? errors.size() : end + 1;
        // A report's line starts with the process number between equals signs: "==12==WARNING" is
        // dropped, while "vorn: a.png" is kept.
        if (errors.compare(at, 2, "==") != 0) {
            lines += errors.substr(at, end - at);
        }
        at = end;
    }
    return lines;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers reserve terabytes of address space, so ulimit -v cannot run them; their
// allocator refuses large blocks instead, which fails the same allocations.
const char tightMemory[] =
    "export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1";
// A command that does nothing, so that the rows can join either form to theirs with a semicolon.
const char roomyMemory[] = "true";
#else
// ulimit -v counts in KiB: 300000 is about 293 MiB of address space, and the 700000 below about
// 684 MiB.
const char tightMemory[] = "ulimit -v 300000";
const char roomyMemory[] = "ulimit -v 700000";
#endif

class HostileInputTest : public ScratchDirectory {};

TEST_F(HostileInputTest, EveryRunEndsInTimeWithinItsMemoryAndWithOneLine) {
    tool(VORN_SOURCE_DIR "/tools/vorn/input/tests/make-hostile-files.sh .");
    // exec makes the shell become vorn, so the exit code and the peak measured are vorn's own.
    // Limits set earlier in the same line stay in force through it.
    const std::string both = "exec $VORN mirror --direction both ";
    const struct {
        const char* name;
        std::string line;
        int exitCode;
        const char* message;  // what the one line holds; "" for a run that succeeds silently
        // "-" stands for standard output, where no file is expected whatever the exit code.
        const char* output;   // written on success, absent on failure
        // Passed to runBounded as the time after which the run is killed, so a row that takes too
        // long fails by its exit code of -1.
        int seconds;
        long peakMebibytes;
    } cases[] = {
        {"XMP with long runs, JPEG", both + "long-runs-xmp.jpg out.jpg", 0, "", "out.jpg", 30,
         1024},
        {"XMP with long runs, PNG", both + "long-runs-xmp.png out.png", 0, "", "out.png", 30, 1024},
        {"XMP with long runs, TIFF", both + "long-runs-xmp.tif out.tif", 0, "", "out.tif", 30,
         1024},
        {"progressive JPEG declaring 20000x20000",
         both + "--max-memory 2600M declares-20000-progressive.jpg out.png", 5,
         "cannot be read as JPEG: the image data is damaged or cut short", "out.png", 20, 512},
        {"baseline JPEG declaring 20000x20000",
         both + "--max-memory 2600M declares-20000-baseline.jpg out.png", 5,
         "cannot be read as JPEG: the image data is damaged or cut short", "out.png", 20, 512},
        {"animated WebP on a 16383x16383 canvas",
         both + "--max-memory 2600M canvas-16383.webp out.webp", 5,
         "more than the 2.5 GiB vorn may use; see --max-memory", "out.webp", 20, 512},
        {"progressive 8000x6000 JPEG over its limit",
         both + "--max-memory 400M progressive-8000.jpg out.jpg", 5,
         "more than the 400 MiB vorn may use; see --max-memory", "out.jpg", 20, 400},
        {"progressive 8000x6000 JPEG within its limit",
         both + "--max-memory 1200M progressive-8000.jpg out.jpg", 0, "", "out.jpg", 60, 1200},
        {"progressive 4000x3000 JPEG with too little memory",
         std::string(tightMemory) + "; " + both + "progressive-4000.jpg out.jpg", 5, "memory",
         "out.jpg", 30, 512},
        {"progressive 4000x3000 JPEG with just enough memory",
         std::string(roomyMemory) + "; " + both + "progressive-4000.jpg out.jpg", 0, "", "out.jpg",
         30, 700},
#if !defined(__SANITIZE_ADDRESS__)
        // Threads' stacks and the libraries take address space that no resident figure shows.
        {"3000x2000 PNG with 390 MiB of address space",
         "ulimit -v 400000; " + both + "noisy-3000.png out.png", 0, "", "out.png", 30, 390},
        {"three 3000x2000 PNGs by one worker with 390 MiB of address space",
         "ulimit -v 400000; cp noisy-3000.png n1.png && cp noisy-3000.png n2.png && exec $VORN "
         "mirror -q -d b -j 1 -O outs noisy-3000.png n1.png n2.png",
         0, "", "outs", 60, 450},
        {"3000x2000 PNG with 290 MiB of address space, refused before decoding",
         "ulimit -v 300000; " + both + "noisy-3000.png out.png", 5,
         "vorn: noisy-3000.png: not enough memory: needs about", "out.png", 10, 290},
#endif
        {"/dev/zero as the input file", both + "/dev/zero out.png", 5,
         "vorn: /dev/zero: is not in an image format that vorn can read", "out.png", 10, 512},
        {"/dev/zero on standard input", both + "- out.png < /dev/zero", 5,
         "vorn: -: is not in an image format that vorn can read", "out.png", 10, 512},
        {"/dev/full on standard input", both + "- out.png < /dev/full", 5,
         "vorn: -: is not in an image format that vorn can read", "out.png", 10, 512},
        {"TIFF signature then endless zeros on standard input",
         "(printf 'II*\\000'; cat /dev/zero) | $VORN mirror --direction both --max-memory 300M - "
         "out.png",
         5, "of the 300 MiB vorn may use that are left to hold it; see --max-memory", "out.png", 30,
         300},
        {"plain PPM declaring 32767x32767", both + "declares-32767.ppm out.png", 5,
         "cannot be read as PNM: the image data is damaged or cut short", "out.png", 10, 512},
        {"JPEG 2000 to a file past the size limit",
         "ulimit -f 64; " + both + "random-1000.png out.jp2", 5,
         "vorn: out.jp2: cannot be written: File too large", "out.jp2", 30, 1024},
        {"PNG, read back as it is written, to a file past the size limit",
         "ulimit -f 64; " + both + "random-1000.png out.png", 5,
         "vorn: out.png: cannot be written: File too large", "out.png", 30, 1024},
        {"JPEG 2000 to standard output, spooled past the size limit",
         "ulimit -f 64; TMPDIR=. " + both + "--format jp2 random-1000.png - > /dev/null", 5,
         "vorn: -: cannot be written: File too large", "-", 30, 1024},
        {"JPEG XL with garbled data", both + "garbled.jxl out.png", 5,
         "cannot be read as JPEG XL: the image data is damaged or cut short", "out.png", 20, 512},
        {"SVG with a blur filter under a limit of 200 MiB",
         both + "--max-memory 200M blur-filter.svg out.png", 5,
         "vorn: blur-filter.svg: is a drawing in SVG, which vorn does not render", "out.png", 10,
         200},
        {"SVG behind a long comment, named as a PNG",
         both + "--max-memory 200M commented-svg.png out.png", 5,
         "vorn: commented-svg.png: is a drawing in SVG, which vorn does not render", "out.png", 10,
         200},
        {"PostScript drawing", both + "drawing.ps out.png", 5,
         "vorn: drawing.ps: is a drawing in PostScript, which vorn does not render", "out.png", 10,
         200},
        {"1000 TIFF pages", both + "pages-1000.tif out.tif", 0, "", "out.tif", 60, 1024},
        {"4000 GIF frames", both + "pages-4000.gif out.gif", 0, "", "out.gif", 60, 1024},
        {"4000 TIFF pages", both + "pages-4000.tif out.tif", 0, "", "out.tif", 60, 1024},
        {"10000 TIFF pages", both + "pages-10000.tif out.tif", 0, "", "out.tif", 120, 1024},
    };
    for (const auto& c : cases) {
        Measured run = runBounded(directory, c.line, c.seconds);
        std::string lines = vornLines(run.errors);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.errors;
        if (c.exitCode == 0) {
            EXPECT_EQ(lines, "") << c.name;
        } else {
            // The first newline must be the last character: "vorn: x\n" has it at 7, with a size
            // of 8. Empty text passes here, as both sides are then npos, and is caught by the next
            // check, since every failing row has a message.
            EXPECT_EQ(lines.find('\n'), lines.size() - 1) << c.name << ": " << lines;
            EXPECT_NE(lines.find(c.message), std::string::npos) << c.name << ": " << lines;
            // An allocation that fails is never reported as damage.
            bool saysDamaged = lines.find("damaged") != std::string::npos;
            // Compared both ways: a row whose message speaks of damage must report it, and the
            // other failing rows must not.
            EXPECT_EQ(saysDamaged, std::string(c.message).find("damaged") != std::string::npos)
                << c.name << ": " << lines;
        }
        EXPECT_LE(run.peakMebibytes, c.peakMebibytes) << c.name;
        std::vector<std::string> names = entries();
        bool written = false;
        for (const std::string& name : names) {
            // The inputs and copies made by a row lie in the same folder, so leftovers are told by
            // the start of their name and not by comparing the whole listing.
            EXPECT_NE(name.compare(0, 6, ".vorn-"), 0) << c.name << " left " << name;
            written = written || name == c.output;
        }
        EXPECT_EQ(written, c.exitCode == 0 && std::string(c.output) != "-") << c.name;
        // Many rows write to the same name, so an output left here would count as written by a
        // later run that must fail.
        std::remove(path(c.output).c_str());
        std::printf("%-58s exit %3d %6.2f s %5ld MiB\n", c.name, run.exitCode, run.seconds,
                    run.peakMebibytes);
    }
}

}  // namespace

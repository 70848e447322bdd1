// A batch's workers live for the whole batch: one worker takes file after file, a file whose
// worker crashes fails alone and a new worker takes the next, the batch's signals reach every
// worker, and the memory budget holds for the files running, streams included. The test hook
// parks a run at a known point (see run/Phases.h), so that no test depends on timing except
// where one watches, for a bounded moment, that something does not happen.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

class WorkerTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        // Large enough for several tiles, so that a parked filter is still running.
        tool(
            "mkdir in && convert -seed 8 -size 300x200 xc: +noise Random in/a.png && "
            "convert -seed 9 -size 300x200 xc: +noise Random in/b.png && "
            "convert -seed 10 -size 300x200 xc: +noise Random in/c.png");
    }
    // The batch's worker processes, by their process ids.
    std::vector<pid_t> workersOf(const RunningCommand& run) {
        std::string listed = shell("pgrep -P " + std::to_string(run.pid())).out;
        std::vector<pid_t> workers;
        for (size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos;
             start = end + 1) {
            workers.push_back(pid_t(std::stol(listed.substr(start, end - start))));
        }
        return workers;
    }
    std::string mirrorDifference(const std::string& output, const std::string& input) {
        tool("convert '" + input + "' -flop ref.png");
        std::string difference = pixelDifference(output, "ref.png");
        tool("rm ref.png");
        return difference;
    }
    std::string temporaryFiles() { return tool("find . -name '.vorn-*'"); }
    // Whether a reader has the pipe open within a second: a writer's open that does not wait
    // finds one, or fails with ENXIO.
    bool readerOpensWithinASecond(const std::string& fifo) {
        for (int tries = 0; tries < 20; ++tries) {
            int end = open(path(fifo).c_str(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) {
                close(end);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void feed(const std::string& fifo, const std::string& file) {
        int end = open(path(fifo).c_str(), O_WRONLY);  // once the run reads it
        std::string bytes = readFile(path(file));
        EXPECT_EQ(write(end, bytes.data(), bytes.size()), ssize_t(bytes.size())) << fifo;
        close(end);
    }
};

TEST_F(WorkerTest, OneWorkerTakesFileAfterFile) {
    RunningCommand run(directory, {"mirror", "-d", "h", "-j", "1", "-O", "out", "in"},
                       {"VORN_TEST_HOOK=hold:filtering"});
    std::vector<pid_t> seen;
    for (const char* file : {"a.png", "b.png", "c.png"}) {
        ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n") << file;
        std::vector<pid_t> workers = workersOf(run);
        ASSERT_EQ(workers.size(), 1u) << file;
        seen.push_back(workers[0]);
        kill(workers[0], SIGUSR1);
    }
    run.wait();
    EXPECT_EQ(run.exitCode(), 0) << run.remainingErrors();
    EXPECT_EQ(run.remainingErrors(), "vorn: 3 mirrored, 0 failed\n");
    EXPECT_EQ(seen, std::vector<pid_t>(3, seen[0])) << "the same worker mirrored all three";
    for (const char* file : {"a.png", "b.png", "c.png"}) {
        EXPECT_EQ(mirrorDifference(std::string("out/") + file, std::string("in/") + file), "")
            << file;
    }
}

// A codec that crashes on one hostile file takes its worker with it, as an abort would.
TEST_F(WorkerTest, AFileThatCrashesItsWorkerFailsAloneAndANewWorkerTakesTheNext) {
    Outcome outcome = vorn("mirror -d h -j 1 -O out in");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    tool("rm -r out");
    outcome = shell("VORN_TEST_HOOK=abort:filtering:in/b.png " + std::string(VORN_COMMAND) +
                    " mirror -d h -j 1 -O out in");
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_EQ(outcome.err,
              "vorn: in/b.png: its run was ended by signal 6\nvorn: 2 mirrored, 1 failed\n");
    EXPECT_EQ(mirrorDifference("out/a.png", "in/a.png"), "");
    EXPECT_EQ(mirrorDifference("out/c.png", "in/c.png"), "") << "mirrored after the crash";
    EXPECT_EQ(tool("ls -A out"), "a.png\nc.png\n") << "no temporary file left";
}

// A worker parked in its filter and one waiting for room (the budget fits one file at a time)
// are both stopped, and neither leaves anything behind.
TEST_F(WorkerTest, SignalsReachRunningAndWaitingWorkers) {
    Outcome refused = vorn("mirror -d h --max-memory 1 in/a.png need.png");
    size_t at = refused.err.find("needs about ");
    ASSERT_NE(at, std::string::npos) << refused.err;
    double need = std::stod(refused.err.substr(at + 12));
    std::string limit = std::to_string(int(need * 1.5)) + "M";
    const struct {
        int signalNumber;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        tool("rm -rf out");
        RunningCommand run(
            directory, {"mirror", "-d", "h", "-j", "2", "--max-memory", limit, "-O", "out", "in"},
            {"VORN_TEST_HOOK=pause:filtering"});
        ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n") << c.name;
        std::vector<pid_t> workers = workersOf(run);
        EXPECT_EQ(workers.size(), 2u) << c.name;
        run.signal(c.signalNumber);
        run.wait();
        if (c.signalNumber == SIGINT) {
            EXPECT_EQ(run.exitCode(), 130) << c.name;
            EXPECT_EQ(run.remainingErrors(), "vorn: stopped: 0 mirrored, 0 failed, 3 not done\n");
        } else {
            EXPECT_TRUE(run.killedBy(c.signalNumber)) << c.name;
        }
        for (pid_t worker : workers) {
            EXPECT_NE(kill(worker, 0), 0) << c.name << ": worker " << worker << " has gone";
        }
        EXPECT_EQ(temporaryFiles(), "") << c.name;
    }
}

// Without --jobs the pool starts with one worker and grows as the work pays for it; files that
// run longer than a worker's start-up, as a parked one does, get a worker each at once, up to
// one per core.
TEST_F(WorkerTest, WithoutJobsFilesThatRunLongGetAWorkerEach) {
    size_t cores = std::stoul(tool("nproc"));
    RunningCommand run(directory, {"mirror", "-d", "h", "-O", "out", "in"},
                       {"VORN_TEST_HOOK=pause:filtering"});
    for (size_t parked = 0; parked < std::min<size_t>(3, cores); ++parked) {
        EXPECT_EQ(run.nextErrorLineWithin(20000), "vorn: paused while filtering\n")
            << parked << " parked";
    }
    EXPECT_EQ(workersOf(run).size(), std::min<size_t>(3, cores));
    run.signal(SIGINT);
    run.wait();
    EXPECT_EQ(run.exitCode(), 130);
    EXPECT_EQ(temporaryFiles(), "");
}

// With room for one file at a time, the second file's run waits before it decodes, where its
// reading would park it.
TEST_F(WorkerTest, TheBudgetHoldsForTheFilesRunningWithLongLivedWorkers) {
    Outcome refused = vorn("mirror -d h --max-memory 1 in/a.png need.png");
    size_t at = refused.err.find("needs about ");
    ASSERT_NE(at, std::string::npos) << refused.err;
    std::string limit = std::to_string(int(std::stod(refused.err.substr(at + 12)) * 1.5)) + "M";
    RunningCommand run(directory,
                       {"mirror", "-d", "h", "-j", "3", "--max-memory", limit, "-O", "out", "in"},
                       {"VORN_TEST_HOOK=hold:reading"});
    ASSERT_EQ(run.nextErrorLine(), "vorn: paused while reading\n");
    for (const char* file : {"b.png", "c.png", ""}) {
        std::vector<pid_t> workers = workersOf(run);
        EXPECT_EQ(run.nextErrorLineWithin(500), "") << "no run reads beside the one parked";
        for (pid_t worker : workers) {
            kill(worker, SIGUSR1);  // only the parked one goes on
        }
        if (*file != '\0') {
            ASSERT_EQ(run.nextErrorLine(), "vorn: paused while reading\n") << file;
        }
    }
    run.wait();
    EXPECT_EQ(run.exitCode(), 0) << run.remainingErrors();
    EXPECT_EQ(run.remainingErrors(), "vorn: 3 mirrored, 0 failed\n");
}

// A stream cannot be sized before it is read: it is held at the whole room until its run
// knows its need, so two streams are not read at once.
TEST_F(WorkerTest, AStreamIsHeldAtTheWholeRoomWhileItIsRead) {
    ASSERT_EQ(mkfifo(path("one.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("two.png").c_str(), 0600), 0);
    RunningCommand run(directory, {"mirror", "-d", "h", "-j", "2", "--max-memory", "1G", "-O",
                                   "out", "one.png", "two.png"});
    int first = open(path("one.png").c_str(), O_WRONLY);  // once the first run reads it
    ASSERT_GE(first, 0);
    EXPECT_FALSE(readerOpensWithinASecond("two.png")) << "the second stream waits";
    std::string bytes = readFile(path("in/a.png"));
    EXPECT_EQ(write(first, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(first);
    feed("two.png", "in/b.png");
    run.wait();
    EXPECT_EQ(run.exitCode(), 0) << run.remainingErrors();
    EXPECT_EQ(mirrorDifference("out/one.png", "in/a.png"), "");
    EXPECT_EQ(mirrorDifference("out/two.png", "in/b.png"), "");
}

// A file whose output is in place when the batch is stopped counts as mirrored, so that the
// count says exactly which files were replaced.
TEST_F(WorkerTest, AFileStoppedJustAfterItsOutputIsInPlaceCountsAsMirrored) {
    RunningCommand run(directory, {"mirror", "-d", "h", "-j", "1", "-O", "out", "in"},
                       {"VORN_TEST_HOOK=pause:committed:in/b.png"});
    ASSERT_EQ(run.nextErrorLine(), "vorn: paused while committed\n");
    run.signal(SIGINT);
    run.wait();
    EXPECT_EQ(run.exitCode(), 130);
    EXPECT_EQ(run.remainingErrors(), "vorn: stopped: 2 mirrored, 0 failed, 1 not done\n");
    EXPECT_EQ(tool("ls -A out"), "a.png\nb.png\n");
    EXPECT_EQ(mirrorDifference("out/b.png", "in/b.png"), "");
}

// A worker killed between putting its output in place and saying so: the batch finds the output
// there, and counts the file as mirrored, so that nobody mirrors it again (with --in-place,
// back to what it was).
TEST_F(WorkerTest, AWorkerKilledBeforeItSaysItsOutputIsInPlaceCountsTheFileAsMirrored) {
    const struct {
        std::vector<std::string> arguments;
        const char* output;  // of in/b.png
    } cases[] = {
        {{"-O", "out", "in"}, "out/b.png"},
        {{"--in-place", "in"}, "in/b.png"},
    };
    tool("cp in/b.png b-original.png");
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"mirror", "-d",       "h",      "-j",
                                              "1",      "--report", "r.jsonl"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunningCommand run(directory, arguments, {"VORN_TEST_HOOK=die-unsaid:writing:in/b.png"});
        run.wait();
        EXPECT_EQ(run.exitCode(), 0) << c.output;
        EXPECT_EQ(run.remainingErrors(), "vorn: 3 mirrored, 0 failed\n") << c.output;
        EXPECT_EQ(mirrorDifference(c.output, "b-original.png"), "") << c.output;
        EXPECT_NE(readFile(path("r.jsonl"))
                      .find("\"input\":\"in/b.png\",\"output\":\"" + std::string(c.output) +
                            "\",\"status\":\"mirrored\""),
                  std::string::npos)
            << readFile(path("r.jsonl"));
        EXPECT_EQ(temporaryFiles(), "") << c.output;
    }
}

// The batch holds a channel for each worker and nothing for each file: a batch of any length
// runs within the same few descriptors.
TEST_F(WorkerTest, TheBatchHoldsNoDescriptorForEachFile) {
    tool("for i in $(seq 1 20); do cp in/a.png in/copy-$i.png; done");
    RunningCommand run(directory, {"mirror", "-d", "h", "-j", "15", "-O", "out", "in"},
                       {"VORN_TEST_HOOK=pause:filtering"});
    for (int parked = 0; parked < 15; ++parked) {
        ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n") << parked;
    }
    std::string open = tool("ls /proc/" + std::to_string(run.pid()) + "/fd | wc -l");
    EXPECT_LE(std::stoi(open), 22) << "15 workers, 23 files";
    run.signal(SIGINT);
    run.wait();
    EXPECT_EQ(run.exitCode(), 130);
    EXPECT_EQ(temporaryFiles(), "");
}

}  // namespace

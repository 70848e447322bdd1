// SIGINT, SIGTERM and SIGHUP while vorn mirror reads, filters or writes: the temporary file
// goes and the earlier output stays. The test hook parks the run in the phase first, so no
// test depends on timing.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/RunningCommand.h"
#include "testing/TestFiles.h"

namespace {

class SignalTest : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        tool("convert -seed 9 -size 300x200 xc: +noise Random in.png");
        writeFile(path("out.png"), "an earlier result");
    }
    void expectNothingLeftBehind(const std::string& label) {
        EXPECT_EQ(readFile(path("out.png")), "an earlier result") << label;
        EXPECT_EQ(entries(), (std::vector<std::string>{"in.png", "out.png"})) << label;
    }
};

const std::vector<std::string> mirrorWords = {"mirror", "--direction", "both", "in.png", "out.png"};

TEST_F(SignalTest, EverySignalInEveryPhaseRemovesTheTemporaryFile) {
    const struct {
        const char* phase;
        int signalNumber;
        const char* signalName;
    } cases[] = {
        {"reading", SIGINT, "SIGINT"},     {"reading", SIGTERM, "SIGTERM"},
        {"reading", SIGHUP, "SIGHUP"},     {"filtering", SIGINT, "SIGINT"},
        {"filtering", SIGTERM, "SIGTERM"}, {"filtering", SIGHUP, "SIGHUP"},
        {"writing", SIGINT, "SIGINT"},     {"writing", SIGTERM, "SIGTERM"},
        {"writing", SIGHUP, "SIGHUP"},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.signalName) + " while " + c.phase;
        RunningCommand run(directory, mirrorWords,
                           {std::string("VORN_TEST_HOOK=pause:") + c.phase});
        ASSERT_EQ(run.nextErrorLine(), std::string("vorn: paused while ") + c.phase + "\n")
            << label;
        EXPECT_EQ(entries().size(), 3u) << label << ": the temporary file is there meanwhile";
        run.signal(c.signalNumber);
        run.wait();
        if (c.signalNumber == SIGINT) {
            EXPECT_EQ(run.exitCode(), 130) << label;
        } else {
            EXPECT_TRUE(run.killedBy(c.signalNumber)) << label << ": ends by the signal itself";
        }
        expectNothingLeftBehind(label);
    }
}

TEST_F(SignalTest, CtrlCWhileFilteringStopsTheFilterAsAHostsEscapeDoes) {
    RunningCommand run(directory, mirrorWords, {"VORN_TEST_HOOK=pause:filtering"});
    ASSERT_EQ(run.nextErrorLine(), "vorn: paused while filtering\n");
    run.signal(SIGINT);
    run.wait();
    EXPECT_EQ(run.exitCode(), 130);
    EXPECT_EQ(run.remainingErrors(), "vorn: in.png: cancelled\n");
    expectNothingLeftBehind("SIGINT while filtering");
}

TEST_F(SignalTest, SignalWhileWaitingForInputFromAPipe) {
    ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0600), 0);
    RunningCommand run(directory, {"mirror", "--direction", "both", "fifo.png", "out.png"});
    std::string half = readFile(path("in.png"));
    half.resize(half.size() / 2);
    {
        // Half a file and no end: the reader cannot finish, so it is reading when the signal
        // comes, waiting in the system for more.
        std::ofstream pipe(path("fifo.png"), std::ios::binary);  // open once vorn opens it
        pipe << half << std::flush;
        run.signal(SIGTERM);
        run.wait();
    }
    EXPECT_TRUE(run.killedBy(SIGTERM)) << run.remainingErrors();
    unlink(path("fifo.png").c_str());
    expectNothingLeftBehind("SIGTERM while reading a pipe");
}

}  // namespace

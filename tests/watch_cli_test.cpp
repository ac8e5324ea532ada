// --watch through the real binary: a departure while it runs gives its LEFT line,
// and the process ends by itself after 25 seconds with status 0.
#include "tests/support/scratch.h"
#include "tests/watch_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::Scratch;
using namespace watch_support;
using namespace std::chrono_literals;

TEST(WatchMode, PrintsDeparturesForTwentyFiveSecondsThenEnds) {
    const char* binary = std::getenv("ROOMWELL_BINARY");
    ASSERT_NE(binary, nullptr);
    Scratch home;
    Scratch s;
    const std::string root = s.dir("watched");
    s.file("watched/sub/say \"hi\".txt", 3);
    s.file("watched/back\\slash.md", 3);

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const auto started = Clock::now();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        setenv("HOME", home.path().c_str(), 1);
        setenv("LANGUAGE", "en", 1);
        execl(binary, binary, "--watch", root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);

    // Ready once it watches both folders.
    ASSERT_TRUE(eventually([&] { return watched(root, pid) && watched(root + "/sub", pid); }));
    ASSERT_EQ(::unlink((root + "/sub/say \"hi\".txt").c_str()), 0);
    ASSERT_EQ(::unlink((root + "/back\\slash.md").c_str()), 0);

    // Everything it prints, until it ends by itself (killed after a minute).
    std::string text;
    std::optional<Clock::time_point> firstLine;
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "still running after a minute";
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
        if (!firstLine && text.find('\n') != std::string::npos) firstLine = Clock::now();
    }
    const auto ended = Clock::now();
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "LEFT [\"back\\\\slash.md\", \"say \\\"hi\\\".txt\"]\n");
    // The line came out while it ran, not at the end.
    ASSERT_TRUE(firstLine.has_value());
    EXPECT_LT(*firstLine - started, 20s);
    EXPECT_GE(ended - started, 25s);
}

// The stop requests: a signal to the process reaches the event loop, and the watcher leaves the
// handlers it found behind it.
#include <unistd.h>

#include <csignal>

#include "IoSupport.h"
#include "app/SignalWatcher.h"

namespace {

extern "C" void Earlier(int) {}

TEST(SignalWatcherTest, AStopSignalToTheProcessReachesTheEventLoop) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        CSignalWatcher watcher;
        int received = 0;
        QObject::connect(&watcher, &CSignalWatcher::received, [&] { ++received; });
        ASSERT_EQ(::kill(::getpid(), number), 0);
        EXPECT_TRUE(WaitFor([&] { return received == 1; })) << "signal " << number;
    }
}

TEST(SignalWatcherTest, TheHandlersFoundBeforeAreBackOnceItIsGone) {
    struct sigaction earlier {};
    earlier.sa_handler = Earlier;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGHUP, &earlier, &saved), 0);
    { const CSignalWatcher watcher; }
    struct sigaction now {};
    ::sigaction(SIGHUP, &saved, &now);
    EXPECT_EQ(now.sa_handler, &Earlier);
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "platform/process_self.h"
#include "platform/processes.h"

using namespace quorrel;

TEST(ProcessIsRunning, TellsRunningFromEndedAndImpossibleIds) {
    EXPECT_TRUE(process_is_running(current_process_id()));
    EXPECT_TRUE(process_is_running(static_cast<uint32_t>(::getppid())));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Ended but not reaped yet: its id is still taken.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(process_is_running(static_cast<uint32_t>(child)));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(process_is_running(static_cast<uint32_t>(child)));

    // Ids that kill() would read as process groups or as "every process".
    EXPECT_FALSE(process_is_running(0));
    EXPECT_FALSE(process_is_running(static_cast<uint32_t>(INT_MAX) + 1));
    EXPECT_FALSE(process_is_running(UINT32_MAX));
}

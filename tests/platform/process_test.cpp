#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace vsk {
namespace {

// Runs Body in a child process (whose signal dispositions the test may
// change) and gives its exit status: Body's result, 100 + a failed step.
int InChild(int (*Body)()) {
  const pid_t child = fork();
  if (child == 0) _exit(Body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Process, ExitStatusesAsTheProgramsGiveThem) {
  EXPECT_EQ(RunAndWait("sh", {"-c", "exit 3"}, ""), 3);
  EXPECT_EQ(RunAndWait("sh", {"-c", "kill -TERM $$"}, ""), 128 + SIGTERM);
  EXPECT_EQ(RunAndWait("no-such-program-anywhere", {}, ""), std::nullopt);
}

// Started with SIGCHLD ignored (inherited across exec), every child would
// be reaped by the system and its status lost: a failing program would
// pass for one that succeeded.
TEST(Process, AnIgnoredSigchldIsSetBack) {
  EXPECT_EQ(InChild([] {
              std::signal(SIGCHLD, SIG_IGN);
              if (RunAndWait("sh", {"-c", "exit 3"}, "") != 3) return 101;
              if (RunAndWait("true", {}, "") != 0) return 102;
              // The program started meets the default too (its own children
              // would otherwise be lost the same way): grep finds SIGCHLD's
              // bit clear among the signals it ignores (exit 1: no match).
              if (RunAndWait("grep", {"-qE", "^SigIgn:[[:space:]]*[0-9a-f]*[13579bdf][0-9a-f]{4}$", "/proc/self/status"},
                             "") != 1)
                return 103;
              return 0;
            }),
            0);
}

// A status that cannot be learned (the child was reaped elsewhere) is no
// success.
TEST(Process, AnUnknownStatusIsAFailure) {
  const auto status = RunAndWait("true", {}, "", [] {
    int ignored = 0;
    while (waitpid(-1, &ignored, 0) < 0 && errno == EINTR) {
    }
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, kUnknownExitStatus);
  EXPECT_NE(*status, 0);
}

}  // namespace
}  // namespace vsk

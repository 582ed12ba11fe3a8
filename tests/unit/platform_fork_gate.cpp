// The fork() gate: the handlers of the parts that join it run in the order
// pthread_atfork gives separate registrations, in the parent and in the
// child, and a gate without room refuses a part rather than dropping one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/fork_gate.h"

namespace {

std::string g_ran;

template <char Part, char When>
void Note()
{
    g_ran += When;
    g_ran += Part;
    g_ran += ' ';
}

void Nothing() {}

// What the handlers wrote in the parent, and in the child (which hands it
// back through a pipe).
void ForkOnce(std::string *parent, std::string *child)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    g_ran.clear();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ssize_t put = write(fds[1], g_ran.data(), g_ran.size());
        _exit(put == static_cast<ssize_t>(g_ran.size()) ? 0 : 1);
    }
    *parent = g_ran;
    close(fds[1]);
    char buf[256];
    child->clear();
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
        child->append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ForkGate, RunsPreparesInReverseAndTheRestInTheOrderOfJoiningThenRefusesWhenFull)
{
    ASSERT_TRUE(PL_JoinForkGate(Note<'A', 'p'>, Note<'A', 'q'>, Note<'A', 'c'>));
    ASSERT_TRUE(PL_JoinForkGate(Note<'B', 'p'>, nullptr, Note<'B', 'c'>));
    ASSERT_TRUE(PL_JoinForkGate(Note<'C', 'p'>, Note<'C', 'q'>, nullptr));

    std::string parent, child;
    ForkOnce(&parent, &child);
    EXPECT_EQ(parent, "pC pB pA qA qC ");
    EXPECT_EQ(child, "pC pB pA cA cB ");

    int joined = 0;
    while (joined < 100 && PL_JoinForkGate(Nothing, Nothing, Nothing))
        ++joined;
    EXPECT_LT(joined, 100);
    ForkOnce(&parent, &child);
    EXPECT_EQ(parent, "pC pB pA qA qC ");
    EXPECT_EQ(child, "pC pB pA cA cB ");
}

}  // namespace

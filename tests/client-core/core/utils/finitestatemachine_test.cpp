/*
 * Checks a state holder whose guarded move succeeds only from the expected state, while a plain
 * set takes effect from any state. Each test takes a read or write locker before it touches the
 * state and holds it while doing so.
 */
#include "core/utils/finitestatemachine.h"

#include <gtest/gtest.h>

namespace {

enum class FsmTestState { A, B, C };

}  // namespace

TEST(FiniteStateMachineTest, TransitionMovesOnlyFromTheExpectedState)
{
    struct Row
    {
        FsmTestState current, from, to;
        bool moved;
        FsmTestState after;
    };
    const Row rows[] = {
        {FsmTestState::A, FsmTestState::A, FsmTestState::B, true, FsmTestState::B},
        // Already in the target: refused, without an assertion.
        {FsmTestState::B, FsmTestState::A, FsmTestState::B, false, FsmTestState::B},
        // Neither: refused (and reported as a caller's fault).
        {FsmTestState::C, FsmTestState::A, FsmTestState::B, false, FsmTestState::C},
    };
    for (const Row& row : rows) {
        FiniteStateMachine<FsmTestState> machine(row.current);
        auto locker = machine.writeLocker();
        EXPECT_EQ(machine.transition(row.from, row.to), row.moved);
        EXPECT_EQ(machine.state(), row.after);
    }
}

TEST(FiniteStateMachineTest, SetStateIsUnconditionalAndReadersShareTheLock)
{
    FiniteStateMachine<FsmTestState> machine(FsmTestState::A);
    {
        // The block ends the write lock before the read lockers are taken.
        auto locker = machine.writeLocker();
        machine.setState(FsmTestState::C);
    }
    auto first = machine.readLocker();
    // If readers shut each other out, this line would hang instead of failing.
    auto second = machine.readLocker();
    EXPECT_EQ(machine.state(), FsmTestState::C);
}

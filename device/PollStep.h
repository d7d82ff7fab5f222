// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// The steps of the polling machine; the current one is held in the polling timer's Tag. The
// numbers are those of the Tag; 6 names no step.
enum class PollStep {
    SearchStart = 0,     // empty slots 0..3, ask address 0
    SearchAnswer0 = 1,   // SearchAnswer0..3 take the answer of that address and ask the next
    SearchAnswer1 = 2,
    SearchAnswer2 = 3,
    SearchAnswer3 = 4,
    NoScopeWait = 5,     // no scope answered: search again after a pause
    Drain = 7,           // throw away whatever is waiting
    DrainUntilQuiet = 8, // go on only at a tick that finds nothing waiting
    PlainRequest = 9,    // plain request to the selected scope
    CycleStart = 10,     // cycle-start request to the selected scope
    AwaitFrame = 11,     // wait for the frame of CurrentChannel
    // As AwaitFrame, in a cycle whose selected scope did not answer: the other scopes are asked
    // in turn and a waiting command no longer cuts the cycle short, since the selected scope
    // could not take it.
    AwaitFrameAfterMiss = 12,
    // A search again asked an address that the last search did not find, at the end of a cycle:
    // take its answer or pass it by after the short time-out, then start the next cycle.
    SearchAgainAnswer = 13,
};

inline constexpr std::array<PollStep, 13> kPollSteps = {
    PollStep::SearchStart,  PollStep::SearchAnswer0, PollStep::SearchAnswer1,   PollStep::SearchAnswer2,
    PollStep::SearchAnswer3, PollStep::NoScopeWait,  PollStep::Drain,           PollStep::DrainUntilQuiet,
    PollStep::PlainRequest, PollStep::CycleStart,    PollStep::AwaitFrame,      PollStep::AwaitFrameAfterMiss,
    PollStep::SearchAgainAnswer};

// The step that takes the answer of address 0..3 during the search.
constexpr PollStep SearchAnswerStep(int address) {
    return static_cast<PollStep>(static_cast<int>(PollStep::SearchAnswer0) + address);
}

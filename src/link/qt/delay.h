#pragma once

#include <functional>

namespace kavrel {

// Waits at least ms milliseconds while the window goes on handling events: every waiting
// event is handled at least once, also for 0 or a negative count, which return after that.
// While nothing is waiting it blocks until the next event or the deadline, so a pause costs
// no CPU. Clicks, received packets and the window's closing can run nested inside it.
void Delay(int ms);

// Handles the window's events until done() is true; returns at once when it already is. While
// nothing is waiting it blocks until the next event, so a wait costs no CPU: done must become
// true through an event (a queued call, a signal from another thread), after which it is asked
// again. Clicks and the window's closing can run nested inside it, as inside Delay.
void WaitUntil(const std::function<bool()>& done);

} // namespace kavrel

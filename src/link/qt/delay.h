#pragma once

namespace kavrel {

// Waits at least ms milliseconds while the window goes on handling events: every waiting
// event is handled at least once, also for 0 or a negative count, which return after that.
// While nothing is waiting it blocks until the next event or the deadline, so a pause costs
// no CPU. Clicks, received packets and the window's closing can run nested inside it.
void Delay(int ms);

} // namespace kavrel

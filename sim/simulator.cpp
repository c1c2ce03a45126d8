/*
 * Runs the simulated line as one poll loop. Bytes read from the link go either to the controller
 * or to the replay; what comes back gathers in `out_`, which is written as the line takes it. Run
 * first does what is due, then sleeps until the earliest time something falls due again, so a new
 * kind of timed work needs its entry among the wake times too. Times count from construction, and
 * Run holds its caller until the end, so script, replay and trace are set up before it.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace kavrel::sim {

namespace {

// The line is not read while this much waits to go out: a console that writes but never reads
// cannot make the simulator's memory grow without bound.
constexpr std::size_t kOutLimit = 1 << 20;
// The flood is made in slices as the line drains, so a flood of millions costs no memory.
constexpr std::size_t kFloodLowWater = 16 * 1024;
constexpr SimTime kRetryPause{100};

constexpr SimTime kNever = SimTime::max();

void EarliestOf(SimTime& wake, std::optional<SimTime> at) {
    if (at) wake = std::min(wake, *at);
}

} // namespace

Simulator::Simulator(const Options& options, PtyLink& link)
    : options_(options), link_(link), start_(Clock::now()) {
    if (options_.noise) noise_.emplace(options_.seed);
}

// Timed events are queued here once; triggered ones stay in `script_`, where OnItem looks them up
// per item. OnItem uses `script_` unchecked, which holds because the hook is set only here. The
// hook captures `this`, so the object must stay where it is.
void Simulator::UseScript(Script script) {
    script_ = std::move(script);
    for (const ScriptEvent& event : script_->events)
        if (event.at) timed_.push_back({*event.at, event.action});
    controller_.SetHomingSpeedParam(script_->homingSpeed);
    controller_.ItemHandled = [this](std::string_view item, std::vector<std::string>& replies) {
        OnItem(item, replies);
    };
}

void Simulator::UseReplay(std::vector<LineRecordEntry> record) {
    replay_.emplace(std::move(record));
}

bool Simulator::TraceTo(std::FILE* trace) {
    trace_ = trace;
    if (Write(LineRecordHeader({}))) return true;
    trace_ = nullptr;
    return false;
}

// errno is cleared first so that an older error is not taken for this one. EIO stands in when none
// is set: `traceError_` must be nonzero for Trace to stop writing and Run to end.
bool Simulator::Write(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), trace_) == text.size() && std::fflush(trace_) == 0)
        return true;
    traceError_ = errno != 0 ? errno : EIO;
    return false;
}

const std::vector<std::string>& Simulator::ReplayDifferences() const {
    static const std::vector<std::string> none;
    return replay_ ? replay_->Differences() : none;
}

SimTime Simulator::Now() const {
    return std::chrono::duration_cast<SimTime>(Clock::now() - start_);
}

Micros Simulator::NowMicros() const {
    return std::chrono::duration_cast<Micros>(Clock::now() - start_);
}

void Simulator::Trace(LineDirection direction, std::string_view bytes) {
    if (!trace_ || traceError_ != 0) return;
    std::string line;
    AppendRecordLine(line, NowMicros().count(), direction, bytes);
    Write(line);
}

// Noise is mixed in here, as packets join the queue; replayed bytes are added to `out_` directly
// and go out as recorded.
void Simulator::Send(const std::vector<std::string>& packets) {
    for (const std::string& packet : packets)
        out_ += noise_ ? noise_->Mix(packet) : packet;
}

// Packet n carries position n, and the axes take turns: packet 1 is for kAxes[0], packet 2 for the
// next. Stops at the low-water mark and is called again on the next pass of Run.
void Simulator::RefillFlood() {
    if (!flooding_) return;
    while (floodSent_ < options_.flood && out_.size() < kFloodLowWater) {
        ++floodSent_;
        const Axis axis = kAxes[static_cast<std::size_t>((floodSent_ - 1) % kAxes.size())];
        Send({PositionPacket(axis, static_cast<std::int64_t>(floodSent_))});
    }
}

// Delays count from `handling_`, the time the bytes were read: a reply late by 0.5 seconds to an
// item read at 2000 ms is due at 2500. An item may set off several events but is changed by one
// rule at most.
void Simulator::OnItem(std::string_view item, std::vector<std::string>& replies) {
    for (const ScriptEvent& event : script_->events)
        if (!event.at && NamesCommandOf(event.after, item))
            timed_.push_back({handling_ + event.delay, event.action});
    if (const ReplyRule* rule = script_->RuleFor(item)) {
        std::vector<std::string> late;
        ApplyReplyRule(*rule, item, replies, late);
        for (std::string& packet : late)
            late_.push_back({handling_ + rule->delay, std::move(packet)});
    }
}

void Simulator::Perform(const ScriptAction& action, SimTime now) {
    switch (action.kind) {
    case ScriptAction::Kind::Input:
        if (const auto report = controller_.ForceInput(action.input, action.on, now))
            Send({*report});
        break;
    case ScriptAction::Kind::Hangup:
        link_.Unplug();
        Trace(LineDirection::Event, "hangup");
        // A hang-up during another one sets the time anew: 5 seconds from 10 s, then 1 second from
        // 12 s, brings the line back at 13 s.
        downUntil_ = now + action.back;
        break;
    }
}

void Simulator::RunDueScript(SimTime now) {
    if (downUntil_ && now >= *downUntil_) {
        downUntil_.reset();
        link_.Replug();
        Trace(LineDirection::Event, "back");
    }
    // In due order, the earlier-listed first at the same time.
    std::stable_sort(timed_.begin(), timed_.end(),
                     [](const Timed& a, const Timed& b) { return a.due < b.due; });
    while (!timed_.empty() && timed_.front().due <= now) {
        // Copied, since the erase destroys the entry before Perform uses the action.
        const ScriptAction action = timed_.front().action;
        timed_.erase(timed_.begin());
        Perform(action, now);
    }
    std::stable_sort(late_.begin(), late_.end(),
                     [](const LateReply& a, const LateReply& b) { return a.due < b.due; });
    while (!late_.empty() && late_.front().due <= now) {
        Send({late_.front().packet});
        late_.erase(late_.begin());
    }
}

std::optional<SimTime> Simulator::NextScriptDue() const {
    SimTime next = kNever;
    EarliestOf(next, downUntil_);
    for (const Timed& timed : timed_)
        EarliestOf(next, timed.due);
    for (const LateReply& late : late_)
        EarliestOf(next, late.due);
    if (next == kNever) return std::nullopt;
    return next;
}

// The time at which the replay counts as over, or nothing while output is still queued, a reply is
// to come or the console has yet to start. A console that falls silent ends it too: with bytes
// expected at 5000 ms and the last activity at 6000, the quiet time runs from 6000.
std::optional<SimTime> Simulator::ReplayEnd() const {
    if (!replay_ || !out_.empty()) return std::nullopt;
    if (replay_->Done()) return lastActivity_ + kReplayQuiet;
    if (const std::optional<Micros> expected = replay_->ExpectedAt())
        return std::max(std::chrono::duration_cast<SimTime>(*expected), lastActivity_) +
               kReplayQuiet;
    return std::nullopt;
}

void Simulator::OnReadable(SimTime now) {
    std::string bytes;
    const PtyLink::Status status = link_.Read(bytes);
    if (status == PtyLink::Status::Failed) {
        retryAt_ = now + kRetryPause;
        return;
    }
    if (bytes.empty()) return;
    Trace(LineDirection::Sent, bytes);
    if (replay_) {
        lastActivity_ = now;
        replay_->Receive(bytes, std::chrono::duration_cast<Micros>(now));
        return;
    }
    // Set before Receive, as OnItem reads it while the items are handled.
    handling_ = now;
    Send(controller_.Receive(bytes, now));
    if (!flooding_ && options_.flood > 0 && controller_.PacketsHandled() > 0) flooding_ = true;
}

void Simulator::OnWritable() {
    std::size_t written = 0;
    const PtyLink::Status status = link_.Write(out_, written);
    out_.erase(0, written);
    if (status == PtyLink::Status::Failed) retryAt_ = Now() + kRetryPause;
}

Simulator::End Simulator::Run(int stopFd) {
    for (;;) {
        if (traceError_ != 0) return End::TraceFailed;
        SimTime now = Now();
        if (options_.hangupAfter && now >= *options_.hangupAfter) {
            link_.HangUp();
            return End::HungUp;
        }
        if (retryAt_ && now >= *retryAt_) retryAt_.reset();
        if (replay_) {
            const std::string due = replay_->Due(NowMicros());
            if (!due.empty()) {
                out_ += due;
                lastActivity_ = now;
            }
            if (const std::optional<SimTime> end = ReplayEnd(); end && now >= *end) {
                // Finish adds the differences still open at the end, so it has to come before the
                // caller reads them.
                replay_->Finish();
                return End::Replayed;
            }
        } else {
            Send(controller_.Advance(now));
        }
        RunDueScript(now);
        RefillFlood();

        SimTime wake = kNever;
        if (!replay_) EarliestOf(wake, controller_.NextDue());
        if (replay_) {
            // Rounded up: a reply due at 1500 microseconds wakes the loop at 2 ms. Rounded down,
            // the loop would wake at 1 ms and spin with a timeout of 0 until the reply is due.
            if (const std::optional<Micros> due = replay_->NextDue())
                EarliestOf(wake, std::chrono::ceil<SimTime>(*due));
            EarliestOf(wake, ReplayEnd());
        }
        EarliestOf(wake, options_.hangupAfter);
        EarliestOf(wake, retryAt_);
        EarliestOf(wake, NextScriptDue());

        // What the controller sends while a scripted hang-up keeps the line away reaches no one.
        if (downUntil_) out_.clear();
        // poll skips a negative descriptor and leaves its revents at 0, so the line is not touched
        // during a retry pause or a scripted hang-up.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {-1, 0, 0}};
        if (!retryAt_ && !downUntil_) {
            fds[1].fd = link_.MasterFd();
            // POLLOUT is asked for only while something is queued; a line with room would
            // otherwise end every poll at once.
            fds[1].events = static_cast<short>((out_.size() < kOutLimit ? POLLIN : 0) |
                                               (out_.empty() ? 0 : POLLOUT));
        }
        int timeout = -1;
        // A wake time already past gives 0. A wait over a minute is cut short and taken up again
        // on the next pass: 90 seconds become 60 and then 30.
        if (wake != kNever)
            timeout = static_cast<int>(std::clamp<SimTime::rep>((wake - now).count(), 0, 60000));
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return End::Stopped;
        if (fds[0].revents != 0) return End::Stopped;

        // Read again because poll may have slept; the old time would date the bytes before they
        // came.
        now = Now();
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // With the simulator's own slave open this should not happen; if the line reports
            // a hang-up anyway, wait rather than spin on it.
            retryAt_ = now + kRetryPause;
            continue;
        }
        if (fds[1].revents & POLLIN) OnReadable(now);
        if (fds[1].revents & POLLOUT) OnWritable();
    }
}

} // namespace kavrel::sim

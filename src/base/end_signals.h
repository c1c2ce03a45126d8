#pragma once
// The end of a program on SIGTERM, SIGINT and SIGHUP (a service manager stopping it, Ctrl+C in
// the terminal that started it, a logout) made an ordinary event: the handler only writes the
// signal's number into a pipe, whose read end the program's loop watches (a poll(), a socket
// notifier), so that the program ends on its ordinary path, closing what it holds, instead of
// where the signal found it. One per program, as the handlers are. Nothing on Windows, which
// has no such signals.

namespace kavrel {

class EndSignals {
public:
    // Catches the three signals from now on; a signal that was ignored when the program started
    // (as nohup does for SIGHUP) stays ignored. SIGPIPE and SIGXFSZ are ignored from now on: a
    // write to a pipe whose reader went away fails with EPIPE, and one beyond the process's
    // file-size limit (ulimit -f) with EFBIG, instead of ending the program. False, with
    // errno set, when the pipe cannot be made; no signal is caught then.
    bool Catch();
    // Gives the caught signals their default action back and closes the pipe.
    ~EndSignals();

    // The pipe's read end, readable once a signal has come; -1 before Catch and on Windows.
    int ReadEnd() const;
    // Reads what the pipe holds, so that its read end is no longer readable. Returns whether
    // a signal had come since the last call.
    bool Take();
};

} // namespace kavrel

#pragma once
// The way of a line record into its file. The window's thread hands the record's text over and
// never waits for the file: a record may go into a pipe whose reader stops reading
// (`kavrel --record /dev/stdout | less`) or goes away (`| head`), or onto a slow file system,
// and a window that waited on it would freeze. The text waits in a bounded buffer, and a thread
// of the writer's own writes it as the file takes it. The two share one lock, which the thread
// holds only to take what waits and to count what it wrote, never over a write, so a hand-over
// waits at most for such a short step, not for the file. A file that cannot keep up with the
// line, or a write that fails, ends the record, and the writer says how much of it was kept.
// Opening does not wait either: a FIFO without a reader is refused at once instead of waiting
// for one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kavrel {

class RecordWriter {
public:
    // How much text may wait for the file by default: at the line's 115200 baud some six
    // minutes of a reader that has stopped, and a few seconds of a flood on a pseudo-terminal.
    static constexpr std::size_t kMaxWaiting = std::size_t{4} << 20;

    // Creates the file at path (or empties it; the file system's bytes on POSIX, code page
    // 1251 on Windows) and writes header into it at once, so that a file that takes nothing
    // (a full disk, /dev/full) is refused here. Opening never waits: a FIFO that no program
    // reads is refused. Throws Error with the reason in code page 1251 (the system's, or
    // kNoReader for such a FIFO) when the file cannot be made or takes no header; nothing is
    // left open then. Text beyond maxWaiting bytes waiting for the file overruns the record.
    RecordWriter(const std::string& path, std::string_view header,
                 std::size_t maxWaiting = kMaxWaiting);
    // Finish(), when it has not been called, and then waits until the thread has finished the
    // file: for a pipe, a FIFO or a device at most kFinishGraceMs after its reader's last
    // progress (and a write in flight).
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    static constexpr std::string_view kNoReader = "a FIFO that no program reads";

    enum class State {
        Going,   // the record goes on
        Failed,  // a write failed (SystemError() says why); nothing more is written
        Overrun, // more than maxWaiting bytes waited: the file does not keep up with the line,
                 // and what waited was dropped
    };

    // Hands text over to be written; never waits for the file. Returns false, taking nothing,
    // once the record is no longer Going, and when this text would overrun it: what waited is
    // dropped then, and the record is Overrun as soon as the thread has counted its write in
    // flight (so that Written is exact), well within a second.
    bool Write(std::string_view text);
    State Status() const;
    // The system's error number of the failed write; 0 unless Failed.
    int SystemError() const;
    // The bytes the file has taken so far, the header included: once the record has ended
    // (not Going), the bytes it kept.
    std::uint64_t Written() const;

    // Ends the record: the rest of the text is written and the file closed. A regular file is
    // complete when this returns. A pipe, a FIFO or a device is finished by the writer's
    // thread on its own, without the caller waiting: whatever its reader takes within
    // kFinishGraceMs of its last progress, the rest dropped. The destructor waits for that
    // end; Done says whether it has come.
    void Finish();
    static constexpr int kFinishGraceMs = 5000;
    // Whether the thread has closed the file: the record ended by itself (not Going), or
    // Finish was called and the file has taken the rest or timed out.
    bool Done() const;

    // Whether path names the file being written (the same file, however named).
    bool Names(const std::string& path) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_; // also the thread's
    std::thread thread_;
    bool finished_ = false;
};

// Why the start-up option --record must not record into path, or nothing when it may: a
// character device (a terminal, the serial port's own device, /dev/null) is refused, and an
// existing regular file that is no line record (its first line not the header of
// LineRecordHeader) unless replace is given, since the option has no dialog to ask whether it
// may replace the file. A missing file, a FIFO and a line record may be recorded into. The
// reason is one line of code-page text.
std::optional<std::string> RecordTargetRefusal(const std::string& path, bool replace);

} // namespace kavrel

#include "link/record_writer.h"

#include "base/cp1251.h"
#include "base/error.h"
#include "link/line_record.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

using Clock = std::chrono::steady_clock;

// The most one write hands the system: a flood goes out in large writes, and the thread looks
// at the record (finished, overrun) between two of them.
constexpr std::size_t kChunk = 256 * 1024;
// How long the thread waits for a file that takes nothing before it looks at the record again.
constexpr int kPollMs = 100;

std::string Reason(int error) { return std::strerror(error); }

#ifdef _WIN32

std::filesystem::path FsPath(const std::string& path) { return cp1251::ToWide(path); }

int OpenForRecord(const std::string& path) {
    return ::_wopen(cp1251::ToWide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
}
long WriteSome(int fd, const char* bytes, std::size_t size) {
    return ::_write(fd, bytes, static_cast<unsigned>(size));
}
bool WouldWait(int) { return false; }
void WaitWritable(int) {}
void CloseFile(int fd) { ::_close(fd); }
bool IsRegular(int fd) {
    struct _stat64 info {};
    return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFREG) != 0;
}
void KeepFileSignalsOff() {}

#else

std::filesystem::path FsPath(const std::string& path) { return path; }

// Not blocking: opening a FIFO for writing would wait for a reader, and a write to a full pipe
// for the reader to read.
int OpenForRecord(const std::string& path) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == ENXIO) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
            throw Error(std::string(RecordWriter::kNoReader));
    }
    return fd;
}
long WriteSome(int fd, const char* bytes, std::size_t size) { return ::write(fd, bytes, size); }
bool WouldWait(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
void WaitWritable(int fd) {
    pollfd wait{fd, POLLOUT, 0};
    ::poll(&wait, 1, kPollMs);
}
void CloseFile(int fd) { ::close(fd); }
bool IsRegular(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
// A write into a pipe whose reader went away fails with EPIPE on this thread, and one beyond
// the process's file-size limit with EFBIG, instead of raising SIGPIPE or SIGXFSZ, which would
// end the program, whatever the program does about the signals.
void KeepFileSignalsOff() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

#endif

} // namespace

struct RecordWriter::Shared {
    int fd = -1;
    bool regular = false;
    std::size_t maxWaiting = 0;
    std::filesystem::path path;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::string waiting;     // handed over, not yet taken by the thread
    std::size_t pending = 0; // handed over, not yet written: waiting and the thread's own part
    bool finishing = false;
    // A hand-over found too much waiting; the thread ends the record as Overrun once its write
    // in flight is counted, so that Written then says exactly what the file kept.
    bool overrun = false;
    bool done = false; // the thread has closed the file
    State state = State::Going;
    int error = 0;
    std::uint64_t written = 0;

    // Whether the thread stops: the record has failed or overrun, or it is finished and
    // nothing more is to be written.
    bool Ends(bool nothingLeft) {
        if (overrun && state == State::Going) state = State::Overrun;
        return state != State::Going || (finishing && nothingLeft);
    }

    // The thread's loop. It takes what waits by swapping the buffers under the lock and writes
    // it without the lock, so that a write that takes long (a slow file system) never holds up
    // a hand-over or a look at the record from the window's thread: the lock is held only to
    // swap and to count what was written.
    void Run(std::string writing) {
        KeepFileSignalsOff();
        std::size_t head = 0; // writing[head, end) is still to be written
        Clock::time_point lastProgress = Clock::now();
        std::unique_lock lock(mutex);
        for (;;) {
            if (head == writing.size()) {
                writing.clear();
                head = 0;
                wake.wait(lock, [this] {
                    return !waiting.empty() || finishing || overrun || state != State::Going;
                });
                writing.swap(waiting);
            }
            if (Ends(head == writing.size())) break;
            lock.unlock();
            const long n =
                WriteSome(fd, writing.data() + head, std::min(writing.size() - head, kChunk));
            const int failure = n < 0 ? errno : 0;
            lock.lock();
            if (n > 0) {
                head += static_cast<std::size_t>(n);
                written += static_cast<std::uint64_t>(n);
                pending -= static_cast<std::size_t>(n);
                lastProgress = Clock::now();
                continue;
            }
            if (!WouldWait(failure)) {
                state = State::Failed;
                error = n < 0 ? failure : EIO;
                break;
            }
            if (finishing &&
                Clock::now() - lastProgress > std::chrono::milliseconds(kFinishGraceMs))
                break;
            lock.unlock();
            WaitWritable(fd);
            lock.lock();
        }
        waiting.clear();
        pending = 0;
        lock.unlock();
        CloseFile(fd);
        lock.lock();
        fd = -1;
        done = true;
    }
};

RecordWriter::RecordWriter(const std::string& path, std::string_view header, std::size_t maxWaiting)
    : shared_(std::make_shared<Shared>()) {
    Shared& shared = *shared_;
    shared.maxWaiting = maxWaiting;
    shared.path = FsPath(path);
    shared.fd = OpenForRecord(path);
    if (shared.fd < 0) throw Error(Reason(errno));
    shared.regular = IsRegular(shared.fd);
    // As much of the header as the file takes at once; the thread writes the rest.
    long n = 0;
    while (!header.empty() && (n = WriteSome(shared.fd, header.data(), header.size())) > 0) {
        header.remove_prefix(static_cast<std::size_t>(n));
        shared.written += static_cast<std::uint64_t>(n);
    }
    if (!header.empty() && (n == 0 || !WouldWait(errno))) {
        const int error = n < 0 ? errno : EIO;
        CloseFile(shared.fd);
        throw Error(Reason(error));
    }
    shared.pending = header.size();
    thread_ = std::thread([shared = shared_, rest = std::string(header)] { shared->Run(rest); });
}

RecordWriter::~RecordWriter() {
    Finish();
    if (thread_.joinable()) thread_.join();
}

bool RecordWriter::Write(std::string_view text) {
    Shared& shared = *shared_;
    bool taken = false;
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.state != State::Going || shared.finishing || shared.overrun) return false;
        taken = shared.pending + text.size() <= shared.maxWaiting;
        if (taken) {
            shared.waiting.append(text);
            shared.pending += text.size();
        } else {
            shared.overrun = true;
            shared.pending -= shared.waiting.size();
            shared.waiting.clear();
        }
    }
    shared.wake.notify_one();
    return taken;
}

RecordWriter::State RecordWriter::Status() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

int RecordWriter::SystemError() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->error;
}

std::uint64_t RecordWriter::Written() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->written;
}

void RecordWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    Shared& shared = *shared_;
    {
        const std::lock_guard lock(shared.mutex);
        shared.finishing = true;
    }
    shared.wake.notify_one();
    // A regular file takes every byte without waiting on another program: its record is
    // complete before the caller goes on. Anything else finishes on its own, and the
    // destructor waits for that.
    if (shared.regular) thread_.join();
}

bool RecordWriter::Done() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->done;
}

bool RecordWriter::Names(const std::string& path) const {
    std::error_code error;
    return std::filesystem::equivalent(shared_->path, FsPath(path), error);
}

std::optional<std::string> RecordTargetRefusal(const std::string& path, bool replace) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(FsPath(path), error);
    if (std::filesystem::is_character_file(status))
        return cp1251::FromPath(path) + " is a device, not a file";
    if (!std::filesystem::is_regular_file(status) || replace) return std::nullopt;
    std::ifstream file(FsPath(path), std::ios::binary);
    std::string start(64, '\0');
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(file.gcount()));
    if (StartsAsLineRecord(start)) return std::nullopt;
    return cp1251::FromPath(path) + " exists and is no line record (--record-replace replaces it)";
}

} // namespace kavrel

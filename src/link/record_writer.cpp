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

// The most one write hands the system: a flood goes out in large writes, and a lock held over
// a write stays short.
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
void KeepPipeSignalsOff() {}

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
// A write into a pipe whose reader went away fails with EPIPE on this thread, instead of
// raising SIGPIPE, which would end the program, whatever the program does about the signal.
void KeepPipeSignalsOff() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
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
    std::string waiting; // [head, end) waits for the file
    std::size_t head = 0;
    bool finishing = false;
    State state = State::Going;
    int error = 0;
    std::uint64_t written = 0;

    std::size_t Waiting() const { return waiting.size() - head; }

    enum class Step { Wrote, WouldWait, Failed };

    // Writes one chunk of what waits, as far as the file takes it at once; Failed sets state
    // and error. Called with the lock held: the write never waits on a reader, and Written
    // stays exact. One chunk at a time, so that a hand-over need not wait for the whole text.
    Step WriteChunk() {
        const long n = WriteSome(fd, waiting.data() + head, std::min(Waiting(), kChunk));
        if (n > 0) {
            head += static_cast<std::size_t>(n);
            written += static_cast<std::uint64_t>(n);
            if (Waiting() == 0) {
                waiting.clear();
                head = 0;
            }
            return Step::Wrote;
        }
        if (n < 0 && WouldWait(errno)) return Step::WouldWait;
        state = State::Failed;
        error = n < 0 ? errno : EIO;
        return Step::Failed;
    }

    void Run() {
        KeepPipeSignalsOff();
        Clock::time_point lastProgress = Clock::now();
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return Waiting() > 0 || finishing || state != State::Going; });
            if (state != State::Going || (finishing && Waiting() == 0)) break;
            const Step step = WriteChunk();
            if (step == Step::Failed) break;
            if (step == Step::Wrote) {
                lastProgress = Clock::now();
                // A hand-over waiting for the lock gets it between two chunks.
                lock.unlock();
                lock.lock();
                continue;
            }
            if (finishing &&
                Clock::now() - lastProgress > std::chrono::milliseconds(kFinishGraceMs))
                break;
            lock.unlock();
            WaitWritable(fd);
            lock.lock();
        }
        waiting.clear();
        head = 0;
        CloseFile(fd);
        fd = -1;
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
    shared.waiting = header;
    Shared::Step step = Shared::Step::Wrote;
    while (shared.Waiting() > 0 && step == Shared::Step::Wrote)
        step = shared.WriteChunk();
    if (step == Shared::Step::Failed) {
        CloseFile(shared.fd);
        throw Error(Reason(shared.error));
    }
    thread_ = std::thread([shared = shared_] { shared->Run(); });
}

RecordWriter::~RecordWriter() {
    if (!finished_) Finish();
}

bool RecordWriter::Write(std::string_view text) {
    Shared& shared = *shared_;
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.state != State::Going || shared.finishing) return false;
        if (shared.Waiting() + text.size() > shared.maxWaiting) {
            shared.state = State::Overrun;
            shared.waiting.clear();
            shared.head = 0;
            return false;
        }
        shared.waiting.append(text);
    }
    shared.wake.notify_one();
    return true;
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
    // complete before the caller goes on. Anything else finishes on its own.
    if (shared.regular) {
        thread_.join();
    } else {
        thread_.detach();
    }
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

#include "console/line_recorder.h"

#include "base/error.h"
#include "base/qt/qt_text.h"

#include <QDateTime>

namespace kavrel {

namespace {
constexpr std::size_t kFlushSize = 256 * 1024;
constexpr int kFlushIntervalMs = 1000;
} // namespace

LineRecorder::LineRecorder(QObject* parent) : QObject(parent) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &LineRecorder::Flush);
}

LineRecorder::~LineRecorder() { Stop(); }

void LineRecorder::Start(const QString& path) {
    Stop();
    file_.setFileName(path);
    // Unbuffered: the lines gather in buffer_ and go out in large writes of our own.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Error(FailureMessage());
    clock_.start();
    buffer_ = LineRecordHeader(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
    // A file that takes no byte (a full disk, /dev/full) is refused here, not a second later.
    if (!WriteOut()) {
        const std::string message = FailureMessage();
        file_.close();
        throw Error(message);
    }
}

std::string LineRecorder::FailureMessage() const {
    return ToCp1251(
        QStringLiteral("Cannot record to \"%1\": %2").arg(file_.fileName(), file_.errorString()));
}

bool LineRecorder::WriteOut() {
    const auto size = static_cast<qint64>(buffer_.size());
    const qint64 written = file_.write(buffer_.data(), size);
    buffer_.clear();
    return written == size;
}

void LineRecorder::Stop() {
    if (!Active()) return;
    Flush();
    file_.close();
    flushTimer_.stop();
}

void LineRecorder::Append(LineDirection direction, std::string_view bytes) {
    AppendRecordLine(buffer_, clock_.nsecsElapsed() / 1000, direction, bytes);
    if (buffer_.size() >= kFlushSize) {
        Flush();
    } else if (!flushTimer_.isActive()) {
        flushTimer_.start();
    }
}

void LineRecorder::Flush() {
    flushTimer_.stop();
    if (!Active() || buffer_.empty()) return;
    if (!WriteOut()) {
        const std::string message = FailureMessage();
        file_.close();
        if (WriteFailed) WriteFailed(message);
    }
}

} // namespace kavrel

/*
 * Gathers the record's lines in buffer_ and hands them to a RecordWriter, whose thread writes the
 * file. Start makes the writer and starts the clock and the timer; Flush runs when the buffer is
 * full, on the timer and from Stop, and also notices a writer that has ended by itself. Either way
 * of ending goes through Retire, which leaves writer_ null, and that is what marks the recorder as
 * inactive.
 */
#include "console/line_recorder.h"

#include "base/error.h"
#include "base/qt/qt_text.h"

#include <QDateTime>

#include <cstring>

namespace kavrel {

namespace {
constexpr std::size_t kFlushSize = 256 * 1024;
constexpr int kFlushIntervalMs = 1000;
} // namespace

LineRecorder::LineRecorder(QObject* parent, std::size_t maxWaiting)
    : QObject(parent), maxWaiting_(maxWaiting) {
    // Also while nothing passes the line: a write that failed is told within a second.
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &LineRecorder::Flush);
}

LineRecorder::~LineRecorder() {
    // Stop comes first, so that a record still in progress joins finishing_ if its thread is not
    // done, and is waited for too.
    Stop();
    finishing_.clear(); // each writer's destructor waits for its thread
}

void LineRecorder::Retire() {
    writer_->Finish();
    // Those done are dropped here, so the list holds only the few still writing.
    std::erase_if(finishing_, [](const auto& writer) { return writer->Done(); });
    if (!writer_->Done()) finishing_.push_back(std::move(writer_));
    writer_.reset();
}

std::string LineRecorder::FailureMessage(const QString& reason) const {
    return ToCp1251(QStringLiteral("Cannot record to \"%1\": %2").arg(path_, reason));
}

void LineRecorder::Start(const QString& path) {
    const std::string name = ToFilePath(path);
    // The same file cannot hold the old record's end and the new one's start.
    if (writer_ && writer_->Names(name)) Stop();
    const std::string header = LineRecordHeader(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
    std::unique_ptr<RecordWriter> writer;
    try {
        writer = std::make_unique<RecordWriter>(name, header, maxWaiting_);
    } catch (const Error& failure) {
        throw Error(ToCp1251(
            QStringLiteral("Cannot record to \"%1\": %2").arg(path, FromCp1251(failure.what()))));
    }
    // The old record is stopped only once the new writer exists, so a failure above leaves it
    // running. Stop also empties buffer_, which keeps the old record's last lines out of the new
    // file.
    Stop();
    writer_ = std::move(writer);
    path_ = path;
    clock_.start();
    flushTimer_.start();
}

void LineRecorder::Stop() {
    if (!Active()) return;
    Flush();
    flushTimer_.stop();
    // Flush may have found the record ended and retired the writer through Ended, so writer_ can
    // be null by now.
    if (writer_) Retire();
    buffer_.clear();
}

// The time is passed in whole microseconds: 1,500,900 ns since the start become 1500. The caller
// has checked that a record is in progress.
void LineRecorder::Append(LineDirection direction, std::string_view bytes) {
    AppendRecordLine(buffer_, clock_.nsecsElapsed() / 1000, direction, bytes);
    if (buffer_.size() >= kFlushSize) Flush();
}

void LineRecorder::Flush() {
    if (!writer_) return;
    if (!buffer_.empty()) writer_->Write(buffer_);
    buffer_.clear();
    if (writer_->Status() != RecordWriter::State::Going) Ended();
}

void LineRecorder::Ended() {
    std::string message;
    // The message is put together before Retire, which gives up the writer that holds the error
    // and the byte count.
    if (writer_->Status() == RecordWriter::State::Failed) {
        message = FailureMessage(QString::fromLocal8Bit(std::strerror(writer_->SystemError())));
    } else {
        message = FailureMessage(
            QStringLiteral("the file did not keep up with the line; the record ends after its "
                           "first %1 bytes")
                .arg(writer_->Written()));
    }
    flushTimer_.stop();
    Retire();
    buffer_.clear();
    // Called last, so that the handler finds the recorder already inactive and its buffer empty.
    if (WriteFailed) WriteFailed(message);
}

} // namespace kavrel

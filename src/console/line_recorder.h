#pragma once
// The record of the line that "Record…" writes: every chunk of bytes sent and received and
// every port event, as it passes, in the format of link/line_record.h. The lines gather in
// memory and are handed to the record's writer (link/record_writer.h) when a quarter of a
// megabyte has gathered and at least once a second; its thread writes them, so the window never
// waits on the file, and a crash loses at most the last second.

#include "link/line_record.h"
#include "link/record_writer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

class LineRecorder : public QObject {
public:
    // maxWaiting: how much of the record may wait for its file (RecordWriter).
    explicit LineRecorder(QObject* parent = nullptr,
                          std::size_t maxWaiting = RecordWriter::kMaxWaiting);
    // Stops, writing what has gathered, and waits until every record that still finishes
    // into a pipe, a FIFO or a device has done so (RecordWriter::kFinishGraceMs after its
    // reader's last progress at most), so that a program that ends with its window does not
    // cut off their tails.
    ~LineRecorder() override;

    // Starts a record in the file at path: creates (or empties) it and writes the header; times
    // count from now. The record in progress, if any, ends once the new one has started, its
    // file complete; it goes on when the new one cannot start. Throws Error naming the file and
    // the reason (the system's, or that a FIFO has no reader) when the file cannot be created
    // or takes no header.
    void Start(const QString& path);
    // Writes what has gathered and closes the file; nothing when no record is in progress. A
    // regular file is complete on return; a pipe, a FIFO or a device gets the rest from the
    // writer's thread while the window goes on (RecordWriter::Finish).
    void Stop();
    bool Active() const { return writer_ != nullptr; }

    // Adds one line with the time since the start; nothing when no record is in progress.
    void Add(LineDirection direction, std::string_view bytes) {
        if (Active()) Append(direction, bytes);
    }

    // Called with the failure's message (code-page text: the file and the reason, and for a
    // file that did not keep up with the line how much of the record it kept) when the record
    // ends by itself after the start; the record has been stopped by then.
    std::function<void(const std::string& message)> WriteFailed;

private:
    void Append(LineDirection direction, std::string_view bytes);
    void Flush();  // hands what has gathered to the writer and sees how the record goes
    void Ended();  // the record ended by itself: stops it and calls WriteFailed
    void Retire(); // finishes writer_ and keeps it among finishing_ until its thread is done
    std::string FailureMessage(const QString& reason) const;

    std::size_t maxWaiting_;
    std::unique_ptr<RecordWriter> writer_;
    std::vector<std::unique_ptr<RecordWriter>> finishing_; // ended, their threads still writing
    QString path_;
    QElapsedTimer clock_;
    QTimer flushTimer_;
    std::string buffer_;
};

} // namespace kavrel

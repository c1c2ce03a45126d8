#pragma once
// The record of the line that "Record…" writes: every chunk of bytes sent and received and
// every port event, as it passes, in the format of link/line_record.h. The lines gather in
// memory and go to the file when a quarter of a megabyte has gathered and at least once a
// second, so a flood costs a few large writes and a crash loses at most the last second.

#include "link/line_record.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>

namespace kavrel {

class LineRecorder : public QObject {
public:
    explicit LineRecorder(QObject* parent = nullptr);
    ~LineRecorder() override; // stops, writing what has gathered

    // Ends the record in progress, if any, then creates (or empties) the file at path and
    // writes the header; times count from now. Throws Error naming the file and the system's
    // reason when the file cannot be created or takes no header; no record is then in
    // progress.
    void Start(const QString& path);
    // Writes what has gathered and closes the file; nothing when no record is in progress.
    void Stop();
    bool Active() const { return file_.isOpen(); }

    // Adds one line with the time since the start; nothing when no record is in progress.
    void Add(LineDirection direction, std::string_view bytes) {
        if (Active()) Append(direction, bytes);
    }

    // Called with the failure's message (code-page text, the file and the system's reason)
    // when a write to the file fails after the start; the record has been stopped by then.
    std::function<void(const std::string& message)> WriteFailed;

private:
    void Append(LineDirection direction, std::string_view bytes);
    void Flush();
    bool WriteOut(); // the gathered lines to the file; false when it did not take them all
    std::string FailureMessage() const; // the file and the system's reason

    QFile file_;
    QElapsedTimer clock_;
    QTimer flushTimer_;
    std::string buffer_;
};

} // namespace kavrel

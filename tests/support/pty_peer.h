#pragma once
// The far end of a real pseudo-terminal: the console opens slavePath() as its serial port,
// the test reads what the console wrote and writes what a controller would send.

#include <QByteArray>
#include <QString>

class PtyPeer {
public:
    PtyPeer(); // fails the test (QFAIL-style abort) when no pseudo-terminal can be had
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    QString slavePath() const { return slavePath_; }

    // Everything the console has written so far and not yet read; waits up to timeoutMs for
    // the first byte, then takes whatever else is already there.
    QByteArray read(int timeoutMs = 0);
    // Reads until at least `count` bytes have come or timeoutMs has passed.
    QByteArray readAtLeast(int count, int timeoutMs = 2000);

    void write(const QByteArray& bytes);

    // Closes the master side: the console's device reports a hang-up, its writes fail.
    void closeMaster();
    bool isOpen() const { return master_ >= 0; }
    // The master side's descriptor (non-blocking), for a writer on another thread.
    int masterFd() const { return master_; }

private:
    int master_ = -1;
    int slave_ = -1; // kept open so the master reads no EIO while the console has it closed
    QString slavePath_;
};

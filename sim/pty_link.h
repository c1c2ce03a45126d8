#pragma once
// The simulator's end of the serial line: the master side of a pseudo-terminal in raw mode,
// reached by the console through a symbolic link to the slave side.
//
// The simulator keeps a slave descriptor of its own open for as long as the line is up: a
// pseudo-terminal whose slave nobody holds makes reads of the master fail with EIO and polls
// of it report a hang-up, which would happen every time the console closes the port.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::sim {

class PtyLink {
public:
    // Opens a pseudo-terminal, sets its slave to raw mode, makes the master non-blocking and
    // makes `linkPath` a symbolic link to the slave. A symbolic link already at `linkPath` is
    // replaced (atomically); anything else there is left alone. Throws std::runtime_error
    // with the reason and the system's message when any step fails; nothing is left behind.
    explicit PtyLink(std::string linkPath);
    // Hangs up and removes the link when it still points to this line's slave.
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    const std::string& LinkPath() const { return linkPath_; }
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    bool IsUp() const { return master_ >= 0; }

    enum class Status { Done, WouldBlock, Failed };
    // Appends what the console has written and is waiting on the line to `out`. WouldBlock:
    // nothing is waiting. Failed: the line reported an error (such as EIO while no one holds
    // the slave); the caller should wait before trying again.
    Status Read(std::string& out);
    // Writes as much of `bytes` as the line takes now and counts it in `written`. WouldBlock:
    // the line is full, wait for it to take more. Failed as for Read.
    Status Write(std::string_view bytes, std::size_t& written);

    // A pulled cable: closes the master and the simulator's own slave descriptor, so the
    // console's open port sees a hang-up and its reads and writes fail. The link stays until
    // destruction.
    void HangUp();

    // An adapter pulled out: hangs up and removes the link (when it still points to this
    // line's slave), as the device's node goes away.
    void Unplug();
    // The adapter plugged in again: a new pseudo-terminal behind the same link, made as the
    // constructor makes it. Throws std::runtime_error as the constructor does; the line is
    // then down.
    void Replug();

private:
    void Open();
    void RemoveLink();

    std::string linkPath_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
};

} // namespace kavrel::sim

/*
 * Reads and writes the process id in a lock file's bytes, derives the lock's name from a device
 * path, and words the line that reports its holder.
 */
#include "link/port_lock.h"

#include "base/cp1251.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace kavrel {

namespace {

// The process id that text names, as LockFilePid reads the text form.
std::optional<int> TextPid(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const std::size_t digits = at;
    long long pid = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        pid = pid * 10 + (text[at] - '0');
        // Checking after each digit keeps pid within INT_MAX before the next multiplication, so a
        // long run of digits cannot overflow long long.
        if (pid > INT_MAX) return std::nullopt;
    }
    if (at == digits || pid == 0) return std::nullopt;
    if (at < text.size() && text[at] != '\n') return std::nullopt;
    return static_cast<int>(pid);
}

} // namespace

std::optional<int> LockFilePid(std::string_view bytes) {
    // Text is tried first: the four bytes "123\n" also have the size of a typical int, but must
    // give 123.
    if (const std::optional<int> pid = TextPid(bytes)) return pid;
    if (bytes.size() != sizeof(int)) return std::nullopt;
    int pid = 0;
    // Copied because the bytes need not be aligned for an int.
    std::memcpy(&pid, bytes.data(), sizeof pid);
    if (pid <= 0) return std::nullopt;
    return pid;
}

std::string LockFileText(int pid) {
    char text[32];
    // For 1234 this gives six spaces, the digits and a newline, and TextPid skips those spaces
    // when reading it back.
    const int length = std::snprintf(text, sizeof text, "%10d\n", pid);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string LockFileName(std::string_view devicePath) {
    constexpr std::string_view kDevices = "/dev/";
    if (devicePath.starts_with(kDevices)) devicePath.remove_prefix(kDevices.size());
    std::string name = "LCK..";
    for (char c : devicePath)
        name += c == '/' ? '_' : c;
    return name;
}

std::string LockLine(const LockHolder& holder) {
    std::string line = "Lock: " + cp1251::FromPath(holder.lockPath);
    if (holder.pid == 0) return line + ", being written by another program or unreadable";
    line += ", held by process " + std::to_string(holder.pid);
    if (!holder.program.empty()) line += " (" + cp1251::FromPath(holder.program) + ")";
    return line;
}

} // namespace kavrel

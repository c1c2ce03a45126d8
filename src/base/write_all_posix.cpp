/*
 * Drains a view into a descriptor, dropping from its front what each write took.
 */
#include "base/write_all_posix.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace kavrel {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        // Zero counts as failure, since retrying without progress could loop forever.
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace kavrel

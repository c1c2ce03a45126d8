#pragma once
// Writing a whole text to a file descriptor on Unix, for the few places that hold a descriptor
// of their own (the stored files, the port's lock file).

#include <string_view>

namespace kavrel {

// Writes every byte of bytes to fd, again after an interrupted or partial write. True when all
// went; false at the first failure (errno says why) or when the descriptor takes nothing.
bool WriteAll(int fd, std::string_view bytes);

} // namespace kavrel

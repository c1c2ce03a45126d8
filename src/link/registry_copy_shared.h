#pragma once
// What the two halves of the registry copy share (registry_copy.cpp: the settings and the disk;
// registry_text.cpp: the file's text): the failure of a "Load" without a detail.

#include "base/error.h"
#include "link/registry_copy.h"

#include <string>

namespace kavrel::registry_copy {

[[noreturn]] inline void FailLoad() { throw Error(std::string(kLoadSettingsFailed)); }

} // namespace kavrel::registry_copy

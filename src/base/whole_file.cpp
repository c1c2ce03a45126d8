// The part of reading and storing a whole file that is the same on every system: the names of
// the new files beside a stored one and the detail text of a failure. Each system's reads,
// stores and lock are in whole_file_posix.cpp and whole_file_win.cpp.
#include "base/whole_file.h"

#include "base/cp1251.h"
#include "base/whole_file_shared.h"

#include <atomic>
#include <climits>

namespace kavrel {

namespace whole_file {

namespace {

std::atomic<unsigned> tempCounter{0};

} // namespace

unsigned NextTempNumber() { return tempCounter.fetch_add(1); }

std::optional<unsigned long> TempFileProcess(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.ends_with(".tmp")) return std::nullopt;
    name = name.substr(base.size(), name.size() - base.size() - 4);
    const auto number = [&name]() -> std::optional<unsigned long> {
        if (!name.starts_with('.')) return std::nullopt;
        name.remove_prefix(1);
        unsigned long value = 0;
        std::size_t digits = 0;
        for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits) {
            if (value > INT_MAX) return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(name[digits] - '0');
        }
        if (digits == 0) return std::nullopt;
        name.remove_prefix(digits);
        return value;
    };
    const std::optional<unsigned long> process = number();
    if (!process || *process == 0 || *process > INT_MAX || !number() || !name.empty())
        return std::nullopt;
    return process;
}

} // namespace whole_file

std::string FailureDetail(const FileFailure& failure) {
    return cp1251::FromPath(failure.path) + ": " + failure.reason;
}

} // namespace kavrel

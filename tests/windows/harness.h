#pragma once
// A small test harness for the Windows build of the core, where Qt Test is not available.
//
// A case is a function defined with KAVREL_CASE(name). Inside it, Row(name, body) runs one
// row of a table as a test of its own; a case without rows is one test. CHECK, CHECK_EQ and
// CHECK_ERROR report a failure with the test's name, file and line, and the test goes on; an
// exception escaping a test fails it. RunAll() runs every case in the order of definition,
// prints one line per case and the closing line "N passed, M failed", and returns the exit
// code: 0 when every test passed, 1 otherwise (also when there was no test at all).

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavrel::harness {

struct Case {
    const char* name;
    void (*run)();
};

inline std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

inline bool Register(const char* name, void (*run)()) {
    Cases().push_back({name, run});
    return true;
}

struct State {
    std::string test; // the name of the test running
    bool failed = false;
    int rows = 0; // rows run by the current case
    int passed = 0;
    int failures = 0;
};

inline State& Current() {
    static State state;
    return state;
}

inline void Fail(const char* file, int line, const std::string& what) {
    Current().failed = true;
    std::printf("FAIL %s: %s:%d: %s\n", Current().test.c_str(), file, line, what.c_str());
}

// A value as the failure line shows it: texts quoted, with bytes outside printable ASCII
// written as \xNN so that code page 1251 and control characters stay readable.
inline std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

template <typename T> std::string Show(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return Quoted(std::string_view(&value, 1));
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Quoted(std::string_view(value));
    } else {
        return "(value)";
    }
}

// Runs body as one test named name; returns whether it passed.
template <typename Body> bool RunTest(std::string name, Body&& body) {
    State& state = Current();
    std::string outer = std::exchange(state.test, std::move(name));
    const bool outerFailed = std::exchange(state.failed, false);
    try {
        body();
    } catch (const std::exception& e) {
        Fail(__FILE__, __LINE__, std::string("unexpected exception: ") + e.what());
    } catch (...) {
        Fail(__FILE__, __LINE__, "unexpected exception");
    }
    const bool passed = !state.failed;
    state.test = std::move(outer);
    state.failed = outerFailed;
    return passed;
}

// One row of a table in the current case, counted as a test of its own.
template <typename Body> void Row(std::string_view name, Body&& body) {
    State& state = Current();
    ++state.rows;
    const bool passed = RunTest(state.test + " / " + std::string(name), body);
    ++(passed ? state.passed : state.failures);
}

inline int RunAll() {
    State& state = Current();
    for (const Case& c : Cases()) {
        state.rows = 0;
        const int failuresBefore = state.failures;
        const bool passed = RunTest(c.name, c.run);
        // A case with rows counts its rows; a failure outside them counts once more.
        if (state.rows == 0 || !passed) ++(passed ? state.passed : state.failures);
        const int failed = state.failures - failuresBefore;
        if (failed == 0) {
            std::printf("ok   %s\n", c.name);
        } else {
            std::printf("FAIL %s (%d failed)\n", c.name, failed);
        }
    }
    std::printf("%d passed, %d failed\n", state.passed, state.failures);
    std::fflush(stdout);
    return state.failures == 0 && state.passed > 0 ? 0 : 1;
}

} // namespace kavrel::harness

#define KAVREL_CASE(name)                                                                          \
    static void name();                                                                            \
    [[maybe_unused]] static const bool name##_registered =                                         \
        ::kavrel::harness::Register(#name, name);                                                  \
    static void name()

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) ::kavrel::harness::Fail(__FILE__, __LINE__, "CHECK(" #condition ")");    \
    } while (false)

#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto& actual_ = (actual);                                                            \
        const auto& expected_ = (expected);                                                        \
        if (!(actual_ == expected_)) {                                                             \
            ::kavrel::harness::Fail(__FILE__, __LINE__,                                            \
                                    "CHECK_EQ(" #actual ", " #expected "): got " +                 \
                                        ::kavrel::harness::Show(actual_) + ", expected " +         \
                                        ::kavrel::harness::Show(expected_));                       \
        }                                                                                          \
    } while (false)

// The expression throws an exception whose what() is message.
#define CHECK_ERROR(expression, message)                                                           \
    do {                                                                                           \
        try {                                                                                      \
            (void)(expression);                                                                    \
            ::kavrel::harness::Fail(__FILE__, __LINE__, "CHECK_ERROR(" #expression "): no error"); \
        } catch (const std::exception& error_) {                                                   \
            const std::string expected_ = (message);                                               \
            if (error_.what() != expected_) {                                                      \
                ::kavrel::harness::Fail(__FILE__, __LINE__,                                        \
                                        "CHECK_ERROR(" #expression "): got " +                     \
                                            ::kavrel::harness::Quoted(error_.what()) +             \
                                            ", expected " + ::kavrel::harness::Quoted(expected_)); \
            }                                                                                      \
        }                                                                                          \
    } while (false)

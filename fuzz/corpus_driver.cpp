// Runs a fuzz target once over every file of the given folders (or the given files), so that
// the seed corpus and the inputs that once failed are checked by every ordinary test run,
// without libFuzzer. Exits non-zero when a folder cannot be read; a broken property aborts.

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
        if (error) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[i], error.message().c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 2;
    }
    std::size_t checked = 0;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        // A running fuzzer may have replaced a file of its working corpus by a smaller one.
        if (!stream.is_open() && !std::filesystem::exists(file)) continue;
        const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
        if (!stream.good() && !stream.eof()) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
        kavrel::fuzz::SetInputName(file.string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++checked;
    }
    std::printf("%zu inputs checked\n", checked);
    return 0;
}

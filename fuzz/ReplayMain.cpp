// SPDX-License-Identifier: GPL-3.0-or-later
// Runs LLVMFuzzerTestOneInput once on every file named on the command line (folders: on each
// file in them, in name order), so the committed corpus is replayed by a plain build.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

// Each fuzz target defines this entry point and is linked with this main. The target's return
// value is ignored here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Reads the whole file and hands it to the target once. Returns false only when the file cannot be
// opened. An empty file is still run, with size 0.
bool RunFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // Reading through istreambuf_iterator takes every byte unchanged, since the stream is binary
    // and skips no whitespace.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("Usage: replay FILE_OR_FOLDER...\n", stderr);
        return 2;
    }
    int runs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        // The error_code overload returns false instead of throwing. A missing path therefore
        // falls through to RunFile, which prints "cannot read".
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            // directory_iterator gives no fixed order, so the paths are sorted to replay a folder
            // in name order on every run.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // RunFile stands first so that every later file is still replayed after one fails.
                // `ok && RunFile(file)` would stop calling it at the first failure.
                ok = RunFile(file) && ok;
                ++runs;
            }
        } else {
            ok = RunFile(path) && ok;
            ++runs;
        }
    }
    std::printf("%d inputs replayed\n", runs);
    // runs counts unreadable files too. It stays 0 only when every argument is a folder with no
    // regular file.
    if (runs == 0) {
        std::fputs("no input found\n", stderr);
        return 1;
    }
    return ok ? 0 : 1;
}

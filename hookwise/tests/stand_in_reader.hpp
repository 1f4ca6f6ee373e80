#pragma once

// A stand-in for the input reader, for the tests of what reads its records (hookwise's capture and
// the host's start of it): a small python program that writes its records in parts, each after a
// delay of its own, then waits for the end of its input, as the reader does. As pkexec, it asks to
// be ended with the thread that started it.

#include <hookwise/hookwise.hpp>
#include <hookwise/reader_record.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hookwise::test {

inline std::string hex_of(std::span<const tovi_input_record> records) {
    std::string hex;
    for (const auto& record : records) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        for (std::size_t i = 0; i < sizeof record; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            hex += two;
        }
    }
    return hex;
}

struct reader_part {
    std::vector<tovi_input_record> records;
    std::chrono::milliseconds after{0}; // since the part before (or the start)
};

struct stand_in_reader {
    std::vector<reader_part> parts;
    std::string pid_file;                              // where it writes its pid first; nowhere when empty
    bool stays = true;                                 // waits for the end of its input after the last part
    std::chrono::milliseconds consent_timeout{10'000}; // the command's

    ReaderCommand command() const {
        static constexpr const char* script = "import ctypes, os, signal, sys, time\n"
                                              "ctypes.CDLL(None).prctl(1, int(signal.SIGTERM))\n"
                                              "if sys.argv[1]: open(sys.argv[1], 'w').write(str(os.getpid()))\n"
                                              "for part in sys.argv[3:]:\n"
                                              "    after, records = part.split(':')\n"
                                              "    time.sleep(float(after))\n"
                                              "    os.write(1, bytes.fromhex(records))\n"
                                              "if sys.argv[2] == '1': sys.stdin.read()\n";
        std::vector<std::string> argv{"/usr/bin/python3", "-c", script, pid_file, stays ? "1" : "0"};
        for (const auto& part : parts) {
            argv.push_back(std::to_string(static_cast<double>(part.after.count()) / 1000.0) + ":" +
                           hex_of(part.records));
        }
        return ReaderCommand{std::move(argv), consent_timeout};
    }
};

// A record as the reader writes it.
inline tovi_input_record record(std::uint32_t device, std::uint8_t kind, std::uint16_t code = 0, std::int32_t value = 0,
                                std::uint8_t flags = 0, std::int32_t extra = 0) {
    return tovi_input_record{device, kind, flags, code, value, extra};
}

} // namespace hookwise::test

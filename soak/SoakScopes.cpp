// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-soak-scopes: simulated scopes for the soak run that misbehave at random. Every few
// seconds one fault starts on the bus (line noise, cut or overlong frames, a silent or slow
// scope, a scope ignoring trigger commands) and ends again after a while; once, at --vanish-at,
// the terminal disappears and a new one takes its place under the same link. On exit it prints
// what it did as "key: value" lines on standard output.

#include "tools/scope-sim/PtyBusServer.h"
#include "sim/DemoScopes.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: zorvel-soak-scopes --link PATH --seconds N [--seed S] [--vanish-at SECONDS]\n"
    "Serves scopes at addresses 0, 1 and 3 on a pseudo-terminal linked as PATH for N seconds (or\n"
    "until SIGINT/SIGTERM), injecting a random fault every 1..6 s; at --vanish-at the terminal goes\n"
    "away and comes back as a new one. Prints a summary on exit.\n";

// Faults are drawn from these addresses and frames are counted for them. m_frames has four slots,
// so address 3 still fits.
constexpr std::array<int, 3> kAddresses = {0, 1, 3};

ScopeBus SoakScopes() {
    ScopeBus bus;
    SignalSource sine = kDemoScopes[0].source; // the demo's sine, a little noisy, and its square
    sine.noiseV = 0.05;
    bus.AddScope(0, SimScope(sine, 11));
    bus.AddScope(1, SimScope(kDemoScopes[1].source, 12));
    bus.AddScope(3, SimScope({SignalShape::Noise, 1000.0, 3.0, 0.0, 0.0}, 13));
    return bus;
}

// Only a symbolic link at path is replaced; a regular file or folder there makes this fail instead
// of being removed. A missing path simply gets the new link.
bool Relink(const std::string& path, const std::string& target) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode) || ::unlink(path.c_str()) != 0)
            return false;
    }
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

struct Pending {
    double endsAt;
    int address;
};

class Soak {
public:
    Soak(std::string link, std::uint32_t seed) : m_link(std::move(link)), m_random(seed) {}

    bool Start() {
        // Every Start builds a new server around a fresh bus with fresh frame counters, which is
        // why CountFrames runs before each Stop.
        m_server = std::make_unique<PtyBusServer>(SoakScopes());
        // The byte counts come from the server's log callback and are split by direction. Each
        // call adds the size of its span.
        m_server->SetByteLog([this](double, bool fromPanel, std::span<const std::uint8_t> bytes) {
            (fromPanel ? m_bytesFromPanel : m_bytesToPanel) += bytes.size();
        });
        std::string error;
        if (!m_server->Start(error)) {
            std::fprintf(stderr, "zorvel-soak-scopes: %s\n", error.c_str());
            return false;
        }
        if (!Relink(m_link, m_server->SlavePath())) {
            std::fprintf(stderr, "zorvel-soak-scopes: cannot link %s: %s\n", m_link.c_str(), std::strerror(errno));
            return false;
        }
        // The new bus starts without faults, so no pending end time is carried over to it.
        m_pending.clear();
        return true;
    }

    // The terminal disappears (the panel's reads and writes fail) and a new one takes the link.
    bool Vanish() {
        // The bus and its counters go away with the server, so its frames are added first.
        CountFrames();
        m_server->Stop();
        ++m_faults["port vanished"];
        Log("port vanished");
        ::usleep(500000);
        return Start();
    }

    void Stop() {
        CountFrames();
        m_server->Stop();
        ::unlink(m_link.c_str());
    }

    // Ends faults whose time is up, then maybe starts a new one.
    void Step(double now) {
        // When a fault's time is up, every fault setting of its address is reset to a
        // default-built ScopeFaults.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->endsAt <= now) {
                const int address = it->address;
                m_server->WithBus([address](ScopeBus& bus) { bus.SetFaults(address, ScopeFaults{}); });
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        // m_nextFault starts at 3.0, so the first fault comes no earlier than 3 s into the run and
        // later ones come every 1 to 6 s.
        if (now < m_nextFault)
            return;
        m_nextFault = now + Uniform(1.0, 6.0);
        const int address = kAddresses[static_cast<std::size_t>(m_random() % kAddresses.size())];
        // An address with a fault still running is passed over for this turn. Because m_nextFault
        // has already moved on, the next try is again 1 to 6 s away, so faults on one address
        // never overlap.
        for (const Pending& pending : m_pending)
            if (pending.address == address)
                return;
        ScopeFaults faults;
        std::string kind;
        switch (m_random() % 6) {
        case 0: {
            // Garbage is 1 to 700 bytes, injected once on the server's clock. It gets no m_pending
            // entry, so it has no end and blocks no address.
            const std::size_t count = 1 + m_random() % 700;
            m_server->WithBus([&](ScopeBus& bus) { bus.InjectGarbage(count, m_server->Now()); });
            Log("garbage " + std::to_string(count) + " bytes");
            ++m_faults["garbage"];
            return;
        }
        case 1:
            // Short frames are 1 to 543 bytes long and long frames 545 to 1144, so the two ranges
            // never meet.
            faults.frameLength = static_cast<int>(1 + m_random() % 543);
            kind = "short frames";
            break;
        case 2:
            faults.frameLength = static_cast<int>(545 + m_random() % 600);
            kind = "long frames";
            break;
        case 3:
            faults.silent = true;
            kind = "silent scope";
            break;
        case 4:
            // Each answer is delayed by 0.05 to 0.4 s.
            faults.answerDelaySeconds = Uniform(0.05, 0.4);
            kind = "slow answers";
            break;
        default:
            faults.ignoreTriggerCommands = true;
            kind = "trigger commands ignored";
            break;
        }
        // A fault lasts 0.5 to 6 s. Step ends it on its first call at or after endsAt, which the
        // 100 ms loop makes a little later.
        const double lasts = Uniform(0.5, 6.0);
        m_server->WithBus([&](ScopeBus& bus) { bus.SetFaults(address, faults); });
        // endsAt uses main's clock, the same now that Step compares against, while Log stamps
        // lines with the server's clock.
        m_pending.push_back({now + lasts, address});
        ++m_faults[kind];
        Log(kind + " at address " + std::to_string(address) + " for " + std::to_string(lasts) + " s");
    }

    void PrintSummary() const {
        long total = 0;
        for (const int address : kAddresses) {
            std::printf("frames sent by address %d: %ld\n", address, m_frames[static_cast<std::size_t>(address)]);
            total += m_frames[static_cast<std::size_t>(address)];
        }
        std::printf("frames sent: %ld\n", total);
        std::printf("bytes from the panel: %zu\n", m_bytesFromPanel.load());
        std::printf("bytes to the panel: %zu\n", m_bytesToPanel.load());
        // This total includes garbage and "port vanished" along with the timed faults.
        int faults = 0;
        for (const auto& [kind, count] : m_faults) {
            std::printf("fault %s: %d\n", kind.c_str(), count);
            faults += count;
        }
        std::printf("faults injected: %d\n", faults);
    }

private:
    // A new distribution is made for each draw; the result lies in [low, high).
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

    // This adds the totals of the current bus. It runs once per bus, before Vanish or Stop ends
    // it, so no frame is counted twice.
    void CountFrames() {
        m_server->WithBus([this](ScopeBus& bus) {
            for (const int address : kAddresses)
                m_frames[static_cast<std::size_t>(address)] += bus.FramesSent(address);
        });
    }

    void Log(const std::string& text) const {
        // Log lines are stamped with the server's clock, or 0 before any server exists.
        std::fprintf(stderr, "%10.3f %s\n", m_server ? m_server->Now() : 0.0, text.c_str());
    }

    std::string m_link;
    std::mt19937 m_random;
    std::unique_ptr<PtyBusServer> m_server;
    std::vector<Pending> m_pending;
    double m_nextFault = 3.0;
    std::array<long, 4> m_frames{};
    std::atomic<std::size_t> m_bytesFromPanel{0};
    std::atomic<std::size_t> m_bytesToPanel{0};
    std::map<std::string, int> m_faults;
};

// Subtracting the nanoseconds may give a negative part, and the sum of the two parts is still
// right: from 1.9 s to 2.1 s it is 1 + (-0.8) = 0.2 s.
double Seconds(const timespec& from) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - from.tv_sec) + static_cast<double>(now.tv_nsec - from.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string link;
    double seconds = -1.0;
    double vanishAt = -1.0;
    std::uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (word == "--link" && hasValue) {
            link = argv[++i];
        } else if (word == "--seconds" && hasValue) {
            // atof gives 0 for text that is not a number; the check below refuses that for
            // seconds, while a --vanish-at of 0 means vanishing at the first turn.
            seconds = std::atof(argv[++i]);
        } else if (word == "--vanish-at" && hasValue) {
            vanishAt = std::atof(argv[++i]);
        } else if (word == "--seed" && hasValue) {
            // Text that is not a number gives seed 0.
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "zorvel-soak-scopes: unknown or incomplete argument %s\n%s", word.c_str(), kUsage);
            return 2;
        }
    }
    if (link.empty() || seconds <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocking these signals keeps them pending for sigtimedwait instead of ending the process, so
    // an interrupted run still stops the server, removes the link and prints the summary.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Soak soak(link, seed);
    if (!soak.Start())
        return 1;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool vanished = false;
    // Each turn waits up to 100 ms for a stop signal, so Step runs about ten times a second.
    const timespec tick{0, 100 * 1000 * 1000};
    while (Seconds(start) < seconds) {
        if (::sigtimedwait(&stopSignals, nullptr, &tick) > 0)
            break;
        const double now = Seconds(start);
        // The vanish happens only once and takes the whole turn. If the new terminal cannot start,
        // the run ends with 1 and prints no summary.
        if (!vanished && vanishAt >= 0 && now >= vanishAt) {
            vanished = true;
            if (!soak.Vanish())
                return 1;
            continue;
        }
        soak.Step(now);
    }
    soak.Stop();
    soak.PrintSummary();
    return 0;
}

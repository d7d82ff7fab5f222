// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-soak-peer: a raw network port on 127.0.0.1 for the soak run that behaves in phases.
// First it serves simulated scopes as ser2net would serve the line; then it floods every client
// with bytes as fast as the connection takes them; then it flaps: each connection is served for
// a random while and cut, and now and then the port stops listening for a while. On exit it
// prints what it did as "key: value" lines on standard output.

#include "sim/DemoScopes.h"
#include "sim/ScopeBus.h"
#include "sim/SimScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: zorvel-soak-peer --port PORT --quiet S --flood S --seconds N [--seed S]\n"
    "Listens on 127.0.0.1:PORT (0: a free one, printed first) for N seconds: scopes at addresses 0 and 2 for the first S of\n"
    "--quiet, a flood for the S of --flood, then connections cut and refused at random.\n";

enum class Phase { Quiet, Flood, Flap };

class Peer {
public:
    // All random draws come from the seed, so two runs with the same seed draw the same sequence
    // of connection lifetimes and listening pauses.
    Peer(quint16 port, double quiet, double flood, std::uint32_t seed)
        : m_port(port), m_quiet(quiet), m_flood(flood), m_random(seed) {
        // The phase boundaries are measured from construction, not from Listen: with quiet 20 and
        // flood 30, PhaseNow gives Quiet before 20 s, Flood until 50 s, then Flap.
        m_clock.start();
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { Accept(); });
        // A 5 ms tick drives both the answers and the flood, so an answer byte goes out at most
        // about 5 ms after it falls due.
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { Tick(); });
        m_tick.start();
    }

    bool Listen() {
        if (m_server.isListening())
            return true;
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            return false;
        // With port 0 the system picks a free port; keeping it means that listening again after a
        // refusal period asks for that same port.
        m_port = m_server.serverPort(); // the same port when listening again
        return true;
    }
    quint16 Port() const { return m_port; }

    void Report() const {
        std::printf("connections: %d\nconnections cut: %d\nrefusal periods: %d\nframes sent: %d\nbytes flooded: %lld\n",
                    m_connections, m_cuts, m_refusals, m_frames, static_cast<long long>(m_flooded));
    }

private:
    double Now() const { return static_cast<double>(m_clock.nsecsElapsed()) / 1e9; }

    Phase PhaseNow() const {
        const double now = Now();
        return now < m_quiet ? Phase::Quiet : now < m_quiet + m_flood ? Phase::Flood : Phase::Flap;
    }

    void Accept() {
        // Only one client is served at a time. Any other pending connection is aborted at once and
        // is left out of every count.
        while (QTcpSocket* next = m_server.nextPendingConnection()) {
            if (m_client != nullptr) {
                next->abort();
                next->deleteLater();
                continue;
            }
            ++m_connections;
            m_client = next;
            // Each connection gets a fresh bus, so its scopes start over. Their frame counters
            // start from zero again, and Read sums their differences into m_frames.
            m_bus = ScopeBus{};
            m_bus.AddScope(0, SimScope(kDemoScopes[0].source, 21)); // the demo's sine and square
            m_bus.AddScope(2, SimScope(kDemoScopes[1].source, 22));
            std::uniform_real_distribution<double> life(0.3, 3.0);
            // A cut time is drawn for every connection, but Tick acts on it only in Flap. A
            // connection from an earlier phase whose time has passed is cut at the first Flap
            // tick.
            m_cutAt = Now() + life(m_random);
            QObject::connect(m_client, &QTcpSocket::readyRead, [this] { Read(); });
            QObject::connect(m_client, &QTcpSocket::disconnected, [this] { Drop(); });
        }
    }

    // Cut clears m_client before aborting, so if that abort emits disconnected this returns early
    // and Cut alone deletes the socket.
    void Drop() {
        if (m_client == nullptr)
            return;
        m_client->deleteLater();
        m_client = nullptr;
    }

    void Read() {
        const QByteArray bytes = m_client->readAll();
        // During Flood the panel's bytes are read and thrown away, so the bus gets no commands and
        // sends no frames.
        if (PhaseNow() == Phase::Flood)
            return;
        for (const char byte : bytes) {
            // FramesSent only grows for the life of a bus, so the difference across one Receive is
            // the frames that byte added.
            const int before = m_bus.FramesSent(0) + m_bus.FramesSent(2);
            m_bus.Receive(static_cast<std::uint8_t>(byte), Now());
            m_frames += m_bus.FramesSent(0) + m_bus.FramesSent(2) - before;
        }
    }

    void Tick() {
        const Phase phase = PhaseNow();
        if (phase == Phase::Flap && !m_server.isListening() && Now() >= m_listenAgainAt)
            Listen();
        if (m_client == nullptr)
            return;
        if (phase == Phase::Flood) {
            // The loop writes 64 KiB blocks until at least 256 KiB wait to be written. Each tick
            // tops the queue back up, and it never holds much more than 320 KiB.
            while (m_client->bytesToWrite() < 256 * 1024) {
                m_client->write(QByteArray(65536, '\x55'));
                m_flooded += 65536;
            }
            return;
        }
        const auto due = m_bus.TakeDue(Now());
        if (!due.empty())
            m_client->write(reinterpret_cast<const char*>(due.data()), static_cast<qint64>(due.size()));
        if (phase == Phase::Flap && Now() >= m_cutAt)
            Cut();
    }

    // Cuts the connection; every third time the port also stops listening for a while.
    void Cut() {
        ++m_cuts;
        QTcpSocket* client = m_client;
        m_client = nullptr;
        client->abort();
        client->deleteLater();
        // The server closes on cuts 3, 6, 9 and so on, for a pause of 0.5 to 2 s. Tick listens
        // again once that pause has passed, and only in Flap.
        if (m_cuts % 3 == 0) {
            ++m_refusals;
            m_server.close();
            std::uniform_real_distribution<double> pause(0.5, 2.0);
            m_listenAgainAt = Now() + pause(m_random);
        }
    }

    quint16 m_port;
    double m_quiet;
    double m_flood;
    std::mt19937 m_random;
    QElapsedTimer m_clock;
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    QTimer m_tick;
    ScopeBus m_bus;
    double m_cutAt = 0.0;
    double m_listenAgainAt = 0.0;
    int m_connections = 0;
    int m_cuts = 0;
    int m_refusals = 0;
    int m_frames = 0;
    qint64 m_flooded = 0;
};

// The option's value is the next argument, and i moves past it. The value fails when it is
// missing, has trailing text (for example "80x") or is negative.
bool NumberAfter(int argc, char* argv[], int& i, double& value) {
    if (i + 1 >= argc)
        return false;
    char* end = nullptr;
    value = std::strtod(argv[++i], &end);
    return end != nullptr && *end == '\0' && value >= 0.0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Without these options, quiet lasts 20 s, flood 30 s and the seed is 1. A seconds value of 0
    // is refused below.
    double port = 0.0, quiet = 20.0, flood = 30.0, seconds = 0.0, seed = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        double* target = option == "--port" ? &port : option == "--quiet" ? &quiet : option == "--flood" ? &flood
                         : option == "--seconds" ? &seconds : option == "--seed" ? &seed : nullptr;
        if (target == nullptr || !NumberAfter(argc, argv, i, *target)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (port > 65535.0 || seconds <= 0.0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The casts drop fractions, so a seed of 3.7 becomes 3.
    Peer peer(static_cast<quint16>(port), quiet, flood, static_cast<std::uint32_t>(seed));
    if (!peer.Listen()) {
        std::fprintf(stderr, "zorvel-soak-peer: cannot listen on 127.0.0.1:%d\n", static_cast<int>(port));
        return 1;
    }
    // The actual port is printed and flushed before the event loop starts, so whatever reads
    // standard output learns it at once, even when 0 was asked for.
    std::printf("listening: %d\n", static_cast<int>(peer.Port()));
    std::fflush(stdout);
    // When the timer quits the loop, exec returns and the report is printed.
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), [] { QCoreApplication::quit(); });
    application.exec();
    peer.Report();
    return 0;
}

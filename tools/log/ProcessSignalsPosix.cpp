// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/ProcessSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket pair shared by the signal handler and the notifier. It is -1 until the first Catch
// creates it, and later Catch calls reuse it.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    // Only write() is called in the handler, which the operating system allows inside a signal
    // handler. The signal number travels as one byte that Take reads back.
    const char byte = static_cast<char>(number);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    // A failed write is ignored, and that signal is then not handled.
    static_cast<void>(written);
}

} // namespace

ProcessSignals::ProcessSignals() = default;
ProcessSignals::~ProcessSignals() = default;

bool ProcessSignals::Catch(QString& error) {
    // SOCK_CLOEXEC keeps both ends from passing into a program started with exec.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that a signal interrupts restart, rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Take(); });
    return true;
}

void ProcessSignals::Take() {
    char number = 0;
    if (::read(g_signalPipe[0], &number, 1) != 1)
        return;
    // SIGHUP is the only signal that does not stop the run.
    if (number == SIGHUP) {
        if (onSearchAgain)
            onSearchAgain();
        return;
    }
    if (onStop)
        onStop(QString::fromLatin1(::strsignal(number)));
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ConsolePrompts.h"

#include "device/PortList.h"

#include <cstdio>

void ConsolePrompts::ShowError(const QString& caption, const QString& text, const QString& detail) {
    // Messages captioned "Error" are dropped. Detail is printed after a space only when there is
    // some.
    if (caption == QLatin1String("Error"))
        return;
    std::fprintf(stderr, "%s: %s%s%s\n", qPrintable(caption), qPrintable(text), detail.isEmpty() ? "" : " ",
                 qPrintable(detail));
}

PortChoice ConsolePortChoicePrompt::AskPort(const PortChoiceQuestion& question) {
    std::fprintf(stderr, "zorvel-panel: %s\nzorvel-panel: the serial ports present:\n%s", qPrintable(question.situation),
                 qPrintable(PortListText(question.ports)));
    // ZORVEL_PORT_CHOICE answers in place of a user: kSimulatedPortChoice picks simulated scopes,
    // and any other non-empty value except "keep" is taken as the device path.
    const QString answer = qEnvironmentVariable("ZORVEL_PORT_CHOICE");
    if (answer == QLatin1String(kSimulatedPortChoice)) {
        std::fprintf(stderr, "zorvel-panel: %s: simulated scopes chosen\n", qPrintable(question.portName));
        return PortChoice::Simulated();
    }
    if (!answer.isEmpty() && answer != QLatin1String("keep")) {
        std::fprintf(stderr, "zorvel-panel: %s: %s chosen\n", qPrintable(question.portName), qPrintable(answer));
        return PortChoice::Device(answer);
    }
    // With no answer, or with "keep", the console can only advise and leave the search running.
    std::fprintf(stderr, "zorvel-panel: name the port with --port PATH, or try --demo\n");
    return PortChoice::KeepSearching();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QString>

// What --serve and its companions ask for.
struct ServeOptions {
    QHostAddress address{QHostAddress::LocalHost}; // 127.0.0.1 unless --serve names another
    quint16 port = 0;                              // 0: any free port
    QString tokenFile;                             // --control-token-file: read or create the token here
    bool control = true;                           // --no-control: viewing only
    int maxViewers = 100;                          // --max-viewers: the next viewer gets 503
    bool metrics = true;                           // --no-metrics: no /metrics (404)
};

inline constexpr int kMaxViewersLimit = 10000;

// Reads --serve's "[ADDR:]PORT" (ADDR an IPv4 address, "localhost" or an IPv6 address in
// brackets) into options; false with error saying why.
bool ParseServeEndpoint(const QString& text, ServeOptions& options, QString& error);
// Reads --max-viewers N (1..kMaxViewersLimit) into options; false with error saying why.
bool ParseMaxViewers(const QString& text, ServeOptions& options, QString& error);

// Whether the address reaches only this machine (127.0.0.0/8, ::1).
bool IsLoopback(const QHostAddress& address);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class MetricsText;

// Something of the bench that counts, for the page's /metrics: the polling session, the broker.
// The page asks each source it was handed when it is scraped, on the polling's thread, so a
// source reads its own counts as they are; it writes whole families, HELP and TYPE first.
class MetricsSource {
public:
    virtual ~MetricsSource() = default;
    virtual void WriteMetrics(MetricsText& text) const = 0;
};

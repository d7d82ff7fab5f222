// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/RequestHead.h"

#include <QUrl>

#include <algorithm>

#include <http_parser.h>

namespace {

// Gathers what the parser's callbacks hand over in pieces: a URL, a field name or a value may come
// in several calls, so each is appended, and a header is closed only when the next field begins or
// the head ends.
struct Collector {
    RequestHead* head = nullptr;
    QByteArray url;
    QByteArray field;
    QByteArray value;
    // Set once a value has begun; until then, arriving bytes still belong to the field name.
    bool inValue = false;
    bool complete = false;
    // Set by any Transfer-Encoding header, whatever its value.
    bool transferEncoding = false;

    // Keeps only Host, Origin, Upgrade and Transfer-Encoding, with names trimmed and compared in
    // lower case; a repeated Host or Origin overwrites the earlier one.
    void EndHeader() {
        if (!inValue)
            return;
        const QByteArray name = field.trimmed().toLower();
        if (name == "host")
            head->host = value.trimmed();
        else if (name == "origin")
            head->origin = value.trimmed();
        else if (name == "upgrade")
            head->upgrade = value.trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
        else if (name == "transfer-encoding")
            transferEncoding = true;
        field.clear();
        value.clear();
        inValue = false;
    }
};

Collector& Of(http_parser* parser) { return *static_cast<Collector*>(parser->data); }

int OnUrl(http_parser* parser, const char* at, size_t length) {
    Of(parser).url.append(at, static_cast<qsizetype>(length));
    return 0;
}

// A field after a value starts a new header, so the previous one is closed first.
int OnHeaderField(http_parser* parser, const char* at, size_t length) {
    Collector& collector = Of(parser);
    collector.EndHeader();
    collector.field.append(at, static_cast<qsizetype>(length));
    return 0;
}

int OnHeaderValue(http_parser* parser, const char* at, size_t length) {
    Collector& collector = Of(parser);
    collector.inValue = true;
    collector.value.append(at, static_cast<qsizetype>(length));
    return 0;
}

int OnHeadersComplete(http_parser* parser) {
    Collector& collector = Of(parser);
    collector.EndHeader();
    collector.complete = true;
    // Pausing makes http_parser_execute return at the head's end with HPE_PAUSED, so the body and
    // later requests never pass through this parser.
    http_parser_pause(parser, 1); // the body and what follows are the handler's
    return 0;
}

} // namespace

RequestHead InspectHead(const QByteArray& bytes) {
    RequestHead head;
    Collector collector;
    collector.head = &head;
    http_parser_settings settings{};
    http_parser_settings_init(&settings);
    settings.on_url = OnUrl;
    settings.on_header_field = OnHeaderField;
    settings.on_header_value = OnHeaderValue;
    settings.on_headers_complete = OnHeadersComplete;
    http_parser parser{};
    http_parser_init(&parser, HTTP_REQUEST);
    parser.data = &collector;

    // Only the first kMaxHeadBytes are parsed; a parse error within them wins, and otherwise a
    // head that has not ended while bytes already fill the window is TooLarge.
    const QByteArray window = bytes.left(kMaxHeadBytes);
    const size_t parsed =
        http_parser_execute(&parser, &settings, window.constData(), static_cast<size_t>(window.size()));
    const auto error = HTTP_PARSER_ERRNO(&parser);
    if (!collector.complete) {
        if (error != HPE_OK && error != HPE_PAUSED)
            head.state = RequestHead::State::Malformed;
        else if (bytes.size() >= kMaxHeadBytes)
            head.state = RequestHead::State::TooLarge;
        return head;
    }
    head.state = RequestHead::State::Complete;
    // The parser stops on the head's last line feed.
    head.size = static_cast<qsizetype>(parsed) + 1;
    // HEAD is treated like GET.
    head.get = parser.method == HTTP_GET || parser.method == HTTP_HEAD;
    // The Upgrade header alone is not enough; the Connection header must also carry the upgrade
    // token.
    head.upgrade = head.upgrade && (parser.flags & F_CONNECTION_UPGRADE) != 0;
    // Content-Length: 0 counts as no body, but any Transfer-Encoding header counts as one.
    head.hasBody = collector.transferEncoding || (parser.flags & F_CHUNKED) != 0 ||
                   ((parser.flags & F_CONTENTLENGTH) != 0 && parser.content_length > 0);
    http_parser_url url{};
    http_parser_url_init(&url);
    // A target without a path is malformed; for "/live?x=1" the path kept is "/live".
    if (http_parser_parse_url(collector.url.constData(), static_cast<size_t>(collector.url.size()), 0, &url) != 0 ||
        (url.field_set & (1 << UF_PATH)) == 0) {
        head.state = RequestHead::State::Malformed;
        return head;
    }
    head.path = collector.url.mid(url.field_data[UF_PATH].off, url.field_data[UF_PATH].len);
    return head;
}

bool OriginMatchesHost(const QByteArray& origin, const QByteArray& host) {
    if (origin.isEmpty() || host.isEmpty())
        return false;
    const QUrl page(QString::fromLatin1(origin), QUrl::StrictMode);
    const QUrl target(QStringLiteral("http://") + QString::fromLatin1(host), QUrl::StrictMode);
    if (!page.isValid() || !target.isValid() || page.scheme() != QStringLiteral("http") || !page.path().isEmpty() ||
        !target.path().isEmpty() || target.userInfo().size() > 0 || page.userInfo().size() > 0)
        return false;
    return page.host().compare(target.host(), Qt::CaseInsensitive) == 0 && page.port(80) == target.port(80);
}

// The Host must name localhost, a loopback address or one of addresses; a port, when one is given,
// must be the listening one, and a Host with no port passes that check.
bool HostAllowed(const QByteArray& host, quint16 port, const QList<QHostAddress>& addresses) {
    // Letters, digits and the punctuation of names, addresses and ports only: the address parser
    // must not be shown a NUL or a space it might stop at.
    const auto usual = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ':' ||
               c == '-' || c == '[' || c == ']';
    };
    if (!std::all_of(host.begin(), host.end(), usual))
        return false;
    QByteArray name = host;
    QByteArray portText;
    bool bracketed = false;
    // IPv6 in brackets, such as "[::1]:8080": anything after the bracket must be a colon and a
    // port.
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0)
            return false;
        name = host.mid(1, close - 1);
        const QByteArray rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':'))
            return false;
        portText = rest.mid(1);
        bracketed = true;
        // A colon with no port after it is refused, both here and in the unbracketed form.
        if (rest == ":")
            return false;
    } else if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
        name = host.left(colon);
        portText = host.mid(colon + 1);
        if (portText.isEmpty())
            return false;
    }
    if (!portText.isEmpty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            portText.toUInt() != port)
            return false;
    }
    // The name localhost is accepted in any case, but never inside brackets.
    if (!bracketed && name.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (name.isEmpty() || !address.setAddress(QString::fromLatin1(name)))
        return false;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    // IPv6 only in brackets, IPv4 only in its usual dotted form.
    if (v6 != bracketed || (!v6 && address.toString().toLatin1() != name))
        return false;
    if (address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::LocalHostIPv6))
        return true;
    // Tolerant conversion lets an IPv4 address match its IPv4-mapped IPv6 form among the server's
    // own addresses.
    return std::any_of(addresses.begin(), addresses.end(), [&address](const QHostAddress& own) {
        return own.isEqual(address, QHostAddress::TolerantConversion);
    });
}

// Walks the pipelined heads one after another; passed counts the bytes of complete, accepted
// heads. With heads of 40 and 50 bytes followed by 10 bytes of a third, the result is Http with
// passed 90. A refusal returns passed 0.
DoorVerdict CheckHeads(const QByteArray& bytes, const DoorContext& context) {
    using Action = DoorVerdict::Action;
    const auto refuse = [](int status, const char* reason) { return DoorVerdict{Action::Refuse, 0, status, reason}; };
    qsizetype passed = 0;
    while (passed < bytes.size()) {
        // Each head is measured from its own first byte, so the size limit applies to every head
        // separately.
        const RequestHead head = InspectHead(bytes.mid(passed));
        switch (head.state) {
        // An unfinished head after at least one accepted head lets the accepted ones through; with
        // none accepted the door waits for more bytes.
        case RequestHead::State::Incomplete: return {passed > 0 ? Action::Http : Action::Wait, passed, 0, ""};
        case RequestHead::State::TooLarge: return refuse(431, "Request Header Fields Too Large");
        case RequestHead::State::Malformed: return refuse(400, "Bad Request");
        case RequestHead::State::Complete: break;
        }
        // The order of the checks decides which status a head with several faults receives.
        if (!head.get)
            return refuse(405, "Method Not Allowed");
        if (head.hasBody)
            return refuse(413, "Content Too Large");
        if (head.upgrade) {
            if (head.path != "/live")
                return refuse(404, "Not Found");
            // What follows an upgrade is the WebSocket's, and an upgrade takes a fresh connection.
            if (!context.firstRequest || passed > 0)
                return refuse(400, "Bad Request");
        }
        if (!HostAllowed(head.host, context.port, context.addresses))
            return refuse(421, "Misdirected Request");
        if (head.upgrade) {
            // A browser always names the page's origin; a page of another site must not reach the keys.
            if (!head.origin.isEmpty() && !OriginMatchesHost(head.origin, head.host))
                return {Action::Refuser, 0, 0, ""};
            // Room for a viewer is asked for only after the host and origin checks have passed.
            if (!context.viewerRoom)
                return refuse(503, "Service Unavailable");
            return {Action::Live, 0, 0, ""};
        }
        passed += head.size;
    }
    // Reached when the bytes end exactly at a head's end: Http with passed equal to their size, or
    // Wait when bytes was empty.
    return {passed > 0 ? Action::Http : Action::Wait, passed, 0, ""};
}

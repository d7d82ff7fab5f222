// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/RequestHead.h"

#include <QUrl>

#include <http_parser.h>

namespace {

struct Collector {
    RequestHead* head = nullptr;
    QByteArray url;
    QByteArray field;
    QByteArray value;
    bool inValue = false;
    bool complete = false;
    bool transferEncoding = false;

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

    const QByteArray window = bytes.left(kMaxHeadBytes);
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
    head.get = parser.method == HTTP_GET || parser.method == HTTP_HEAD;
    head.upgrade = head.upgrade && (parser.flags & F_CONNECTION_UPGRADE) != 0;
    head.hasBody = collector.transferEncoding || (parser.flags & F_CHUNKED) != 0 ||
                   ((parser.flags & F_CONTENTLENGTH) != 0 && parser.content_length > 0);
    http_parser_url url{};
    http_parser_url_init(&url);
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

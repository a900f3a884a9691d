#pragma once

#include "platform/net/KvStatusServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The engine's status values, taken together on the main thread so a page
// shows them whole and from one moment.
struct TStatusValues
{
    QString ScaleName;
    QString DisplayText;
    QString RawPacket;
    bool InputOpen = false;       // UDP listener active, or the scale port open
    quint16 ServerPort = 0;
    qint32 ServerUpdateInterval = 0;
    QString ComputerName;
    QString IPAddress;
};

// &, <, > and " as entities, every character above 127 as a numeric
// character reference, so the page stays ASCII in any browser.
QString HtmlEscape(const QString &text);

// The IP address, with ":" and the server port while the input is open.
QString ServerAddressText(const QString &ipAddress, bool inputOpen, quint16 serverPort);

// The alert when the status page server cannot start; `reason` is the
// server's own error text (it names the port when the port was refused),
// `why` what failed.
QString StatusPageNotServedText(const QString &reason,
                                kv::StatusServer::StartError why = kv::StatusServer::StartError::Listen);

// The whole HTTP response: status line, empty line and the self-refreshing
// page, each line ended by CR LF. `now` is shown in `locale`'s short date and
// long time.
QByteArray StatusPageText(const TStatusValues &values, const QDateTime &now, const QLocale &locale);

// The page as the status server serves it: the current local time, the user's locale.
QByteArray StatusPageTextNow(const TStatusValues &values);

#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <sys/socket.h>

// A tiny SMTP listener on 127.0.0.1 for tests: it speaks just enough ESMTP
// (EHLO with AUTH LOGIN/PLAIN, MAIL, RCPT, DATA, QUIT) and records what came.
class TestSmtpServer : public QObject
{
public:
    struct Session
    {
        QList<QByteArray> commands; // every command line, without CRLF
        QByteArray mailFrom;
        QList<QByteArray> rcptTo;
        QByteArray data; // the message as received, CRLF kept, dot-stuffing undone
        QList<QByteArray> authLines;
        bool complete = false; // the message's end (the lone ".") came
        // The connection is over (closed by either side, or reset) and every
        // byte that came before its end has been taken.
        bool ended = false;
    };

    explicit TestSmtpServer(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TestSmtpServer::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }

    // Forgets the sessions and drops their connections, so that a late byte
    // of an old one cannot land in a new one.
    void reset()
    {
        qDeleteAll(findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly));
        sessions.clear();
        m_readers.clear();
    }

    // From now on takes every byte as soon as it comes, in the sessions under
    // way too: what a client's kernel still held to send arrives within moments.
    void readFast()
    {
        readChunk = 0;
        stallInData = false;
        for (const Reader &r : std::as_const(m_readers)) {
            if (!r.socket)
                continue;
            r.socket->setReadBufferSize(0);
            QTimer::singleShot(0, r.socket, r.take);
        }
    }
    QSet<QByteArray> refusedRecipients; // answered with refusedRecipientReply
    QByteArray refusedRecipientReply = "550 no such user";
    QByteArray mailFromReply = "250 ok"; // the answer to every MAIL FROM
    QByteArray quitReply = "221 bye";
    bool offerSmtpUtf8 = false;
    // A slow reader: when set, at most this many bytes are taken every
    // readIntervalMs, and the socket buffers no more, so the sender waits.
    // It goes on taking after the client has gone, up to the connection's end.
    int readChunk = 0;
    int readIntervalMs = 10;
    // The kernel's receive buffer of the connections that come from now on.
    // Kept small, what a slow reader has yet to take waits mostly in the
    // client's send queue, where the client sees it go, and little here,
    // where it cannot: once it has handed all over, the client sees nothing
    // move while this side empties its own buffer.
    void setReceiveBufferSize(int bytes)
    {
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    // Takes no byte of the message once DATA was accepted.
    bool stallInData = false;
    QList<Session> sessions;

private:
    enum class State { Command, Data, AuthUser, AuthPassword, AuthPlain };
    struct Reader
    {
        QPointer<QTcpSocket> socket;
        std::function<void()> take;
    };

    void accept()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            s->setParent(this);
            sessions.append(Session{});
            const int index = int(sessions.size()) - 1;
            auto state = std::make_shared<State>(State::Command);
            auto buffer = std::make_shared<QByteArray>();
            auto take = [this, s, index, state, buffer] {
                if (stallInData && *state == State::Data)
                    return;
                buffer->append(readChunk > 0 ? s->read(readChunk) : s->readAll());
                qsizetype pos = 0, eol;
                while ((eol = buffer->indexOf("\r\n", pos)) >= 0) {
                    handle(s, sessions[index], *state, buffer->mid(pos, eol - pos));
                    pos = eol + 2;
                }
                buffer->remove(0, pos);
                if (s->state() == QAbstractSocket::UnconnectedState && s->bytesAvailable() == 0)
                    sessions[index].ended = true;
            };
            m_readers.append({s, take});
            // What is still buffered is taken before the end counts.
            connect(s, &QTcpSocket::disconnected, s, take, Qt::QueuedConnection);
            if (readChunk > 0) {
                s->setReadBufferSize(readChunk);
                auto *timer = new QTimer(s);
                connect(timer, &QTimer::timeout, s, take);
                timer->start(readIntervalMs);
            } else {
                if (stallInData)
                    s->setReadBufferSize(64 * 1024);
                connect(s, &QTcpSocket::readyRead, this, take);
            }
            s->write("220 localhost test ESMTP\r\n");
        }
    }

    void handle(QTcpSocket *s, Session &session, State &state, const QByteArray &line)
    {
        switch (state) {
        case State::Data:
            if (line == ".") {
                session.complete = true;
                state = State::Command;
                s->write("250 queued\r\n");
            } else {
                session.data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
            }
            return;
        case State::AuthUser:
            session.authLines << line;
            state = State::AuthPassword;
            s->write("334 UGFzc3dvcmQ6\r\n");
            return;
        case State::AuthPassword:
        case State::AuthPlain:
            session.authLines << line;
            state = State::Command;
            s->write("235 authenticated\r\n");
            return;
        case State::Command:
            break;
        }
        session.commands << line;
        const QByteArray verb = line.left(4).toUpper();
        if (verb == "EHLO") {
            s->write(offerSmtpUtf8
                         ? "250-localhost\r\n250-AUTH LOGIN PLAIN\r\n250-SMTPUTF8\r\n250 8BITMIME\r\n"
                         : "250-localhost\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n");
        } else if (verb == "HELO") {
            s->write("250 localhost\r\n");
        } else if (line.toUpper().startsWith("AUTH LOGIN")) {
            state = State::AuthUser;
            s->write("334 VXNlcm5hbWU6\r\n");
        } else if (line.toUpper().startsWith("AUTH PLAIN")) {
            state = State::AuthPlain;
            s->write("334 \r\n");
        } else if (verb == "MAIL") {
            session.mailFrom = line.mid(10);
            s->write(mailFromReply + "\r\n");
        } else if (verb == "RCPT") {
            const QByteArray to = line.mid(8);
            if (refusedRecipients.contains(to)) {
                s->write(refusedRecipientReply + "\r\n");
            } else {
                session.rcptTo << to;
                s->write("250 ok\r\n");
            }
        } else if (verb == "DATA") {
            state = State::Data;
            s->write("354 go ahead\r\n");
        } else if (verb == "QUIT") {
            s->write(quitReply + "\r\n");
            s->disconnectFromHost();
        } else if (verb == "RSET" || verb == "NOOP") {
            s->write("250 ok\r\n");
        } else {
            s->write("502 not implemented\r\n");
        }
    }

    QTcpServer m_server;
    QList<Reader> m_readers;
};

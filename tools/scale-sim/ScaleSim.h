#pragma once

#include "SimPacket.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

struct SimOptions
{
    enum class Mode { Tcp, Udp, Pty } mode = Mode::Tcp;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 0;           // TCP: listen port (0 = any free); UDP: destination
    QString templateText;       // real characters
    SimProfile profile;
    double rate = 10.0;         // packets per second; 0 = only on request
    qint64 count = 0;           // stop after this many packets; 0 = run on
    QByteArray readCommand;     // real characters; empty = none
    bool quiet = false;
};

// Streams simulated indicator packets over TCP, UDP or a pseudo-terminal and
// answers the read command.
class ScaleSim : public QObject
{
    Q_OBJECT
public:
    explicit ScaleSim(SimOptions options, QObject *parent = nullptr);
    ~ScaleSim() override;

    // Opens the transport and prints where it is; false with a message on failure.
    bool start(QString &error);

Q_SIGNALS:
    void finished();

private:
    void sendNext();
    void write(const QByteArray &bytes);
    void received(const QByteArray &bytes);
    void acceptClients();
    void readPty();

    SimOptions m_options;
    QTimer m_rateTimer;
    qint64 m_sent = 0;
    QByteArray m_commandBuffer;
    QTcpServer *m_server = nullptr;
    std::vector<QTcpSocket *> m_clients;
    QUdpSocket m_udp;
    int m_ptyMaster = -1;
    int m_ptySlave = -1;
    std::unique_ptr<QSocketNotifier> m_ptyNotifier;
};

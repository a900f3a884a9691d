#pragma once

#include "KvPortLink.h"

#include <QSerialPort>

#include <optional>

namespace kv {

// Serial settings as the scale tables store them.
struct SerialPortSettings
{
    QString portName;   // device path, e.g. /dev/ttyUSB0
    qint32 baudRate = 9600;
    int parity = 0;     // parity list ID: 0 none, 1 odd, 2 even, 3 mark, 4 space
    int dataBits = 8;   // 4 to 8
    int stopBits = 1;   // stop-bits list ID: 0 is 1.5, 1 is one, 2 is two
};

// The line settings a device is actually given.
struct SerialLineSettings
{
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    bool operator==(const SerialLineSettings &) const = default;
};

// Maps stored IDs to line settings. Returns nothing, with the reason in *error,
// for what a Linux serial driver cannot do (1.5 stop bits, 4 data bits) or an
// ID outside its list.
std::optional<SerialLineSettings> toSerialLineSettings(const SerialPortSettings &settings,
                                                       QString *error = nullptr);

class SerialLink : public PortLink
{
    Q_OBJECT
public:
    explicit SerialLink(const SerialPortSettings &settings = {}, QObject *parent = nullptr);
    ~SerialLink() override;

    // Takes effect at the next open.
    void setSettings(const SerialPortSettings &settings) { m_settings = settings; }
    const SerialPortSettings &settings() const { return m_settings; }

    bool open() override;
    void close() override;
    qint64 write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;
    QString description() const override { return m_settings.portName; }

protected:
    // The one place line settings reach the device. A pseudo-terminal accepts
    // and ignores them, so tests override this to see what was applied.
    virtual bool applyLineSettings(QSerialPort &port, const SerialLineSettings &line);
    bool discardPendingOutput() override;

private:
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);
    QString portMessage(const QString &detail) const;

    SerialPortSettings m_settings;
    QSerialPort m_port;
};

} // namespace kv

/*
 * Runs a serial port as a PortLink: stored IDs are mapped to Qt values, the port is opened and
 * configured, and received bytes go out through dataReceived(). open() checks the settings before
 * it touches the device, and sets the state to Open only after the line settings are applied. That
 * state steers the rest: write() refuses without it, and onPortError() ignores errors outside it.
 * A lost device closes the link by itself, and the next open() starts again from the stored
 * settings.
 */
#include "KvSerialLink.h"

namespace kv {

std::optional<SerialLineSettings> toSerialLineSettings(const SerialPortSettings &settings, QString *error)
{
    // Lets each rejected setting end the function in one statement, with an empty result and, if
    // the caller wants it, the reason.
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::optional<SerialLineSettings>();
    };

    SerialLineSettings line;
    // Only zero and negative rates stop here. Whether the driver takes a positive one shows later,
    // in applyLineSettings().
    if (settings.baudRate <= 0)
        return fail(QStringLiteral("Baud rate %1 is not supported.").arg(settings.baudRate));
    line.baudRate = settings.baudRate;

    switch (settings.parity) {
    case 0: line.parity = QSerialPort::NoParity; break;
    case 1: line.parity = QSerialPort::OddParity; break;
    case 2: line.parity = QSerialPort::EvenParity; break;
    case 3: line.parity = QSerialPort::MarkParity; break;
    case 4: line.parity = QSerialPort::SpaceParity; break;
    default: return fail(QStringLiteral("Parity %1 is not supported.").arg(settings.parity));
    }

    switch (settings.dataBits) {
    case 5: line.dataBits = QSerialPort::Data5; break;
    case 6: line.dataBits = QSerialPort::Data6; break;
    case 7: line.dataBits = QSerialPort::Data7; break;
    case 8: line.dataBits = QSerialPort::Data8; break;
    // A stored 4 lands here too, as QSerialPort has no value for it.
    default:
        return fail(QStringLiteral("%1 data bits are not supported by this system's serial ports.")
                        .arg(settings.dataBits));
    }

    switch (settings.stopBits) {
    case 1: line.stopBits = QSerialPort::OneStop; break;
    case 2: line.stopBits = QSerialPort::TwoStop; break;
    // 0 is a known entry of the stop-bits list, so its message names 1.5 stop bits instead of an
    // unknown setting.
    case 0: return fail(QStringLiteral("1.5 stop bits are not supported by this system's serial ports."));
    default: return fail(QStringLiteral("Stop bits setting %1 is not supported.").arg(settings.stopBits));
    }
    return line;
}

SerialLink::SerialLink(const SerialPortSettings &settings, QObject *parent)
    : PortLink(parent), m_settings(settings)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onPortError);
}

SerialLink::~SerialLink()
{
    // Close quietly: nobody listens to a link that is going away.
    blockSignals(true);
    close();
}

QString SerialLink::portMessage(const QString &detail) const
{
    return QStringLiteral("%1: %2").arg(m_settings.portName, detail);
}

bool SerialLink::open()
{
    // An open link is left as it is: settings changed meanwhile need a close() first.
    if (state() != State::Closed)
        return true;
    clearError();

    QString settingsError;
    const auto line = toSerialLineSettings(m_settings, &settingsError);
    if (!line) {
        reportError(Error::InvalidSettings, portMessage(settingsError));
        return false;
    }
    if (m_settings.portName.isEmpty()) {
        reportError(Error::DeviceNotFound, QStringLiteral("No serial device given."));
        return false;
    }

    m_port.setPortName(m_settings.portName);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // The error kind and its text are both read before clearError() resets them. The state is
        // still Closed here, so onPortError() stays silent and the failure is reported once.
        const Error error = m_port.error() == QSerialPort::DeviceNotFoundError ? Error::DeviceNotFound
                            : m_port.error() == QSerialPort::PermissionError   ? Error::PermissionDenied
                                                                               : Error::UnknownError;
        const QString detail = m_port.errorString();
        m_port.clearError();
        reportError(error, portMessage(detail));
        return false;
    }
    // The device is already open at this point, so a refused setting has to close it again. The
    // text is taken first, before close() and clearError() can change it.
    if (!applyLineSettings(m_port, *line)) {
        const QString detail = m_port.errorString();
        m_port.close();
        m_port.clearError();
        reportError(Error::InvalidSettings, portMessage(detail));
        return false;
    }
    setState(State::Open);
    return true;
}

bool SerialLink::applyLineSettings(QSerialPort &port, const SerialLineSettings &line)
{
    // The chain stops at the first setting the device refuses, so the port's error text describes
    // that one. The port must be open already for the setters to reach the driver.
    return port.setBaudRate(line.baudRate) && port.setParity(line.parity) && port.setDataBits(line.dataBits)
           && port.setStopBits(line.stopBits) && port.setFlowControl(QSerialPort::NoFlowControl);
}

void SerialLink::close()
{
    // The port may be closed already, as after a failed open or a lost device.
    if (m_port.isOpen())
        m_port.close();
    setState(State::Closed);
}

qint64 SerialLink::write(const QByteArray &data)
{
    if (!isOpen()) {
        setError(Error::NotOpen, portMessage(QStringLiteral("The port is not open.")));
        return -1;
    }
    // Data turned down by admitOutput() gives 0, which sets it apart from the -1 of a closed port.
    if (!admitOutput(data.size()))
        return 0;
    return m_port.write(data);
}

bool SerialLink::discardPendingOutput()
{
    // Only output is cleared; received bytes that are still unread stay. False also means the port
    // was closed and there was nothing to discard.
    return m_port.isOpen() && m_port.clear(QSerialPort::Output);
}

qint64 SerialLink::bytesToWrite() const
{
    return m_port.isOpen() ? m_port.bytesToWrite() : 0;
}

void SerialLink::onReadyRead()
{
    const QByteArray data = m_port.readAll();
    if (!data.isEmpty())
        Q_EMIT dataReceived(data);
}

void SerialLink::onPortError(QSerialPort::SerialPortError error)
{
    // Open errors are reported by open() itself.
    if (error == QSerialPort::NoError || !isOpen())
        return;
    const QString detail = m_port.errorString();
    m_port.clearError();
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        // The device went away (adapter unplugged, other end hung up). A read
        // error repeats on every turn of the event loop, so the port is closed
        // and the news given once. Its system text is stale then; say what happened.
        m_port.close();
        // The state is Closed before the error goes out, so a handler may call open() at once;
        // with the state still Open, that call would return true and do nothing.
        setState(State::Closed);
        reportError(Error::ResourceError,
                    portMessage(error == QSerialPort::ReadError
                                    ? QStringLiteral("the device stopped delivering data (closed or removed).")
                                    : detail));
    } else if (error == QSerialPort::WriteError) {
        // The link stays open after a failed write, and after the other kinds of error below. A
        // timeout is passed over without a report.
        reportError(Error::WriteFailed, portMessage(detail));
    } else if (error != QSerialPort::TimeoutError) {
        reportError(Error::UnknownError, portMessage(detail));
    }
}

} // namespace kv

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace kv {

// One interface for every transport a scale or a remote display talks over
// (serial device, TCP client, TCP server, UDP listener, UDP client). The engine
// opens, writes and listens for bytes without asking which transport it has.
class PortLink : public QObject
{
    Q_OBJECT
public:
    enum class Error {
        NoError,
        InvalidSettings,    // a setting the transport cannot take (bad port text, 4 data bits, ...)
        DeviceNotFound,
        PermissionDenied,   // also a device held by another program
        HostNotFound,
        ConnectionRefused,
        ConnectTimeout,
        BindFailed,
        NotOpen,
        WriteFailed,
        ResourceError,      // the device or connection went away while open
        UnknownError,
    };
    Q_ENUM(Error)

    enum class State { Closed, Opening, Open };
    Q_ENUM(State)

    explicit PortLink(QObject *parent = nullptr);
    ~PortLink() override;

    // Starts opening. Returns false with error() set when it fails at once. A
    // transport that connects in the background returns true in the Opening
    // state and later emits opened() or errorOccurred(); it never blocks.
    virtual bool open() = 0;
    // Closes at once; emits closed() when the link was open.
    virtual void close() = 0;
    // Bytes accepted for sending, or -1 when the link is not open or refused them.
    virtual qint64 write(const QByteArray &data) = 0;
    // Output accepted but not yet handed to the operating system.
    virtual qint64 bytesToWrite() const { return 0; }
    // What the link talks to, for messages: "/dev/ttyUSB0", "192.168.1.20:23".
    virtual QString description() const = 0;

    // For a peer slower than its input: output waiting beyond this many bytes
    // is dropped (the oldest where the transport can discard it, else the new),
    // so memory stays bounded. 0 means no limit.
    void setOutputLimit(qint64 bytes) { m_outputLimit = bytes; }
    qint64 outputLimit() const { return m_outputLimit; }
    qint64 droppedOutputBytes() const { return m_droppedOutput; }

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

Q_SIGNALS:
    void opened();
    void closed();
    void dataReceived(const QByteArray &data);
    void errorOccurred(kv::PortLink::Error error, const QString &message);

protected:
    // Emits opened() on entering Open and closed() on leaving it.
    void setState(State state);
    void reportError(Error error, const QString &message);
    // Records an error without signalling (a caller's misuse, such as writing while closed).
    void setError(Error error, const QString &message);
    void clearError();
    // For write(): false when `size` more bytes must not be queued; makes room first.
    bool admitOutput(qint64 size);
    // Throws away output not yet sent; false when the transport cannot.
    virtual bool discardPendingOutput() { return false; }

private:
    State m_state = State::Closed;
    Error m_error = Error::NoError;
    QString m_errorString;
    qint64 m_outputLimit = 0;
    qint64 m_droppedOutput = 0;
};

} // namespace kv

#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace kv {

// The general error that conversion, database and port code throws and that
// the nearest handler (or the application's notify()) shows to a person.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that does not convert to the wanted type (numbers, caret notation).
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A refused or failed database operation.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// Stops an operation quietly after the person was already told why (a move
// refused because an editor still holds a value that cannot be stored). It is
// no error: handlers drop it without a message.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace kv

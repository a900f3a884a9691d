/*
 * Turns declared column types into field types and converts values between what a data set holds
 * and what a caller asks for. A field keeps no value of its own: the readers fetch it from the
 * data set on each call and pass it through toInt, toFloat or toText. The setters meet in
 * SetValue, which runs convert and hands the result to the data set. Dates are stored as text in
 * one fixed format, so reading one back means parsing that text.
 */
#include "Field.h"

#include "Dataset.h"
#include "platform/base/KvException.h"

#include <cmath>

namespace kvdb {

FieldType fieldTypeFromDeclared(const QString &declaredType)
{
    const QString t = declaredType.toUpper();
    // The first match wins, so the order of the tests matters: "DATE TEXT" gives String, because
    // TEXT is tested before DATE.
    if (t.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB")))
        return FieldType::String;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return FieldType::Date;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB"))
        || t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("DEC")))
        return FieldType::Float;
    return FieldType::String;
}

namespace {

// Shared by writing and parsing, so the two must stay in step. It has no milliseconds, so a stored
// time is cut to whole seconds.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

[[noreturn]] void convertError(const QString &text, const char *what)
{
    // Both arguments go into one arg call, so a "%2" inside the user's text is not replaced.
    throw kv::EConvertError(QStringLiteral("'%1' is not a valid %2 value").arg(text, QLatin1String(what)));
}

qint64 textToInt(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    // The whole text must be an integer within 64 bits: "12.5" throws here, although the double
    // 12.5 is accepted by toInt.
    const qint64 n = t.toLongLong(&ok);
    if (!ok)
        convertError(text, "integer");
    return n;
}

double textToFloat(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok)
        convertError(text, "floating point");
    return d;
}

QDateTime textToDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // The stored format is tried first, then ISO text, then a bare date, which becomes the start
    // of that day. Blank text has already returned an invalid date without an error.
    QDateTime dt = QDateTime::fromString(t, kDateFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid())
        convertError(text, "date");
    return dt;
}

bool isTextual(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

bool isFloating(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

qint64 toInt(const QVariant &v)
{
    if (v.isNull())
        return 0;
    if (isTextual(v))
        return textToInt(v.toString());
    // Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (isFloating(v))
        return std::llround(v.toDouble());
    // QVariant would quietly turn a date into 0, so it is refused instead.
    if (v.metaType().id() == QMetaType::QDateTime || v.metaType().id() == QMetaType::QDate)
        convertError(v.toString(), "integer");
    return v.toLongLong();
}

double toFloat(const QVariant &v)
{
    if (v.isNull())
        return 0;
    if (isTextual(v))
        return textToFloat(v.toString());
    return v.toDouble();
}

QString toText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads as "0.3".
    if (isFloating(v))
        return QString::number(v.toDouble(), 'g', 15);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(kDateFormat);
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

} // namespace

// The definition is copied but the data set is only referenced, so it must outlive the field.
Field::Field(Dataset &dataset, const FieldDef &def, int index)
    : m_dataset(dataset)
    , m_def(def)
    , m_index(index)
{
}

QVariant Field::Value() const
{
    return m_dataset.readValue(*this);
}

QVariant Field::OldValue() const
{
    return m_dataset.readOldValue(*this);
}

bool Field::IsNull() const
{
    return Value().isNull();
}

qint64 Field::AsLargeInt() const
{
    return toInt(Value());
}

int Field::AsInteger() const
{
    return int(AsLargeInt());
}

double Field::AsFloat() const
{
    return toFloat(Value());
}

QString Field::AsString() const
{
    return toText(Value());
}

QDateTime Field::AsDate() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    // Takes the stored text back through the parser; a bare QDate becomes ISO text first and ends
    // as the start of its day.
    return textToDate(toText(v));
}

bool Field::AsBoolean() const
{
    const QVariant v = Value();
    // The two words are what toText and SetAsBoolean write. Other text must be an integer, so "2"
    // is true and "yes" throws; null and blank text are false.
    if (isTextual(v)) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return toInt(v) != 0;
}

QVariant Field::convert(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (m_def.type) {
    case FieldType::Integer:
        // Blank text becomes null here; without this check textToInt would store 0. String fields
        // differ and keep blank text as it is.
        if (isTextual(value) && value.toString().trimmed().isEmpty())
            return QVariant();
        if (value.metaType().id() == QMetaType::Bool)
            return QVariant(qint64(value.toBool() ? 1 : 0));
        return QVariant(toInt(value));
    case FieldType::Float:
        if (isTextual(value) && value.toString().trimmed().isEmpty())
            return QVariant();
        return QVariant(toFloat(value));
    case FieldType::String:
        return QVariant(toText(value));
    case FieldType::Date: {
        QDateTime dt;
        if (value.metaType().id() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.metaType().id() == QMetaType::QDate)
            dt = value.toDate().startOfDay();
        else
            dt = textToDate(toText(value));
        // Blank text parses to an invalid date without throwing, and is stored as null.
        if (!dt.isValid())
            return QVariant();
        return QVariant(dt.toString(kDateFormat));
    }
    }
    return QVariant();
}

void Field::SetValue(const QVariant &value)
{
    // The conversion finishes before writeValue is called, so a value that cannot be converted
    // throws with the data set untouched.
    m_dataset.writeValue(*this, convert(value));
}

void Field::SetAsInteger(qint64 value)
{
    SetValue(QVariant(value));
}

void Field::SetAsFloat(double value)
{
    SetValue(QVariant(value));
}

void Field::SetAsString(const QString &value)
{
    SetValue(QVariant(value));
}

void Field::SetAsDate(const QDateTime &value)
{
    // An invalid date clears the field.
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void Field::SetAsBoolean(bool value)
{
    // A text field gets the word, since the number would be stored there as "1" or "0".
    if (m_def.type == FieldType::String)
        SetValue(QVariant(value ? QStringLiteral("True") : QStringLiteral("False")));
    else
        SetValue(QVariant(qint64(value ? 1 : 0)));
}

void Field::Clear()
{
    SetValue(QVariant());
}

} // namespace kvdb

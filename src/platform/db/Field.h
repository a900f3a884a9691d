#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace kvdb {

class Dataset;

// From the declared column type: INT -> Integer; REAL/FLOA/DOUB/NUM/DEC ->
// Float; DATE/TIME -> Date; everything else -> String.
enum class FieldType { Integer, Float, String, Date };

FieldType fieldTypeFromDeclared(const QString &declaredType);

struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
};

// One column of a data set, reading and writing the data set's current
// record (its edit buffer while editing or inserting).
// Readers: a null reads as 0 / "" / invalid date. A text that is no number
// read as a number throws kv::EConvertError.
// Writers convert to the field's type (kv::EConvertError when they cannot),
// are refused outside Edit/Insert (kv::EDatabaseError), and every write
// reports a field change to the data set's data sources.
class Field
{
public:
    Field(Dataset &dataset, const FieldDef &def, int index);

    const QString &FieldName() const { return m_def.name; }
    FieldType DataType() const { return m_def.type; }
    int Index() const { return m_index; }
    Dataset &DataSet() const { return m_dataset; }

    bool IsNull() const;
    QVariant Value() const;
    // The value as last read from or stored in the database (null for a
    // record being inserted).
    QVariant OldValue() const;
    qint64 AsLargeInt() const;
    int AsInteger() const;
    double AsFloat() const;
    QString AsString() const;
    QDateTime AsDate() const;
    bool AsBoolean() const;

    void SetValue(const QVariant &value);
    void SetAsInteger(qint64 value);
    void SetAsFloat(double value);
    void SetAsString(const QString &value);
    void SetAsDate(const QDateTime &value);
    void SetAsBoolean(bool value);
    void Clear();

    // The value converted to this field's storage type (qint64, double,
    // QString, ISO date text) or a null QVariant; throws kv::EConvertError.
    QVariant convert(const QVariant &value) const;

private:
    friend class Dataset;
    Dataset &m_dataset;
    FieldDef m_def;
    int m_index;
};

} // namespace kvdb

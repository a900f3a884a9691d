#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Turns the condition rows of one scale into the eight indicator and command
// texts, in real characters. Pure and never throws.

enum class ConditionRole {
    None = -1,
    Gross,
    Motion,
    Negative,
    CmdZero,
    CmdGrossNet,
    CmdTare,
    CmdUnits,
    CmdRead,
};

// The role of a row's description, letter case ignored.
ConditionRole conditionRoleOf(const QString &description);

struct ConditionRow
{
    qint64 rowId = 0;
    QString description;
    QVariant enabled;
    QString conditionStr; // caret notation
};

// A stored indicator string or command that is no valid caret notation.
struct ConditionProblem
{
    qint64 rowId = 0;
    QString description;
    QString conditionStr;
    QString message;
    bool operator==(const ConditionProblem &) const = default;
};

struct ConditionTexts
{
    QString ConditionGross;
    QString ConditionMotion;
    QString ConditionNegative;
    QString CommandZero;
    QString CommandGrossNet;
    QString CommandTare;
    QString CommandUnits;
    QString CommandRead;

    QString &text(ConditionRole role);
    bool operator==(const ConditionTexts &) const = default;
};

struct ConditionCaptureResult
{
    ConditionTexts texts;
    QList<ConditionProblem> problems;
};

// Rows in the query's order. Per role the last enabled row wins; a disabled
// row only speaks for a role no enabled row names (and gives the empty text).
// An enabled row whose text is malformed gives the empty text and a problem.
ConditionCaptureResult captureConditions(const QList<ConditionRow> &rows);

// A stored flag read as an integer: empty, null or non-numeric reads as 0.
int flagValue(const QVariant &value);

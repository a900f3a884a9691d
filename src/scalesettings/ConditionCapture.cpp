/*
 * Reduces a scale's condition rows to one text per role. captureConditions maps each row's
 * description to a role, skips unknown and disabled rows, converts the caret notation and writes
 * the result into the role's slot, so row order decides between duplicates. A conversion failure
 * becomes an entry in the problem list instead of an exception.
 */
#include "ConditionCapture.h"

#include "core/Packethelpers.h"
#include "platform/base/KvException.h"

#include <array>

ConditionRole conditionRoleOf(const QString &description)
{
    static const std::array<std::pair<QLatin1String, ConditionRole>, 8> roles{{
        {QLatin1String("gross"), ConditionRole::Gross},
        {QLatin1String("motion"), ConditionRole::Motion},
        {QLatin1String("negative"), ConditionRole::Negative},
        {QLatin1String("cmdzero"), ConditionRole::CmdZero},
        {QLatin1String("cmdgrossnet"), ConditionRole::CmdGrossNet},
        {QLatin1String("cmdtare"), ConditionRole::CmdTare},
        {QLatin1String("cmdunits"), ConditionRole::CmdUnits},
        {QLatin1String("cmdread"), ConditionRole::CmdRead},
    }};
    // The whole description has to match; surrounding spaces are not trimmed, so " gross" has no
    // role.
    const QString lower = description.toLower();
    for (const auto &[word, role] : roles) {
        if (lower == word)
            return role;
    }
    return ConditionRole::None;
}

QString &ConditionTexts::text(ConditionRole role)
{
    switch (role) {
    case ConditionRole::Gross: return ConditionGross;
    case ConditionRole::Motion: return ConditionMotion;
    case ConditionRole::Negative: return ConditionNegative;
    case ConditionRole::CmdZero: return CommandZero;
    case ConditionRole::CmdGrossNet: return CommandGrossNet;
    case ConditionRole::CmdTare: return CommandTare;
    case ConditionRole::CmdUnits: return CommandUnits;
    case ConditionRole::CmdRead: break;
    case ConditionRole::None: break;
    }
    // None ends here as well because a reference must be returned. Callers filter it out first, or
    // they would write to CommandRead.
    return CommandRead;
}

int flagValue(const QVariant &value)
{
    // A driver may deliver the flag as number or text: "1" reads as 1, "yes" as 0.
    if (value.isNull())
        return 0;
    bool ok = false;
    const int v = value.toInt(&ok);
    return ok ? v : 0;
}

ConditionCaptureResult captureConditions(const QList<ConditionRow> &rows)
{
    ConditionCaptureResult result;
    for (const ConditionRow &row : rows) {
        const ConditionRole role = conditionRoleOf(row.description);
        if (role == ConditionRole::None)
            continue;
        // A disabled row gives the empty text, which an enabled row of the
        // same role always overrides.
        if (flagValue(row.enabled) == 0)
            continue;
        try {
            result.texts.text(role) = CtrlStrToStr(row.conditionStr);
        } catch (const kv::Exception &e) {
            // Clears what an earlier enabled row of the role may have set, so a malformed last row
            // does not leave an older text in force. A later good row fills the slot again, but
            // the problem stays listed.
            result.texts.text(role).clear();
            result.problems.append({row.rowId, row.description, row.conditionStr, e.message()});
        }
    }
    return result;
}

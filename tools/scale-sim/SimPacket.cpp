/*
 * Builds the text of one packet from the template, the profile and the packet number alone. No
 * state is kept between calls, so the same number gives the same text again; {clock} is left in
 * place for the caller.
 */
#include "SimPacket.h"

#include <QtMath>

bool SimProfileKindFromName(const QString &name, SimProfileKind &kind)
{
    const QString n = name.toLower();
    if (n == QLatin1String("steady"))
        kind = SimProfileKind::Steady;
    else if (n == QLatin1String("ramp"))
        kind = SimProfileKind::Ramp;
    else if (n == QLatin1String("motion"))
        kind = SimProfileKind::Motion;
    else if (n == QLatin1String("negative"))
        kind = SimProfileKind::Negative;
    else
        return false;
    return true;
}

QString SimPacketText(const QString &templateText, const SimProfile &profile, qint64 n)
{
    double value = profile.weight;
    bool moving = false;
    switch (profile.kind) {
    case SimProfileKind::Steady:
        break;
    case SimProfileKind::Ramp: {
        const int steps = qMax(1, profile.steps);
        // A cycle has steps + 1 packets: with weight 12.5 and 20 steps, packet 10 gives 6.25,
        // packet 20 the steady 12.5, and packet 21 starts again at 0.
        value = profile.weight * double(n % (steps + 1)) / steps;
        moving = n % (steps + 1) != steps; // settles at the top
        break;
    }
    case SimProfileKind::Motion:
        // Swings a little around the centre, never settling.
        value = profile.weight + profile.weight * 0.01 * ((n % 4) - 1.5);
        moving = true;
        break;
    case SimProfileKind::Negative:
        value = -qAbs(profile.weight);
        break;
    }
    const bool negative = value < 0;
    // The sign is kept out of the number: -12.5 with 2 decimals and width 7 becomes "0012.50", and
    // "-" goes into {sign}.
    QString weight = QString::number(qAbs(value), 'f', qMax(0, profile.decimals));
    weight = weight.rightJustified(profile.width, QLatin1Char('0'));
    QString text = templateText;
    text.replace(QLatin1String("{weight}"), weight);
    text.replace(QLatin1String("{sign}"), negative ? QStringLiteral("-") : QStringLiteral(" "));
    text.replace(QLatin1String("{status}"), moving ? profile.motionText : profile.steadyText);
    return text;
}

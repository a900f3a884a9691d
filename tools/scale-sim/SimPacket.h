#pragma once

#include <QString>

// How the simulated weight moves from packet to packet.
enum class SimProfileKind { Steady, Ramp, Motion, Negative };

struct SimProfile
{
    SimProfileKind kind = SimProfileKind::Steady;
    double weight = 12.5; // steady value, ramp top, motion centre
    int steps = 20;       // packets per ramp
    int decimals = 2;
    int width = 7;        // zero-padded width of the weight field
    QString steadyText = QStringLiteral("GS");
    QString motionText = QStringLiteral("MO");
};

bool SimProfileKindFromName(const QString &name, SimProfileKind &kind);

// The n-th packet (from 0): the template (real characters) with {weight},
// {sign} and {status} filled in.
QString SimPacketText(const QString &templateText, const SimProfile &profile, qint64 n);

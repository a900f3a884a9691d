/*
 * Command line front end of the simulator: it turns the options into a SimOptions, checks them,
 * and hands them to a ScaleSim that runs in the Qt event loop. Checking is done before the
 * simulator is built, so a bad option ends the run before a transport is opened. Bad values and a
 * transport that fails to open both leave through fail(), with a message on stderr and exit code
 * 2; stdout carries just the simulator's own lines. The run ends by itself when a packet count is
 * set and reached.
 */
#include "ScaleSim.h"

#include "core/Packethelpers.h"
#include "platform/base/KvException.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

int fail(const QString &message)
{
    QTextStream(stderr) << "scale-sim: " << message << Qt::endl;
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Created before the simulator and so destroyed after it, which the simulator's timers and
    // sockets rely on.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates a weighing-scale indicator that streams weight packets.\n"
        "Prints one line saying where it is (\"tcp ADDRESS:PORT\", \"udp LOCAL -> HOST:PORT\" or\n"
        "\"pty /dev/pts/N\"), then \"received <caret notation>\" for every command it hears.\n"
        "Template fields: {weight} (zero-padded), {sign} (\"-\" or a blank), {status}\n"
        "(the steady or the motion text), {clock} (microseconds of the monotonic clock\n"
        "at the write, for latency measurements). Templates and commands are in caret notation:\n"
        "'quoted text', ^B for control codes 1-26, #13 or #$0D for any code 1-255."));
    parser.addHelpOption();
    const QCommandLineOption mode("mode", "tcp (a server the program connects to), udp (datagrams sent to "
                                          "--host:--port) or pty (a pseudo-terminal). Default tcp.",
                                  "mode", "tcp");
    const QCommandLineOption host("host", "TCP: address to listen on; UDP: destination. Default 127.0.0.1.",
                                  "address", "127.0.0.1");
    // Has no default value here because the default depends on the mode; isSet() below tells the
    // cases apart.
    const QCommandLineOption port("port", "TCP: port to listen on (0 = any free, the default); UDP: "
                                          "destination port (default 12000).",
                                  "port");
    // With the other defaults this gives byte 2, then "GS  0012.50kg", then CR and LF. The second
    // blank is {sign} for a weight that is not negative.
    const QCommandLineOption templ("template", "Packet template in caret notation. Default "
                                               "^B'{status} {sign}{weight}kg'^M^J.",
                                   "caret", "^B'{status} {sign}{weight}kg'^M^J");
    const QCommandLineOption profile("profile", "steady, ramp (0 up to the weight in --steps packets, moving "
                                                "until the top), motion (swinging, moving) or negative. "
                                                "Default steady.",
                                     "profile", "steady");
    const QCommandLineOption weight("weight", "Weight of the profile. Default 12.5.", "number", "12.5");
    const QCommandLineOption steps("steps", "Packets per ramp. Default 20.", "count", "20");
    const QCommandLineOption decimals("decimals", "Decimals of {weight}. Default 2.", "count", "2");
    const QCommandLineOption width("width", "Zero-padded width of {weight}. Default 7.", "count", "7");
    const QCommandLineOption steady("steady-text", "{status} while steady. Default GS.", "text", "GS");
    const QCommandLineOption motion("motion-text", "{status} while moving. Default MO.", "text", "MO");
    const QCommandLineOption rate("rate", "Packets per second; 0 sends only on the read command. Default 10.",
                                  "number", "10");
    const QCommandLineOption count("count", "Quit after this many packets (0 = run on, the default).",
                                   "count", "0");
    const QCommandLineOption read("read-command",
                                  "Read command in caret notation (e.g. 'R'^M^J); each one heard sends a packet.",
                                  "caret");
    const QCommandLineOption quiet("quiet", "Print only where the simulator is.");
    parser.addOptions({mode, host, port, templ, profile, weight, steps, decimals, width, steady, motion, rate,
                       count, read, quiet});
    // Handles --help and unknown options itself and ends the process then, so the code below sees
    // a command line that parsed.
    parser.process(app);

    SimOptions o;
    const QString modeName = parser.value(mode).toLower();
    if (modeName == QLatin1String("tcp"))
        o.mode = SimOptions::Mode::Tcp;
    else if (modeName == QLatin1String("udp"))
        o.mode = SimOptions::Mode::Udp;
    else if (modeName == QLatin1String("pty"))
        o.mode = SimOptions::Mode::Pty;
    else
        return fail(QStringLiteral("unknown mode '%1'").arg(parser.value(mode)));
    // Takes a numeric IPv4 or IPv6 address; names such as "localhost" are not looked up and end in
    // the error.
    if (!o.host.setAddress(parser.value(host)))
        return fail(QStringLiteral("'%1' is no IP address").arg(parser.value(host)));
    // Starts as true because toUInt() sets it only when --port is given; the built-in defaults
    // skip the conversion.
    bool ok = true;
    const uint portValue = parser.isSet(port) ? parser.value(port).toUInt(&ok)
                                              : (o.mode == SimOptions::Mode::Udp ? 12000u : 0u);
    // Port 0 is accepted for TCP, where the system then picks a free port that start() prints, but
    // not for UDP, where it would be no destination. The upper limit keeps the narrowing to 16
    // bits below from changing the number: 65537 would turn into 1.
    if (!ok || portValue > 65535 || (o.mode == SimOptions::Mode::Udp && portValue == 0))
        return fail(QStringLiteral("bad port '%1'").arg(parser.value(port)));
    o.port = quint16(portValue);
    try {
        // Caret notation is decoded once, here, so the simulator works with real characters. The
        // command also becomes Latin-1, one byte per character, to be compared directly with the
        // bytes that arrive. Either text can raise the conversion error caught below.
        o.templateText = CtrlStrToStr(parser.value(templ));
        o.readCommand = CtrlStrToStr(parser.value(read)).toLatin1();
    } catch (const kv::EConvertError &e) {
        return fail(e.message());
    }
    if (!SimProfileKindFromName(parser.value(profile), o.profile.kind))
        return fail(QStringLiteral("unknown profile '%1'").arg(parser.value(profile)));
    // One flag for each number, since each conversion overwrites the flag it is given; a shared
    // one would report just the last.
    bool okWeight = false, okSteps = false, okDecimals = false, okWidth = false, okRate = false, okCount = false;
    o.profile.weight = parser.value(weight).toDouble(&okWeight);
    o.profile.steps = parser.value(steps).toInt(&okSteps);
    o.profile.decimals = parser.value(decimals).toInt(&okDecimals);
    o.profile.width = parser.value(width).toInt(&okWidth);
    o.rate = parser.value(rate).toDouble(&okRate);
    o.count = parser.value(count).toLongLong(&okCount);
    // Zero is allowed for rate (packets on request only) and for count (no limit). A ramp needs at
    // least one step, and decimals run from 0 to 9.
    if (!okWeight || !okSteps || !okDecimals || !okWidth || !okRate || !okCount || o.rate < 0 || o.count < 0
        || o.profile.steps < 1 || o.profile.decimals < 0 || o.profile.decimals > 9)
        return fail(QStringLiteral("a numeric option is out of range; see --help"));
    o.profile.steadyText = parser.value(steady);
    o.profile.motionText = parser.value(motion);
    o.quiet = parser.isSet(quiet);

    ScaleSim sim(o);
    // Connected before start(), which may already start the timer. finished() itself comes from a
    // timer in the event loop, so quit() is not called before exec() runs.
    QObject::connect(&sim, &ScaleSim::finished, &app, &QCoreApplication::quit);
    QString error;
    if (!sim.start(error))
        return fail(error);
    return app.exec();
}

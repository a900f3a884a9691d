#pragma once

#include "core/KvLookAndFeel.h"
#include "core/KvMailSettings.h"

#include "platform/base/KvSettingsFile.h"

#include <QString>

namespace kv {

class SecretBox;

// Everything "system.ini" keeps between runs.
struct SystemIniValues
{
    // The control-panel action list.
    QString cplImages = QStringLiteral("MenuImages.MainMenu");
    QString cplState = QStringLiteral("asNormal");
    int cplTag = 0;

    bool fullScreenChecked = false;
    bool stayOnTopChecked = false;

    LookAndFeelState look;
    PrintDialogsLook printDialogs;
    QString previewDialogStyle = QStringLiteral("Advanced");

    SmtpSettings smtp;
    MessageSettings message;
    TlsOptions tls;
    bool sendUsingDefaultClient = false;
};

// Section and key names of the file: one section per stored component, named
// "<component>: <class>", one key per property.
namespace SystemIniKey {
inline constexpr const char *ActionListCpl = "ActionListCpl: TActionList";
inline constexpr const char *ActionViewFullScreen = "ActionViewFullScreen: TAction";
inline constexpr const char *ActionViewStayOnTop = "ActionViewStayOnTop: TAction";
inline constexpr const char *LookAndFeelController = "cxLookAndFeelController1: TcxLookAndFeelController";
inline constexpr const char *PSEngineController = "dxPSEngineController1: TdxPSEngineController";
inline constexpr const char *SkinController = "dxSkinController1: TdxSkinController";
inline constexpr const char *MessageSettings = "IdMessageSettings: TIdMessage";
inline constexpr const char *SMTPSettings = "IdSMTPSettings: TIdSMTP";
inline constexpr const char *SSLIOHandler = "IdSSLIOHandlerSocketOpenSSL1: TIdSSLIOHandlerSocketOpenSSL";
inline constexpr const char *SendMail = "InternetSendMail1: TSendMail";
} // namespace SystemIniKey

// Reads the file over `defaults`: a missing file, section or key, and a value
// that does not fit its property, keep the default. A value holding an
// unquoted comma (a hand-edited line) is the text as it stands. The SMTP
// password is unprotected; one that cannot be is left empty and kept as stored.
SystemIniValues readSystemIni(const QString &path, const SystemIniValues &defaults, const SecretBox &secrets);

// The file's text with every value; the SMTP password only protected.
IniSettings buildSystemIni(const SystemIniValues &values, const SecretBox &secrets);

// Replaces the file whole with buildSystemIni's text. False when it could not
// be written: the old file then stays, and `error` says why.
bool writeSystemIni(const QString &path, const SystemIniValues &values, const SecretBox &secrets,
                    QString *error = nullptr);

} // namespace kv

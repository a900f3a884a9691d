#pragma once

#include "core/KvLookAndFeel.h"
#include "core/KvSystemActions.h"
#include "core/KvSystemIni.h"
#include "platform/system/KvSecretBox.h"

#include <QObject>

#include <functional>

namespace kv {

// The look and feel, the view, tool, folder and mail actions and their
// settings file, as one part of the system services. The actions and their
// lists are children, so findChild on the owner finds them by name.
class SystemSettings : public QObject
{
    Q_OBJECT
public:
    // The deployment's own settings beside the shipped data.
    static QString defaultDeploymentPath();

    explicit SystemSettings(QObject *parent = nullptr, ToolLauncher launcher = ToolLauncher::system(),
                            SecretBox secrets = SecretBox());

    LookAndFeel *lookAndFeel() const { return m_look; }
    SystemActions *actions() const { return m_actions; }
    const QString &iniPath() const { return m_iniPath; }

    // Reads "system.ini" once. On a first start (no file) the look follows the
    // desktop: its own style, or in dark mode the "TheBezier" skin with the
    // "Art House" palette. Without an SMTP host the Mailjet preset is applied.
    void restore(const QString &iniPath, bool darkMode, const MailDeployment &deployment);

    // The live values, as "system.ini" keeps them.
    SystemIniValues values() const;
    // Replaces "system.ini" whole; `more` adds keys of the owner. False when it
    // could not be written: the old file stays and `error` says why.
    bool save(QString *error = nullptr, const std::function<void(IniSettings &)> &more = {}) const;

    // A changed desktop setting: for the regional section ("intl", flag 0) the
    // number and date formats follow the system locale again.
    void ApplicationEvents1SettingChange(int flag, const QString &section);

private:
    SecretBox m_secrets;
    LookAndFeel *m_look;
    SystemActions *m_actions;
    QString m_iniPath;
};

} // namespace kv

// Runs the program and, once its main window is up, sends the system page's
// test mail as an operator would with the page's e-mail group shown: Settings,
// System, the server's editors filled in, "Send email...", a cc and a long
// message typed into the compose dialog, "Send". Run by the tests in a child
// process against a small SMTP server of theirs on 127.0.0.1.
//
// Environment: KV_TEST_SMTP_PORT, KV_TEST_PROBE_PORT (a port that takes
// connections, for the internet probe), KV_TEST_MAIL_SENDER, KV_TEST_MAIL_CC,
// KV_TEST_MAIL_BODY_KB (size of the message), KV_TEST_EXIT ("" stays until
// ended; "quit" closes the window once the send runs and answers the exit
// question Yes), KV_TEST_MAIL_ANSWER (the answer to the question about the
// mail under way: "wait" or "abort").
//
// Every message box is answered here and written to stdout as
// "PROMPT <kind>: <text>" (line feeds as "|"), the buttons after "BUTTONS:".
#include "core/DMSystem.h"
#include "core/KvDMSendMail.h"
#include "core/KvFormSendEmail.h"
#include "platform/base/KvPrompt.h"
#include "platform/layout/KvLayoutControl.h"
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvFrameSettingsSystem.h"
#include "ui/KvWinMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

void say(const QString &line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

kv::PromptButton answer(const kv::PromptRequest &r)
{
    QString buttons;
    for (kv::PromptButton b : r.buttons)
        buttons += QString::number(int(b)) + QLatin1Char(' ');
    say(QStringLiteral("PROMPT %1: %2 BUTTONS: %3")
            .arg(int(r.kind))
            .arg(QString(r.text).replace(QLatin1Char('\n'), QLatin1Char('|')), buttons));
    if (r.buttons.contains(kv::PromptButton::Yes))
        return kv::PromptButton::Yes; // "Are you sure you want to exit?"
    if (r.buttons.contains(kv::PromptButton::Abort))
        return env("KV_TEST_MAIL_ANSWER") == QLatin1String("wait") ? kv::PromptButton::Retry
                                                                   : kv::PromptButton::Abort;
    return kv::PromptButton::Ok;
}

std::unique_ptr<kv::ScopedPromptHandler> g_answers;

template <typename T> T *visibleTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

void retry(void (*step)())
{
    static int tries = 0;
    if (++tries > 400)
        QCoreApplication::exit(5);
    else
        QTimer::singleShot(50, QCoreApplication::instance(), step);
}

void quitWhileSending()
{
    if (TDMSendMail::PendingSMTPSends() == 0)
        return retry(&quitWhileSending);
    say(QStringLiteral("SENDING"));
    // A moment later, so that the mail is on its way.
    if (env("KV_TEST_EXIT") == QLatin1String("quit"))
        QTimer::singleShot(1000, QCoreApplication::instance(),
                           [] { visibleTopLevel<TFormMainOld>()->close(); });
}

void fillAndSend()
{
    auto *dialog = visibleTopLevel<TFormSendEmail>();
    if (!dialog)
        return retry(&fillAndSend);
    dialog->cxMemoCC->setPlainText(env("KV_TEST_MAIL_CC"));
    const int kb = env("KV_TEST_MAIL_BODY_KB").toInt();
    QString body;
    for (int i = 0; i < kb * 16; ++i)
        body += QStringLiteral("The weight is 1234.5 kg and the scale is steady, line %1.\n")
                    .arg(i, 5, 10, QLatin1Char('0'));
    dialog->cxMemoMessage->setPlainText(body);
    dialog->cxButtonOK->click();
    QTimer::singleShot(0, QCoreApplication::instance(), &quitWhileSending);
}

void sendTestMail()
{
    auto *form = visibleTopLevel<TFormMainOld>();
    if (!form)
        return retry(&sendTestMail);
    g_answers = std::make_unique<kv::ScopedPromptHandler>(&answer);
    TDMSystem *system = GetDMSystem();
    system->setInternetProbeHost(QStringLiteral("127.0.0.1"));
    system->setInternetProbePort(env("KV_TEST_PROBE_PORT").toInt());

    form->SetTabIndex(1);
    auto *settings = qobject_cast<TFrameSettings *>(form->CurrentFrame());
    settings->dxNavBar1ItemGeneralSystemClick();
    auto *page = settings->findChild<TFrameSettingsSystem *>();
    page->dxLayoutGroupEmail->setVisible(true);
    page->cxButtonEditEmailHostName->setText(QStringLiteral("127.0.0.1"));
    page->cxComboBoxEmailAuthType->setCurrentIndex(0);
    page->cxComboBoxEmailUseTLS->setCurrentIndex(0);
    page->cxTextEditEmailPort->setText(env("KV_TEST_SMTP_PORT"));
    page->cxTextEditEmailFrom->setText(env("KV_TEST_MAIL_SENDER"));
    page->dxLayoutCheckBoxEmailEnabled->setChecked(true);
    page->dxLayoutCheckBoxEmailEnabledClick();
    // The compose dialog is modal: it is filled in from the loop it runs.
    QTimer::singleShot(0, QCoreApplication::instance(), &fillAndSend);
    page->ActionEmailSend->trigger();
}

void scheduleSend()
{
    QTimer::singleShot(0, QCoreApplication::instance(), &sendTestMail);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleSend)

int main(int argc, char *argv[])
{
    const int code = WinMain(argc, argv);
    g_answers.reset();
    say(QStringLiteral("ENDED"));
    return code;
}

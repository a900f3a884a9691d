// Runs the program, opens the Scale page and types into the Description
// without leaving the editor, then prints "ready". The test then holds the
// scale database and either sends an end signal or writes "close" on the
// standard input: the main window is closed and the exit question answered
// with Yes. Any other question is printed ("prompted: ...") and answered OK.
// "dialog" on the standard input opens a modal box over the window and prints
// "dialog open".
// "mute" puts a message handler in place that drops every message and passes
// none on (as a program's own log might), then prints "muted".
// "display" clicks the Display tab, between the lines "acting" and "acted";
// from then on what the display shows is printed as it changes
// ("display: waiting" or "display: <n> gauges").
// KV_TEST_BUSY_TIMEOUT_MS in the environment sets the busy time-out the
// program goes by, for tests that time the waits.
#include "ProgramHelperSteps.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"
#include "platform/widgets/KvDBEditors.h"
#include "ui/KvFormMain_Kilvora.h"
#include "ui/KvFrameDisplay.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvWinMain.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

std::unique_ptr<kv::ScopedPromptHandler> g_answers;

using kvtest::mainWindow;
using kvtest::say;

kv::DBTextEdit *descriptionEditor(QWidget *page)
{
    for (kv::DBTextEdit *edit : page->findChildren<kv::DBTextEdit *>())
        if (edit->binding() && edit->binding()->DataField() == QLatin1String("description") && edit->isVisible())
            return edit;
    return nullptr;
}

// Prints what the display shows whenever that changes; the text of a display
// that waits for the database counts only when it is shown whole.
void reportDisplay(TFormMainOld *form)
{
    auto *poll = new QTimer(form);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, form, [form, shown = QByteArray()]() mutable {
        TFrameDisplay *display = form->DisplayFrame();
        QByteArray now;
        const auto *waiting = display ? display->findChild<QLabel *>(QStringLiteral("LabelWaitingForDatabase")) : nullptr;
        if (waiting)
            now = waiting->isVisible() && waiting->height() >= waiting->sizeHint().height()
                      ? "display: waiting"
                      : "display: waiting, its text cut or hidden";
        else if (display && display->DisplayGroup())
            now = "display: " + QByteArray::number(display->GaugeFrames().size()) + " gauges";
        if (!now.isEmpty() && now != shown) {
            shown = now;
            say(now);
        }
    });
    poll->start();
}

void clickDisplayTab(TFormMainOld *form)
{
    QTabBar *tabs = form->cxTabControl1;
    say("acting");
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    say("acted");
    reportDisplay(form);
}

void closeOnRequest(TFormMainOld *form)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, form);
    QObject::connect(input, &QSocketNotifier::activated, form, [form, input] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        const QByteArray request(buffer, int(n));
        if (request.contains("display"))
            clickDisplayTab(form);
        if (request.contains("mute")) {
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
            say("muted");
        }
        if (request.contains("close")) {
            form->close();
        } else if (request.contains("dialog")) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Kilvora"), QStringLiteral("Open"),
                            QMessageBox::Ok, form);
            QTimer::singleShot(0, &box, [] { say("dialog open"); });
            box.exec();
        }
    });
}

void typeIntoDescription()
{
    static int tries = 0;
    TFormMainOld *form = mainWindow();
    auto *settings = form ? qobject_cast<TFrameSettings *>(form->CurrentFrame()) : nullptr;
    if (form && !settings && form->TabIndex() == 0) {
        form->SetTabIndex(1);
        settings = qobject_cast<TFrameSettings *>(form->CurrentFrame());
        if (settings)
            settings->dxNavBar1ItemScaleClick();
    }
    kv::DBTextEdit *edit = settings && settings->CurrentPageFrame() ? descriptionEditor(settings->CurrentPageFrame())
                                                                     : nullptr;
    if (!edit) {
        if (++tries > 400)
            QCoreApplication::exit(5);
        else
            QTimer::singleShot(50, QCoreApplication::instance(), &typeIntoDescription);
        return;
    }
    edit->setFocus(Qt::OtherFocusReason);
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral(" edited"));
    closeOnRequest(form);
    say("ready");
}

void start()
{
    g_answers = std::make_unique<kv::ScopedPromptHandler>([](const kv::PromptRequest &request) {
        if (request.kind == kv::PromptKind::Confirmation)
            return kv::PromptButton::Yes;
        say("prompted: " + request.text.toUtf8());
        return kv::PromptButton::Ok;
    });
    QTimer::singleShot(0, QCoreApplication::instance(), &typeIntoDescription);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)

int main(int argc, char *argv[])
{
    bool set = false;
    const int busyTimeoutMs = qEnvironmentVariableIntValue("KV_TEST_BUSY_TIMEOUT_MS", &set);
    if (set)
        kvdb::setDefaultBusyTimeout(busyTimeoutMs);
    const int rc = WinMain(argc, argv);
    g_answers.reset();
    return rc;
}

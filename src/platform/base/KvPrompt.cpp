/*
 * Puts questions to a person through a modal QMessageBox, or to an installed handler. Both prompt
 * overloads and confirmDelete end in one function, which first checks whether the program is
 * leaving, then whether a handler is set, and only then builds a box. The leaving flag and the
 * handler are plain process-wide state without a lock.
 */
#include "KvPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace kv {

namespace {

PromptHandler &handler()
{
    // Starts empty, which means that the message box is used.
    static PromptHandler h;
    return h;
}

bool g_leaving = false;

QMessageBox::StandardButton toStandard(PromptButton b)
{
    switch (b) {
    case PromptButton::Ok: return QMessageBox::Ok;
    case PromptButton::Cancel: return QMessageBox::Cancel;
    case PromptButton::Yes: return QMessageBox::Yes;
    case PromptButton::No: return QMessageBox::No;
    case PromptButton::Abort: return QMessageBox::Abort;
    case PromptButton::Retry: return QMessageBox::Retry;
    case PromptButton::Ignore: return QMessageBox::Ignore;
    case PromptButton::Close: return QMessageBox::Close;
    case PromptButton::Discard: return QMessageBox::Discard;
    case PromptButton::None: break;
    }
    // Reached for None, which has no counterpart among the standard buttons.
    return QMessageBox::NoButton;
}

PromptButton fromStandard(int b)
{
    switch (b) {
    case QMessageBox::Ok: return PromptButton::Ok;
    case QMessageBox::Cancel: return PromptButton::Cancel;
    case QMessageBox::Yes: return PromptButton::Yes;
    case QMessageBox::No: return PromptButton::No;
    case QMessageBox::Abort: return PromptButton::Abort;
    case QMessageBox::Retry: return PromptButton::Retry;
    case QMessageBox::Ignore: return PromptButton::Ignore;
    case QMessageBox::Discard: return PromptButton::Discard;
    // Whatever has no case above, Close included, is reported as Close.
    default: return PromptButton::Close;
    }
}

QMessageBox::Icon toIcon(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Information: return QMessageBox::Information;
    case PromptKind::Warning: return QMessageBox::Warning;
    case PromptKind::Error: return QMessageBox::Critical;
    case PromptKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void setLeaving(bool leaving) { g_leaving = leaving; }

PromptButton prompt(const PromptRequest &request, QWidget *parent) { return prompt(request, parent, {}); }

PromptButton prompt(const PromptRequest &request, QWidget *parent,
                    const QList<QPair<PromptButton, QString>> &buttonTexts)
{
    // Comes before the handler check, so while leaving even an installed handler is not asked.
    if (g_leaving) {
        qWarning("Not asked while leaving: %s: %s", qUtf8Printable(request.caption),
                 qUtf8Printable(request.text));
        return PromptButton::Close;
    }
    if (handler())
        return handler()(request);
    QMessageBox box(toIcon(request.kind), request.caption, request.text, QMessageBox::NoButton, parent);
    for (PromptButton b : request.buttons)
        box.addButton(toStandard(b));
    // The buttons must exist by now: button() gives null for one that the request did not list,
    // and its text is skipped.
    for (const auto &[b, text] : buttonTexts)
        if (QAbstractButton *button = box.button(toStandard(b)))
            button->setText(text);
    // With None the choice of the default button is left to QMessageBox.
    if (request.defaultButton != PromptButton::None)
        box.setDefaultButton(toStandard(request.defaultButton));
    return fromStandard(box.exec());
}

bool confirmDelete(const QString &text, QWidget *parent)
{
    PromptRequest request;
    request.kind = PromptKind::Confirmation;
    request.caption = QStringLiteral("Delete");
    request.text = text;
    request.buttons = {PromptButton::Yes, PromptButton::No};
    request.defaultButton = PromptButton::No;
    // Close, as given while leaving, also compares unequal to Yes, so nothing is deleted then.
    return prompt(request, parent) == PromptButton::Yes;
}

// The previous handler is moved out before the new one goes in, so nested guards work if they end
// in reverse order.
ScopedPromptHandler::ScopedPromptHandler(PromptHandler h) : m_previous(std::move(handler()))
{
    handler() = std::move(h);
}

ScopedPromptHandler::~ScopedPromptHandler() { handler() = std::move(m_previous); }

} // namespace kv

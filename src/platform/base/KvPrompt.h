#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QWidget;

namespace kv {

enum class PromptKind { Information, Warning, Error, Confirmation };
enum class PromptButton { None, Ok, Cancel, Yes, No, Abort, Retry, Ignore, Close, Discard };

struct PromptRequest
{
    PromptKind kind = PromptKind::Information;
    QString caption;
    QString text;
    QList<PromptButton> buttons{PromptButton::Ok};
    PromptButton defaultButton = PromptButton::None;
};

// Asks a person (a modal message box) or, while a handler is installed, the
// handler. Tests install a handler to answer; PromptButton::Close means the
// box was closed without a choice.
PromptButton prompt(const PromptRequest &request, QWidget *parent = nullptr);
// The same with words of its own for some buttons, where the standard text
// would not fit the question; a handler sees the request alone.
PromptButton prompt(const PromptRequest &request, QWidget *parent,
                    const QList<QPair<PromptButton, QString>> &buttonTexts);

// The question before a record is deleted, `text` naming it: Yes or No, No
// the default, so Enter, Escape or closing the box keeps the record. True
// only for Yes.
bool confirmDelete(const QString &text, QWidget *parent = nullptr);

// Once the program leaves, nobody is left to answer: a prompt is logged
// (caption and text) and answered with PromptButton::Close at once, so no
// modal box can hold the way out.
void setLeaving(bool leaving);

using PromptHandler = std::function<PromptButton(const PromptRequest &)>;

// Installs a handler for the lifetime of this object, then restores the previous one.
class ScopedPromptHandler
{
public:
    explicit ScopedPromptHandler(PromptHandler handler);
    ~ScopedPromptHandler();
    ScopedPromptHandler(const ScopedPromptHandler &) = delete;
    ScopedPromptHandler &operator=(const ScopedPromptHandler &) = delete;

private:
    PromptHandler m_previous;
};

} // namespace kv

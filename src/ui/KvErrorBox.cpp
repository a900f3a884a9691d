#include "KvErrorBox.h"

#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"

#include <QtGlobal>

namespace {

// The error box runs an event loop; an error inside it is only logged.
int g_errorBoxDepth = 0;

// A database error for a person: the file and the engine's words; the
// statement went to the log when it failed.
QString DatabaseErrorText(const kvdb::EEngineError &e)
{
    if (e.database().isEmpty() || e.message().contains(e.database()))
        return e.message();
    return e.database() + QStringLiteral(": ") + e.message();
}

} // namespace

void ShowExceptionBox(const QString &message)
{
    if (g_errorBoxDepth > 0) {
        qWarning("Error while the error box is open: %s", qUtf8Printable(message));
        return;
    }
    ++g_errorBoxDepth;
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Error;
    request.caption = QStringLiteral("Kilvora");
    request.text = message;
    request.buttons = {kv::PromptButton::Ok};
    kv::prompt(request);
    --g_errorBoxDepth;
}

QString ErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kvdb::EEngineError &e) {
        return DatabaseErrorText(e);
    } catch (const kv::Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

void ShowExceptionBox(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kv::EAbort &) {
        // The person was already asked; nothing more to say.
    } catch (...) {
        ShowExceptionBox(ErrorText(error));
    }
}

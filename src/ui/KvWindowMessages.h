#pragma once

#include <QEvent>

namespace kv {

// Window-position notifications that the main window passes to the settings
// frame and the settings frame passes to its system page. Only the message
// number travels: a receiver reads the position from the main window itself.
inline constexpr int WM_MOVE = 0x0003;
inline constexpr int WM_SIZE = 0x0005;
inline constexpr int WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr int WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr int WM_MOVING = 0x0216;

// A posted window-position notification.
class WindowPosEvent : public QEvent
{
public:
    explicit WindowPosEvent(int message) : QEvent(Type()), m_message(message) {}
    int message() const { return m_message; }
    static QEvent::Type Type()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

private:
    int m_message;
};

} // namespace kv

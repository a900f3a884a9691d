#pragma once

#include <QAction>
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace kv {

// Ordinals as the stored settings and the design number them.
enum class LookAndFeelKind : quint8 { Flat = 0, Standard = 1, UltraFlat = 2, Office11 = 3 };
enum class ScrollbarMode : quint8 { Default = 0, Touch = 1, Classic = 2, Hybrid = 3 };

// The one application-wide look. The skin controller and the look-and-feel
// controller of the design both show these same values.
struct LookAndFeelState
{
    LookAndFeelKind kind = LookAndFeelKind::UltraFlat;
    bool nativeStyle = true;
    QString skinName = QStringLiteral("Basic");
    QString skinPaletteName;
    ScrollbarMode scrollbarMode = ScrollbarMode::Classic;
    bool touchMode = false;
    bool useSkins = false;
    QString useImageSet = QStringLiteral("imsDefault");
    int tag = 0;

    bool operator==(const LookAndFeelState &) const = default;
};

// The look of the printing dialogs.
struct PrintDialogsLook
{
    LookAndFeelKind kind = LookAndFeelKind::UltraFlat;
    bool nativeStyle = true;
    QString skinName;

    bool operator==(const PrintDialogsLook &) const = default;
};

// The skins the program offers; ApplySkin and the stored skin name take only these.
const QStringList &skinNames();
// The offered spelling of a skin name compared without regard to case; empty when unknown.
QString canonicalSkinName(const QString &name);

// What Qt shows for a look: a widget style and a palette.
struct QtLook
{
    QString styleName;
    QPalette palette;
};
QtLook qtLookFor(const LookAndFeelState &state);

// The look-and-feel actions and the skin hook. Changes go to the state, then
// to the application's style and palette, then to every shown window through
// the skin-form event.
class LookAndFeel : public QObject
{
    Q_OBJECT
public:
    static constexpr int SkinFormMessage = 0x8000 + 900; // posted to each skinned window; nothing acts on it

    explicit LookAndFeel(QObject *parent = nullptr);

    const LookAndFeelState &state() const { return m_state; }
    const PrintDialogsLook &printDialogs() const { return m_printDialogs; }
    const QString &previewDialogStyle() const { return m_previewDialogStyle; }
    // Takes restored values as they are and shows them.
    void setState(const LookAndFeelState &state, const PrintDialogsLook &printDialogs,
                  const QString &previewDialogStyle);

    void setPreviewDialogStyle(const QString &style) { m_previewDialogStyle = style; }

    // Switches to a skin; false (and nothing changes) for a name that is not offered.
    // An empty name turns skins on without a skin, as leaving Windows style does.
    bool ApplySkin(const QString &name);

    // The action that the skin-form event runs; the owner sets it back to null
    // before the action goes (a guarded pointer in any case).
    void setSkinFormAction(QAction *action) { m_skinFormAction = action; }
    QAction *SkinFormAction() const { return m_skinFormAction; }
    void dxSkinController1SkinForm(QWidget *form);

    QObject *ActionListLookAndFeel = nullptr;
    QAction *ViewStyleFlat = nullptr;
    QAction *ViewStyleLookAndFeel = nullptr;
    QAction *ViewStyleOffice11 = nullptr;
    QAction *ViewStyleStandard = nullptr;
    QAction *ViewTouchMode = nullptr;

    void ViewStyleFlatExecute();
    void ViewStyleLookAndFeelExecute();
    void ViewStyleOffice11Execute();
    void ViewStyleStandardExecute();
    void ViewTouchModeExecute();

signals:
    void lookChanged();

private:
    void setPaintingKind(LookAndFeelKind kind, bool printNative);
    void show();

    LookAndFeelState m_state;
    PrintDialogsLook m_printDialogs;
    QString m_previewDialogStyle = QStringLiteral("Advanced");
    QPointer<QAction> m_skinFormAction;
};

} // namespace kv

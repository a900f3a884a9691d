#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class QAction;
class QKeyEvent;
class QMenu;
class QScrollArea;
class QStyle;
class QSettings;

namespace kv {
class IniSettings;
class LayoutControl;
}

// Font sizes that a file or a zoom may give a frame.
inline constexpr int kMinFontPointSize = 1;
inline constexpr int kMaxFontPointSize = 200;

// Reads a font stored by SaveStoredFont under `prefix` ("Font" -> "Font.Name",
// "Font.Size", ...). Missing or unusable values keep those of `fallback`; the
// size is kept within kMinFontPointSize..kMaxFontPointSize.
QFont LoadStoredFont(const QSettings &settings, const QString &prefix, const QFont &fallback);
void SaveStoredFont(kv::IniSettings &settings, const QString &prefix, const QFont &font);

// A frame whose content sits in a layout control that a person may rearrange.
// It keeps the designed layout, loads the stored one over it, saves it only
// when it differs from the design, resets it, and zooms or changes the font
// of the whole frame. Its files are "<name>_layout.ini" and "<name>_ui.ini" in
// the folder <layout folder>/<name>.
class TFrameLayout : public QWidget
{
    Q_OBJECT
public:
    // A plain layout frame named "FrameLayout", ready at once.
    explicit TFrameLayout(QWidget *owner = nullptr);
    ~TFrameLayout() override;

    // Saves the layout when customisation is allowed and the layout differs
    // from the design; a layout equal to the design removes a stale file.
    void SaveLayoutIfChanged();

    QString FrameFolder() const { return m_frameFolder; }
    QString LayoutFile() const { return m_layoutFile; }
    QString UiFile() const { return m_uiFile; }
    // The designed layout as captured; empty until captured.
    QByteArray DesignLayout() const { return m_designLayout.value_or(QByteArray()); }
    // The font dialog's font (what the UI file stores).
    QFont DialogFont() const { return m_dialogFont; }

    kv::LayoutControl *dxLayoutControlFrameLayout = nullptr;
    QAction *ActionLayoutSave = nullptr;
    QAction *ActionLayoutCustomize = nullptr;
    QAction *ActionLayoutReset = nullptr;
    QAction *ActionLayoutAllowCustomization = nullptr;
    QAction *ActionFontChoose = nullptr;
    QAction *ActionZoomIn = nullptr;
    QAction *ActionZoomOut = nullptr;
    QAction *ActionZoomReset = nullptr;
    QAction *ActionLayoutOpen = nullptr;
    QAction *ActionLayoutSaveAs = nullptr;
    QMenu *PopupMenuFrameLayout = nullptr;

protected:
    struct DeferInit
    {};
    // For a derived frame: design the layout in the constructor, then call
    // InitLayoutFrame() as the constructor's last step.
    TFrameLayout(QWidget *owner, const QString &name, DeferInit);

    // Finds the files, captures the design, loads the stored layout, restores
    // the font and reads the customisation switch. Runs once.
    void InitLayoutFrame();

    // Returns to the designed layout (or undoes a customisation first). A
    // derived frame overrides it, calls this first and adds its own work.
    virtual void ActionLayoutResetExecute();

    // The font dialog: true with the chosen font when the person confirms.
    virtual bool ChooseFont(QFont &font);

    // The menu shown on a right click in the layout control.
    void SetLayoutPopupMenu(QMenu *menu) { m_popupMenu = menu; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateComponents();
    // The scroll bars' thumbs drawn to stand out from their tracks, over the
    // application's style of the moment.
    void UseScrollThumbStyle();
    void CaptureAndLoad();
    void RestoreFont();
    void WriteUiFile();
    void SetCustomizationActionsEnabled(bool enabled);
    void SetFrameFontSize(int points);
    int FrameFontSize() const;
    // The zoom action that a key press of Ctrl and a keypad key stands for.
    QAction *KeypadZoomAction(const QKeyEvent &event) const;

    void ActionLayoutSaveExecute();
    void ActionLayoutCustomizeExecute();
    void ActionLayoutAllowCustomizationExecute(bool checked);
    void ActionFontChooseExecute();
    void ActionZoomInExecute();
    void ActionZoomOutExecute();
    void ActionZoomResetExecute();
    void dxLayoutControlFrameLayoutCustomization(bool on);
    void ShowPopupMenu(const QPoint &pos);

    QString m_frameFolder;
    QString m_layoutFile;
    QString m_uiFile;
    std::optional<QByteArray> m_designLayout;
    QFont m_dialogFont;
    QMenu *m_popupMenu = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QStyle *m_thumbStyle = nullptr;
    QString m_thumbStyleBase;
    bool m_initialized = false;
};

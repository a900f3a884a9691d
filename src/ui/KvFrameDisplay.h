#pragma once

#include "KvFrameLayout.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QFontComboBox;
class TDMScale;
class QMenu;
class QSpinBox;
class QTimer;

namespace kv {
class LayoutGroup;
}

// Whether a scale's gauge offers "Getting Started": its port lacks what the
// device type needs (serial: a port; TCP: an address and a port; UDP: a port).
bool NeedsGettingStarted(int deviceLayer, int comNumber, const QString &wsAddress, const QString &wsPort);

// The Display tab: one gauge per configured scale, each driven by its own
// scale engine, side by side, one under the other or as tabs. The choices of
// its menu (direction, captions, font, size, alignment, stretch) persist in
// "FrameDisplay_ui.ini" in the documents folder.
class TFrameDisplay : public TFrameLayout
{
    Q_OBJECT
public:
    explicit TFrameDisplay(QWidget *owner = nullptr);
    ~TFrameDisplay() override;

    // Deletes every engine and gauge and builds one per scale of the store.
    // One scale's failure is contained: its gauge still appears, an alert
    // names the scale, and the other scales are built.
    void RebuildDisplays();
    void ActionLayoutResetExecute() override;

    QString DisplayUiFile() const { return m_displayUiFile; }
    // The display group of the last rebuild (null before the first).
    kv::LayoutGroup *DisplayGroup() const { return m_displayGroup; }
    // The gauge frames of the last rebuild, in scale order.
    QList<QWidget *> GaugeFrames() const;
    // The engines of the last rebuild, in scale order (owned by the frame).
    const QList<TDMScale *> &Engines() const { return m_engines; }
    // The scales whose setup failed in the last rebuild, with the error.
    const QStringList &SetupErrors() const { return m_setupErrors; }
    // Another program holds the scale settings database: the display says
    // so and tries again, without waiting, until the scales can be read.
    bool WaitingForDatabase() const;
    static constexpr int kDatabaseRetryMs = 1000;

    QAction *ActionLayoutDirectionHorizontal = nullptr;
    QAction *ActionLayoutDirectionVertical = nullptr;
    QAction *ActionLayoutDirectionTabbed = nullptr;
    QAction *ActionDisplayStretch = nullptr;
    QAction *ActionDisplayShowBackground = nullptr;
    QAction *ActionHelpGettingStarted = nullptr;
    QAction *ActionLayoutCaptionsVisible = nullptr;
    QAction *ActionLayoutCaptionsCenter = nullptr;
    QAction *ActionLayoutCaptionsLeft = nullptr;
    QAction *ActionLayoutCaptionsRight = nullptr;
    QFontComboBox *cxBarEditItemFontName = nullptr;
    QSpinBox *cxBarEditItemFontSize = nullptr;
    QMenu *dxBarPopupMenuDisplay = nullptr;
    QMenu *MenuCaption = nullptr;
    QMenu *Layout1 = nullptr;

    // Handlers (each runs after its action has checked itself).
    void ActionLayoutDirectionHorizontalExecute();
    void ActionLayoutDirectionVerticalExecute();
    void ActionLayoutDirectionTabbedExecute();
    void ActionDisplayStretchExecute();
    void ActionDisplayShowBackgroundExecute() {}
    void ActionHelpGettingStartedExecute();
    void ActionLayoutCaptionsVisibleExecute();
    void ActionLayoutCaptionsCenterExecute();
    void ActionLayoutCaptionsLeftExecute();
    void ActionLayoutCaptionsRightExecute();
    void cxBarEditItemFontNameChange();
    void cxBarEditItemFontSizeChange();

    // The two bar edit values.
    QString FontNameValue() const;
    int FontSizeValue() const;

protected:
    // Creates one scale's engine; a test may fail it for one scale.
    virtual TDMScale *CreateEngine();
    // Loads the engine's scale: enable its data sources, assign, disable.
    virtual void SetUpEngine(TDMScale *engine, const QString &scaleName);

private:
    void CreateComponents();
    void RestoreDisplayProperties();
    void StoreDisplayProperties();
    void DeleteEngines();
    void BuildScale(const QString &scaleName);
    void MoveAllItemsIntoDisplayGroup();
    void AlignGroupItemsToClient();
    void ForEachCaption(const std::function<void(QWidget *)> &apply);
    void ReportSetupError(const QString &scaleName, const QString &message);
    bool ReadScaleNames(QStringList &names);
    void ShowWaitingForDatabase(const QString &text);
    void NewDisplayGroup();
    void AddCentredItem(const QString &name, QWidget *widget);
    void RetryScaleNames();

    QString m_displayUiFile;
    QList<TDMScale *> m_engines;
    QList<QPointer<QWidget>> m_gaugeFrames;
    kv::LayoutGroup *m_displayGroup = nullptr;
    QStringList m_setupErrors;
    QTimer *m_databaseRetry = nullptr;
};

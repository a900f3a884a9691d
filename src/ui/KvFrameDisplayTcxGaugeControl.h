#pragma once

#include "scale/GaugeControlHelpers.h"

#include <QSize>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kv {
class ActionButton;
class GaugeControl;
class GaugeScale;
class GaugeScaleCaption;
} // namespace kv

// One scale on the display: a caption row, the gauge, a "Getting Started"
// button and a row of four command buttons. The display frame binds the
// buttons to its engine's actions and attaches the gauge to the engine; the
// frame itself only builds its gauge and exposes its parts.
class TFrameDisplayTcxGaugeControl : public QWidget
{
    Q_OBJECT
public:
    // The help context of the "Getting Started" page.
    static constexpr int GettingStartedHelpContext = 1000;
    // Space above and below a shown command row.
    static constexpr int CommandRowOffset = 8;
    static constexpr QSize CommandButtonMinimumSize{75, 25};
    // The least size at which a gauge and its weight text can be read; the
    // display scrolls rather than shrink a gauge below it.
    static QSize ReadableGaugeSize(GaugeScaleKind kind);

    // Builds the frame with a gauge scale of the kind (digital for an unknown kind).
    TFrameDisplayTcxGaugeControl(QWidget *owner, GaugeScaleKind kind);
    // Builds the frame without a gauge scale.
    explicit TFrameDisplayTcxGaugeControl(QWidget *owner = nullptr);
    ~TFrameDisplayTcxGaugeControl() override;

    kv::GaugeScale *GetScale() const { return m_scale; }
    // The weight caption of a dial or linear scale; null for a digital scale.
    kv::GaugeScaleCaption *GetCaption() const { return m_caption; }

    void SetCaptionText(const QString &text);
    void SetCaptionVisible(bool visible);
    void SetCaptionFontName(const QString &name);
    void SetCaptionFontSize(int points);
    // 0 left, 1 right, 2 centre.
    void SetCaptionAlignment(int alignment);

    // Binds cxButton1 to cxButton4, in order; a null action leaves its button unbound.
    void BindCommandButtons(QAction *button1, QAction *button2, QAction *button3, QAction *button4);
    // Shows or hides the command row; a shown row gets its offsets above and below.
    void SetCommandButtonsVisible(bool visible);
    void SetGettingStartedVisible(bool visible);

    // --- components (objectName = the member's name)
    QWidget *dxLayoutControl1 = nullptr;
    QWidget *dxLayoutItemDisplayCaption = nullptr;
    QLabel *cxLabelDisplayCaption = nullptr;
    QWidget *dxLayoutGroupDisplay = nullptr;
    QWidget *dxLayoutItemButtonGettingStarted = nullptr;
    QPushButton *cxButtonGettingStarted = nullptr;
    QWidget *dxLayoutItemGaugeControl = nullptr;
    kv::GaugeControl *dxGaugeControl1 = nullptr;
    QWidget *dxLayoutGroupCommandButtons = nullptr;
    QWidget *dxLayoutItemButton1 = nullptr;
    QWidget *dxLayoutItemButton2 = nullptr;
    QWidget *dxLayoutItemButton3 = nullptr;
    QWidget *dxLayoutItemButton4 = nullptr;
    kv::ActionButton *cxButton1 = nullptr;
    kv::ActionButton *cxButton2 = nullptr;
    kv::ActionButton *cxButton3 = nullptr;
    kv::ActionButton *cxButton4 = nullptr;

    void cxButtonGettingStartedClick();

private:
    void CreateComponents();

    QHBoxLayout *m_commandRow = nullptr;
    kv::GaugeScale *m_scale = nullptr;
    kv::GaugeScaleCaption *m_caption = nullptr;
};

/*
 * Gives a frame a layout that the user can rearrange, together with a font and zoom, and keeps
 * both across runs in two INI files. CreateComponents builds the layout control, its scroll area,
 * the actions and the menu; InitLayoutFrame then derives the file paths from the object name,
 * captures the design and loads the stored layout and font. That captured design is what saving
 * compares with and what a reset goes back to. Font choice, zoom and reset all change the widget's
 * own font, which the destructor writes out, while the layout is written only by
 * SaveLayoutIfChanged.
 */
#include "KvFrameLayout.h"

#include "KvErrorBox.h"

#include "core/LayoutControlHelpers.h"
#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/base/KvSettingsFile.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/layout/KvLayoutCustomizeDialog.h"
#include "core/AppFolders.h"
#include "core/Appsettings.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kFontDialogGroup = QStringLiteral("FontDialog1");

// Serves only to compare two saved layouts in SaveLayoutIfChanged.
QString md5Text(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Sizes that are loaded, saved, chosen or zoomed pass through here, so a hand-edited file cannot
// bring in a font too small or too large to use.
int clampPoints(int points) { return std::clamp(points, kMinFontPointSize, kMaxFontPointSize); }

} // namespace

// Reads each property on its own, so a missing or unreadable entry costs only that property, which
// then comes from the fallback.
QFont LoadStoredFont(const QSettings &settings, const QString &prefix, const QFont &fallback)
{
    QFont font = fallback;
    const QString name = settings.value(prefix + QStringLiteral(".Name")).toString().trimmed();
    if (!name.isEmpty())
        font.setFamily(name);
    bool ok = false;
    // Whole numbers only: "12" is taken, while "9.5" or an empty entry fails to convert and leaves
    // the fallback's size, itself clamped. A fallback sized in pixels reports -1 points and is
    // left as it is.
    const int size = settings.value(prefix + QStringLiteral(".Size")).toString().trimmed().toInt(&ok);
    if (ok)
        font.setPointSize(clampPoints(size));
    else if (font.pointSize() > 0)
        font.setPointSize(clampPoints(font.pointSize()));
    // Accepts true, false, 1 and 0 in any letter case. A missing key reads as empty text and so
    // keeps the current value.
    const auto flag = [&settings, &prefix](const char *key, bool current) {
        const QVariant v = settings.value(prefix + QLatin1Char('.') + QLatin1String(key));
        const QString text = v.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return current;
    };
    font.setBold(flag("Bold", font.bold()));
    font.setItalic(flag("Italic", font.italic()));
    font.setUnderline(flag("Underline", font.underline()));
    font.setStrikeOut(flag("StrikeOut", font.strikeOut()));
    return font;
}

void SaveStoredFont(kv::IniSettings &settings, const QString &prefix, const QFont &font)
{
    int points = font.pointSize();
    // A font sized in pixels has no point size; QFontInfo gives the size it resolves to, so a
    // usable number is stored.
    if (points <= 0)
        points = QFontInfo(font).pointSize();
    settings.setValue(prefix + QStringLiteral(".Name"), font.family());
    settings.setValue(prefix + QStringLiteral(".Size"), clampPoints(points));
    settings.setValue(prefix + QStringLiteral(".Bold"), font.bold());
    settings.setValue(prefix + QStringLiteral(".Italic"), font.italic());
    settings.setValue(prefix + QStringLiteral(".Underline"), font.underline());
    settings.setValue(prefix + QStringLiteral(".StrikeOut"), font.strikeOut());
}

// Runs both steps at once, for a frame used as it is. A derived frame takes the other constructor,
// adds its own parts and calls InitLayoutFrame itself.
TFrameLayout::TFrameLayout(QWidget *owner) : TFrameLayout(owner, QStringLiteral("FrameLayout"), DeferInit{})
{
    InitLayoutFrame();
}

// Leaves out InitLayoutFrame, because that captures whatever the layout control holds as the
// design: items added after it would be missing from what a reset restores. The name must be final
// by then too, as the file paths are built from it.
TFrameLayout::TFrameLayout(QWidget *owner, const QString &name, DeferInit) : QWidget(owner)
{
    setObjectName(name);
    CreateComponents();
    // The zoom keys are taken from every key press of this frame's window.
    qApp->installEventFilter(this);
}

QAction *TFrameLayout::KeypadZoomAction(const QKeyEvent &event) const
{
    // Keypad keys alone: Ctrl with the main keyboard's plus or minus stays free.
    if (!(event.modifiers() & Qt::KeypadModifier) ||
        (event.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return nullptr;
    switch (event.key()) {
    case Qt::Key_Plus:
        return ActionZoomIn;
    case Qt::Key_Minus:
        return ActionZoomOut;
    case Qt::Key_0:
    case Qt::Key_Insert: // the keypad's 0 with Num Lock off
        return ActionZoomReset;
    default:
        return nullptr;
    }
}

// The filter sits on the application and so sees the events of every window. It acts only while
// this frame is visible and the key went to a widget of the same window, so a hidden frame leaves
// the keys to others. The widget type test also makes the cast below valid.
bool TFrameLayout::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's shortcut map does not match these keypad short cuts on X11 (the
    // keyboard map drops the keypad modifier), and a frame-wide short cut
    // misses focus on the window's tab bar: the key press does both.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible()) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (QAction *zoom = KeypadZoomAction(*key);
            zoom && zoom->isEnabled() && static_cast<QWidget *>(watched)->window() == window()) {
            zoom->trigger();
            // Ends the key press here, so the focused widget does not also get it as input.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

QColor blend(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// A scroll bar whose thumb stands out from its track. The style's own thumb
// is lighter than its track: one that fills most of a long track reads as the
// track, and the bit of track left at its end as a small thumb on the wrong
// side, moving against the arrows.
class ScrollThumbStyle : public QProxyStyle
{
public:
    explicit ScrollThumbStyle(const QString &key) : QProxyStyle(key) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *bar =
            control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider *>(option) : nullptr;
        // Other controls, and a scroll bar asked to draw no thumb, go to the base style unchanged.
        if (!bar || !(bar->subControls & SC_ScrollBarSlider)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The option is const, so a copy loses its thumb flag and the base style draws just the
        // track and arrows. The thumb's place is still taken from the full option.
        QStyleOptionSlider rest(*bar);
        rest.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        const QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (thumb.isEmpty())
            return;
        const bool active = bar->activeSubControls & SC_ScrollBarSlider;
        // The share of text colour in the thumb: the higher it is, the more the thumb stands out.
        // Disabled is tested first and beats all else; pressed beats hovered.
        double share = 0.4;
        if (!(bar->state & State_Enabled))
            share = 0.15;
        else if (active && (bar->state & State_Sunken))
            share = 0.65;
        else if (active && (bar->state & State_MouseOver))
            share = 0.52;
        const QColor fill =
            blend(bar->palette.color(QPalette::WindowText), bar->palette.color(QPalette::Window), share);
        const bool horizontal = bar->orientation == Qt::Horizontal;
        // Insets the thumb by 3 across the bar and 1 along it: on a vertical bar a thumb of 16 by
        // 40 is painted as 10 by 38.
        const QRectF shape = QRectF(thumb).adjusted(horizontal ? 1 : 3, horizontal ? 3 : 1, horizontal ? -1 : -3,
                                                    horizontal ? -3 : -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(shape, 3, 3);
        painter->restore();
    }
};

} // namespace

// Gives both scroll bars a thumb style built on the application's current style. It can be called
// at any time once m_scrollArea exists, and does nothing while the base style is the same.
void TFrameLayout::UseScrollThumbStyle()
{
    const QString base = QApplication::style()->name();
    if (m_thumbStyle && m_thumbStyleBase == base)
        return;
    // Made again when the look changes; the old one goes once the bars hold the new one.
    QStyle *old = m_thumbStyle;
    m_thumbStyle = new ScrollThumbStyle(base);
    // A widget does not own the style set on it, so the frame must.
    m_thumbStyle->setParent(this);
    m_thumbStyleBase = base;
    m_scrollArea->horizontalScrollBar()->setStyle(m_thumbStyle);
    m_scrollArea->verticalScrollBar()->setStyle(m_thumbStyle);
    if (old)
        old->deleteLater();
}

void TFrameLayout::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Such an event can arrive before CreateComponents has made the scroll area, hence the null
    // test.
    if (event->type() == QEvent::StyleChange && m_scrollArea)
        UseScrollThumbStyle();
}

TFrameLayout::~TFrameLayout()
{
    // No save question from a frame that is going away.
    disconnect(dxLayoutControlFrameLayout, nullptr, this, nullptr);
    dxLayoutControlFrameLayout->setCustomization(false);
    WriteUiFile();
}

// Builds everything that does not depend on the object name or on stored files. The scroll area
// must exist before UseScrollThumbStyle, and the actions before they are disabled, connected and
// put in the menu.
void TFrameLayout::CreateComponents()
{
    // Stands in for entries that a stored font file lacks; without a file RestoreFont takes the
    // application's font instead.
    m_dialogFont = QFont(QStringLiteral("Segoe UI"), 9);

    dxLayoutControlFrameLayout = new kv::LayoutControl(this);
    dxLayoutControlFrameLayout->setObjectName(QStringLiteral("dxLayoutControlFrameLayout"));
    dxLayoutControlFrameLayout->root()->setObjectName(QStringLiteral("dxLayoutControlFrameLayoutGroup_Root"));
    dxLayoutControlFrameLayout->setContextMenuPolicy(Qt::CustomContextMenu);
    // Content that cannot shrink to the frame scrolls, so none of it is out of reach.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("ScrollBoxFrameLayout"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(dxLayoutControlFrameLayout);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    UseScrollThumbStyle();
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_scrollArea);

    const kv::ImageList *images = MenuImages ? MenuImages->cxImageListFrameEditorNavBar : nullptr;
    // Makes an action owned by the frame and adds it to the frame, which its short cut needs in
    // order to work there. An image of -1, or no image list, means no icon.
    const auto action = [this, images](const char *name, const QString &text, int image) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (images && image >= 0)
            a->setIcon(images->icon(image));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        return a;
    };
    ActionLayoutSave = action("ActionLayoutSave", QStringLiteral("Save"), NavBarImage::Save);
    ActionLayoutCustomize = action("ActionLayoutCustomize", QStringLiteral("Customize..."), NavBarImage::Customize);
    ActionLayoutReset = action("ActionLayoutReset", QStringLiteral("Reset"), NavBarImage::Reset);
    ActionLayoutAllowCustomization = action("ActionLayoutAllowCustomization", QStringLiteral("Allow Customization"), -1);
    ActionLayoutAllowCustomization->setCheckable(true);
    ActionFontChoose = action("ActionFontChoose", QStringLiteral("Font..."), NavBarImage::Font);
    ActionZoomIn = action("ActionZoomIn", QStringLiteral("Zoom In"), NavBarImage::ZoomIn);
    // KeypadZoomAction accepts the same three key combinations, so a change to one of these short
    // cuts must be made there as well.
    ActionZoomIn->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)));
    ActionZoomOut = action("ActionZoomOut", QStringLiteral("Zoom Out"), NavBarImage::ZoomOut);
    ActionZoomOut->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)));
    ActionZoomReset = action("ActionZoomReset", QStringLiteral("Zoom 100%"), NavBarImage::Zoom100);
    ActionZoomReset->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_0)));
    ActionLayoutOpen = action("ActionLayoutOpen", QStringLiteral("Open..."), NavBarImage::Open);
    ActionLayoutSaveAs = action("ActionLayoutSaveAs", QStringLiteral("Save As..."), NavBarImage::SaveAs);
    // Nothing can be customized until InitLayoutFrame has read the setting.
    SetCustomizationActionsEnabled(false);

    connect(ActionLayoutSave, &QAction::triggered, this, &TFrameLayout::ActionLayoutSaveExecute);
    connect(ActionLayoutCustomize, &QAction::triggered, this, &TFrameLayout::ActionLayoutCustomizeExecute);
    // Through a lambda so that a derived frame's override runs. What it cannot
    // do is said here: no error passes through the action's signal.
    connect(ActionLayoutReset, &QAction::triggered, this, [this] {
        try {
            ActionLayoutResetExecute();
        } catch (...) {
            ShowExceptionBox(std::current_exception());
        }
    });
    connect(ActionLayoutAllowCustomization, &QAction::triggered, this,
            &TFrameLayout::ActionLayoutAllowCustomizationExecute);
    connect(ActionFontChoose, &QAction::triggered, this, &TFrameLayout::ActionFontChooseExecute);
    connect(ActionZoomIn, &QAction::triggered, this, &TFrameLayout::ActionZoomInExecute);
    connect(ActionZoomOut, &QAction::triggered, this, &TFrameLayout::ActionZoomOutExecute);
    connect(ActionZoomReset, &QAction::triggered, this, &TFrameLayout::ActionZoomResetExecute);
    connect(dxLayoutControlFrameLayout, &kv::LayoutControl::customizationChanged, this,
            &TFrameLayout::dxLayoutControlFrameLayoutCustomization);
    connect(dxLayoutControlFrameLayout, &QWidget::customContextMenuRequested, this, &TFrameLayout::ShowPopupMenu);

    PopupMenuFrameLayout = new QMenu(this);
    PopupMenuFrameLayout->setObjectName(QStringLiteral("PopupMenuFrameLayout"));
    PopupMenuFrameLayout->addAction(ActionLayoutSave);
    PopupMenuFrameLayout->addAction(ActionLayoutCustomize);
    PopupMenuFrameLayout->addAction(ActionLayoutReset);
    PopupMenuFrameLayout->addSeparator();
    PopupMenuFrameLayout->addAction(ActionLayoutAllowCustomization);
    PopupMenuFrameLayout->addSeparator();
    PopupMenuFrameLayout->addAction(ActionFontChoose);
    // ShowPopupMenu opens whatever m_popupMenu points to, so another menu can take this one's
    // place without touching the handler.
    m_popupMenu = PopupMenuFrameLayout;
}

// Runs once; later calls return at once, which keeps a changed layout from being captured as the
// design.
void TFrameLayout::InitLayoutFrame()
{
    if (m_initialized)
        return;
    m_initialized = true;

    const QString layoutFolder = GetLayoutFolder();
    m_frameFolder = QDir(layoutFolder).filePath(objectName());
    // If the frame's own folder cannot be made, or a file has its name, the common folder serves.
    // The file names still carry the object name, so frames with different names do not share a
    // file there. The usual path ends in FrameLayout/FrameLayout_layout.ini.
    if (!QDir().mkpath(m_frameFolder) || !QFileInfo(m_frameFolder).isDir())
        m_frameFolder = layoutFolder;

    m_layoutFile = QDir(m_frameFolder).filePath(objectName() + QStringLiteral("_layout.ini"));
    CaptureAndLoad();

    m_uiFile = QDir(m_frameFolder).filePath(objectName() + QStringLiteral("_ui.ini"));
    RestoreFont();

    const bool allow = GetAppSettings()->LayoutAllowCustomization;
    ActionLayoutAllowCustomization->setChecked(allow);
    // Setting the check mark in code does not emit triggered, so the setting and the other actions
    // are brought into line by hand here.
    GetAppSettings()->SetLayoutAllowCustomization(allow);
    SetCustomizationActionsEnabled(ActionLayoutAllowCustomization->isChecked());
}

void TFrameLayout::CaptureAndLoad()
{
    HidePlaceholderGroupBorders(dxLayoutControlFrameLayout);
    // Taken before the stored file is loaded; in the other order a reset would bring back the
    // user's layout instead of the design.
    m_designLayout = dxLayoutControlFrameLayout->saveToBytes();
    if (!QFileInfo::exists(m_layoutFile))
        return;
    try {
        dxLayoutControlFrameLayout->loadFromFile(m_layoutFile);
    } catch (const kv::Exception &e) {
        // The design stays; the file is left for a person to look at.
        qWarning("%s", qUtf8Printable(e.message()));
    }
}

// Needs m_uiFile, so it has no effect before InitLayoutFrame has set it.
void TFrameLayout::RestoreFont()
{
    if (m_uiFile.isEmpty())
        return;
    if (QFileInfo::exists(m_uiFile)) {
        QSettings store(m_uiFile, QSettings::IniFormat);
        store.beginGroup(kFontDialogGroup);
        m_dialogFont = LoadStoredFont(store, QStringLiteral("Font"), m_dialogFont);
    } else {
        m_dialogFont = QApplication::font();
    }
    setFont(m_dialogFont);
}

void TFrameLayout::WriteUiFile()
{
    if (m_uiFile.isEmpty())
        return;
    // Takes the font in use, not the last one chosen, so zoom steps are kept as well.
    m_dialogFont = font();
    kv::IniSettings store;
    store.beginGroup(kFontDialogGroup);
    store.setValue(QStringLiteral("Name"), QStringLiteral("FontDialog1"));
    SaveStoredFont(store, QStringLiteral("Font"), m_dialogFont);
    store.setValue(QStringLiteral("MinFontSize"), 0);
    store.setValue(QStringLiteral("MaxFontSize"), 0);
    store.endGroup();
    kv::writeIniFile(m_uiFile, store); // a failure is logged and keeps the old file
}

void TFrameLayout::SetCustomizationActionsEnabled(bool enabled)
{
    // Allow Customization is left out on purpose of reach: disabled, it could never be switched on
    // again. The zoom actions also work without it.
    for (QAction *a : {ActionLayoutOpen, ActionLayoutSave, ActionLayoutSaveAs, ActionLayoutCustomize,
                       ActionLayoutReset, ActionFontChoose})
        a->setEnabled(enabled);
}

void TFrameLayout::SaveLayoutIfChanged()
{
    if (!ActionLayoutAllowCustomization->isChecked())
        return;
    const QByteArray current = dxLayoutControlFrameLayout->saveToBytes();
    // Without a captured design the comparison is with empty bytes, so any layout that saves to
    // something counts as changed.
    if (md5Text(current) != md5Text(m_designLayout.value_or(QByteArray()))) {
        try {
            dxLayoutControlFrameLayout->saveToFile(m_layoutFile);
        } catch (const kv::Exception &e) {
            qWarning("%s", qUtf8Printable(e.message()));
        }
    } else if (QFileInfo::exists(m_layoutFile)) {
        // An older file would bring back a layout that is no longer wanted.
        QFile::remove(m_layoutFile);
    }
}

void TFrameLayout::ActionLayoutSaveExecute() { SaveLayoutIfChanged(); }

// Works in two stages. While there are steps to undo, it takes back just those and leaves the
// stored file and the font alone. With nothing to undo, it deletes the file, loads the captured
// design and returns to the application's font.
void TFrameLayout::ActionLayoutResetExecute()
{
    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    if (control->canUndo()) {
        while (control->canUndo())
            control->undo();
        control->clearUndo();
        return;
    }
    if (!m_layoutFile.isEmpty())
        QFile::remove(m_layoutFile);
    // Groups the new layout and font into one update. A kv::Exception from the load is caught
    // inside, so endUpdate still follows.
    control->beginUpdate();
    if (m_designLayout) {
        try {
            control->loadFromBytes(*m_designLayout);
        } catch (const kv::Exception &e) {
            qWarning("%s", qUtf8Printable(e.message()));
        }
    }
    setFont(QApplication::font());
    control->endUpdate();
    HidePlaceholderGroupBorders(control);
}

void TFrameLayout::ActionLayoutCustomizeExecute()
{
    dxLayoutControlFrameLayout->setCustomization(true);
    // The dialog gets the application's font, so a zoomed frame does not enlarge it.
    if (kv::LayoutCustomizeDialog *dialog = dxLayoutControlFrameLayout->customizeDialog())
        dialog->setFont(QApplication::font());
}

void TFrameLayout::dxLayoutControlFrameLayoutCustomization(bool on)
{
    // Asks only when customization ends and there is a change that could be undone.
    if (on || !dxLayoutControlFrameLayout->canUndo())
        return;
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Information;
    request.text = QStringLiteral("Would you like to save the new layout?");
    request.buttons = {kv::PromptButton::Yes, kv::PromptButton::No};
    // Goes through the action rather than the method, so nothing is saved while the action is
    // disabled.
    if (kv::prompt(request, this) == kv::PromptButton::Yes)
        ActionLayoutSave->trigger();
}

void TFrameLayout::ActionLayoutAllowCustomizationExecute(bool checked)
{
    GetAppSettings()->SetLayoutAllowCustomization(checked);
    SetCustomizationActionsEnabled(checked);
}

// Changes the passed font only if the user accepts; on cancel it returns false and the caller's
// font stays as it was.
bool TFrameLayout::ChooseFont(QFont &chosen)
{
    bool ok = false;
    const QFont picked = QFontDialog::getFont(&ok, chosen, this);
    if (ok)
        chosen = picked;
    return ok;
}

void TFrameLayout::ActionFontChooseExecute()
{
    QFont chosen = font();
    if (!ChooseFont(chosen))
        return;
    if (chosen.pointSize() > 0)
        chosen.setPointSize(clampPoints(chosen.pointSize()));
    dxLayoutControlFrameLayout->beginUpdate();
    m_dialogFont = chosen;
    setFont(chosen);
    dxLayoutControlFrameLayout->endUpdate();
}

int TFrameLayout::FrameFontSize() const
{
    const int points = font().pointSize();
    // A font sized in pixels reports -1 points; without the resolved size, Zoom In would compute
    // -1 + 1 = 0 and jump to the smallest size.
    return points > 0 ? points : QFontInfo(font()).pointSize();
}

void TFrameLayout::SetFrameFontSize(int points)
{
    QFont f = font();
    f.setPointSize(clampPoints(points));
    setFont(f);
}

void TFrameLayout::ActionZoomInExecute()
{
    dxLayoutControlFrameLayout->beginUpdate();
    // Needs no test of its own: at the upper limit SetFrameFontSize clamps the larger size back.
    SetFrameFontSize(FrameFontSize() + 1);
    dxLayoutControlFrameLayout->endUpdate();
}

void TFrameLayout::ActionZoomOutExecute()
{
    dxLayoutControlFrameLayout->beginUpdate();
    // The clamp alone is not enough here: a font already below the limit would be raised to it,
    // and Zoom Out would make the text larger.
    if (FrameFontSize() > kMinFontPointSize)
        SetFrameFontSize(FrameFontSize() - 1);
    dxLayoutControlFrameLayout->endUpdate();
}

void TFrameLayout::ActionZoomResetExecute()
{
    dxLayoutControlFrameLayout->beginUpdate();
    // Takes the whole application font, family and style included, not just its size.
    setFont(QApplication::font());
    dxLayoutControlFrameLayout->endUpdate();
}

void TFrameLayout::ShowPopupMenu(const QPoint &pos)
{
    // The position comes in the layout control's coordinates, so that control must do the mapping;
    // the frame's own would be off once the content is scrolled.
    if (m_popupMenu)
        m_popupMenu->popup(dxLayoutControlFrameLayout->mapToGlobal(pos));
}

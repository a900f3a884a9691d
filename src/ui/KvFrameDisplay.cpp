/*
 * Shows the configured scales as gauges in one layout group, with a popup menu for direction,
 * captions, font and stretch. RebuildDisplays drives it: it reads the scale names, empties the
 * layout, and has BuildScale make an engine and a gauge frame for each name and attach one to the
 * other. The menu actions and editors hold the display choices, so a rebuild reads them back and
 * the menu slots apply them to the frames already on screen. A busy database puts a waiting label
 * in place of the gauges and starts a timer, which rebuilds once the names can be read. Engines,
 * frames and the display group are replaced together, so pointers to them must not be kept across
 * a rebuild.
 */
#include "KvFrameDisplay.h"

#include "KvErrorBox.h"

#include "KvFrameDisplayTcxGaugeControl.h"
#include "core/Helpservice.h"
#include "core/AppFolders.h"
#include "core/DMSystem.h"
#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvSettingsFile.h"
#include "platform/db/Connection.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "scale/DMScale.h"
#include "scale/GaugeControlHelpers.h"
#include "scalesettings/ScaleLookupLists.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <exception>

namespace {

const QString kDisplayGroupName = QStringLiteral("dxLayoutGroupDisplayControls");
const QString kCheckedKey = QStringLiteral("Checked");
const QString kEditValueKey = QStringLiteral("EditValue");
constexpr int kGettingStartedHelpContext = 1000;

// A labelled editor inside a menu.
QWidgetAction *MenuEditor(QMenu *menu, const QString &label, QWidget *editor, const char *name)
{
    // The row layout makes the editor a child of the holder, and the widget action then owns the
    // holder. An editor created without a parent is therefore destroyed with the menu, and must
    // not be deleted separately.
    auto *holder = new QWidget(menu);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 2, 8, 2);
    row->addWidget(new QLabel(label, holder));
    row->addWidget(editor, 1);
    auto *action = new QWidgetAction(menu);
    action->setObjectName(QLatin1String(name));
    action->setDefaultWidget(holder);
    menu->addAction(action);
    return action;
}

// The error must not be null, because rethrowing an empty exception_ptr is undefined; the callers
// here pass std::current_exception() from inside a catch block. The kv::Exception handler comes
// first so that its own message is used before the plain what() text is tried.
QString ExceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kv::Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

using GaugeFrame = TFrameDisplayTcxGaugeControl;

// An unchecked cast: it holds because BuildScale puts only GaugeFrame objects into m_gaugeFrames.
// Another widget type in that list would make the caption and stretch slots undefined.
GaugeFrame *AsGaugeFrame(QWidget *w) { return static_cast<GaugeFrame *>(w); }

} // namespace

// Tells whether the connection settings are too empty to reach a device. Blanks count as empty:
// Tcp with address " " and port "5000" gives true, while Udp with no address and port "5000" gives
// false, since only its port is tested. The COM number is not looked at for either of them.
bool NeedsGettingStarted(int deviceLayer, int comNumber, const QString &wsAddress, const QString &wsPort)
{
    switch (ScaleDeviceLayer(deviceLayer)) {
    case ScaleDeviceLayer::Tcp:
        return wsAddress.trimmed().isEmpty() || wsPort.trimmed().isEmpty();
    case ScaleDeviceLayer::Udp:
        return wsPort.trimmed().isEmpty();
    case ScaleDeviceLayer::Serial:
        break;
    }
    // Serial ends here, and so does a number that matches none of the cases, so an unknown device
    // layer is judged by its COM number.
    return comNumber == 0;
}

TFrameDisplay::TFrameDisplay(QWidget *owner) : TFrameLayout(owner, QStringLiteral("FrameDisplay"), DeferInit{})
{
    // DeferInit leaves the call of InitLayoutFrame to this constructor, so that the actions and
    // the popup menu exist before the layout frame is initialised.
    CreateComponents();
    InitLayoutFrame();

    // 2. The menu's choices, over what the layout frame restored.
    m_displayUiFile = GetAppDocumentsFolder() + QStringLiteral("/") + objectName() + QStringLiteral("_ui.ini");
    RestoreDisplayProperties();

    // 3. Reset stays available whatever the customisation switch says.
    ActionLayoutReset->setEnabled(true);

    // The timer is only prepared here. ReadScaleNames starts it when the database is busy, and it
    // repeats until a read succeeds or fails for another reason during a rebuild.
    m_databaseRetry = new QTimer(this);
    m_databaseRetry->setInterval(kDatabaseRetryMs);
    connect(m_databaseRetry, &QTimer::timeout, this, &TFrameDisplay::RetryScaleNames);
}

// The order matters. The engines let go of the gauges before the layout is cleared, and the layout
// is saved while it still has its items. The display properties can come last because they are
// read from the actions, the editors and the font, which live until the child objects are
// destroyed after this body.
TFrameDisplay::~TFrameDisplay()
{
    DeleteEngines();
    SaveLayoutIfChanged();
    dxLayoutControlFrameLayout->clear();
    m_gaugeFrames.clear();
    m_displayGroup = nullptr;
    StoreDisplayProperties();
}

void TFrameDisplay::CreateComponents()
{
    setProperty("HelpKeyword", QStringLiteral("Getting_started"));
    dxLayoutControlFrameLayout->setAutoFillBackground(false);

    const kv::ImageList *images = MenuImages ? MenuImages->MainMenu : nullptr;
    const auto action = [this, images](const char *name, const QString &text, bool checkable, int image = -1) {
        auto *a = new QAction(text, this);
        // The object name is also the key of the action in the display's ini file, so changing it
        // loses the choice that was saved under the old name.
        a->setObjectName(QLatin1String(name));
        a->setCheckable(checkable);
        if (images && image >= 0)
            a->setIcon(images->icon(image));
        return a;
    };
    ActionLayoutDirectionHorizontal = action("ActionLayoutDirectionHorizontal", QStringLiteral("Horizontal"), true);
    ActionLayoutDirectionVertical = action("ActionLayoutDirectionVertical", QStringLiteral("Vertical"), true);
    ActionLayoutDirectionTabbed = action("ActionLayoutDirectionTabbed", QStringLiteral("Tabbed"), true);
    // A QActionGroup is exclusive by default: checking one direction unchecks the other two.
    auto *directions = new QActionGroup(this);
    for (QAction *a : {ActionLayoutDirectionHorizontal, ActionLayoutDirectionVertical, ActionLayoutDirectionTabbed})
        directions->addAction(a);
    // Defaults such as this one stand until RestoreDisplayProperties finds a stored value. Setting
    // them with setChecked does not emit triggered, so no slot runs while the frame is still being
    // built.
    ActionLayoutDirectionVertical->setChecked(true);

    ActionDisplayStretch = action("ActionDisplayStretch", QStringLiteral("Stretch"), true);
    ActionDisplayShowBackground = action("ActionDisplayShowBackground", QStringLiteral("Show Background"), true);
    ActionDisplayShowBackground->setChecked(true);
    ActionHelpGettingStarted = action("ActionHelpGettingStarted", QStringLiteral("Getting Started"), false);
    ActionLayoutCaptionsVisible = action("ActionLayoutCaptionsVisible", QStringLiteral("Show Captions"), true);
    ActionLayoutCaptionsVisible->setChecked(true);
    ActionLayoutCaptionsCenter =
        action("ActionLayoutCaptionsCenter", QStringLiteral("Center"), true, MainMenuImage::AlignCenter);
    ActionLayoutCaptionsLeft = action("ActionLayoutCaptionsLeft", QStringLiteral("Left"), true, MainMenuImage::AlignLeft);
    ActionLayoutCaptionsRight =
        action("ActionLayoutCaptionsRight", QStringLiteral("Right"), true, MainMenuImage::AlignRight);
    auto *alignments = new QActionGroup(this);
    for (QAction *a : {ActionLayoutCaptionsCenter, ActionLayoutCaptionsLeft, ActionLayoutCaptionsRight})
        alignments->addAction(a);
    ActionLayoutCaptionsLeft->setChecked(true);

    connect(ActionLayoutDirectionHorizontal, &QAction::triggered, this,
            &TFrameDisplay::ActionLayoutDirectionHorizontalExecute);
    connect(ActionLayoutDirectionVertical, &QAction::triggered, this,
            &TFrameDisplay::ActionLayoutDirectionVerticalExecute);
    connect(ActionLayoutDirectionTabbed, &QAction::triggered, this, &TFrameDisplay::ActionLayoutDirectionTabbedExecute);
    connect(ActionDisplayStretch, &QAction::triggered, this, &TFrameDisplay::ActionDisplayStretchExecute);
    connect(ActionDisplayShowBackground, &QAction::triggered, this,
            &TFrameDisplay::ActionDisplayShowBackgroundExecute);
    connect(ActionHelpGettingStarted, &QAction::triggered, this, &TFrameDisplay::ActionHelpGettingStartedExecute);
    connect(ActionLayoutCaptionsVisible, &QAction::triggered, this,
            &TFrameDisplay::ActionLayoutCaptionsVisibleExecute);
    connect(ActionLayoutCaptionsCenter, &QAction::triggered, this, &TFrameDisplay::ActionLayoutCaptionsCenterExecute);
    connect(ActionLayoutCaptionsLeft, &QAction::triggered, this, &TFrameDisplay::ActionLayoutCaptionsLeftExecute);
    connect(ActionLayoutCaptionsRight, &QAction::triggered, this, &TFrameDisplay::ActionLayoutCaptionsRightExecute);

    // The popup menu.
    dxBarPopupMenuDisplay = new QMenu(this);
    dxBarPopupMenuDisplay->setObjectName(QStringLiteral("dxBarPopupMenuDisplay"));
    for (QAction *hidden : {ActionLayoutCustomize, ActionLayoutReset, ActionDisplayShowBackground}) {
        auto *item = new QAction(hidden->text(), dxBarPopupMenuDisplay);
        item->setVisible(false);
        dxBarPopupMenuDisplay->addAction(item);
    }
    dxBarPopupMenuDisplay->addAction(ActionDisplayStretch);

    MenuCaption = dxBarPopupMenuDisplay->addMenu(QStringLiteral("Caption"));
    MenuCaption->setObjectName(QStringLiteral("dxBarSubItemCaption"));
    // The menu names the show-captions switch "Visible".
    auto *visibleItem = new QAction(QStringLiteral("Visible"), MenuCaption);
    visibleItem->setObjectName(QStringLiteral("dxBarButtonCaptionsVisible"));
    visibleItem->setCheckable(true);
    visibleItem->setChecked(ActionLayoutCaptionsVisible->isChecked());
    // The two switches are kept equal in both directions without a loop. This side follows
    // toggled, which setChecked emits; the other side listens to triggered, which setChecked does
    // not emit.
    connect(ActionLayoutCaptionsVisible, &QAction::toggled, visibleItem, &QAction::setChecked);
    connect(visibleItem, &QAction::triggered, this, [this](bool checked) {
        ActionLayoutCaptionsVisible->setChecked(checked);
        // Called by hand, because the setChecked above emits only toggled and the slot is
        // connected to triggered.
        ActionLayoutCaptionsVisibleExecute();
    });
    MenuCaption->addAction(visibleItem);

    cxBarEditItemFontName = new QFontComboBox;
    cxBarEditItemFontName->setObjectName(QStringLiteral("cxBarEditItemFontName"));
    cxBarEditItemFontName->setFontFilters(QFontComboBox::ScalableFonts);
    cxBarEditItemFontName->setEditable(true);
    cxBarEditItemFontName->setCurrentText(QStringLiteral("Tahoma"));
    MenuEditor(MenuCaption, QStringLiteral("Font:"), cxBarEditItemFontName, "cxBarEditItemFontNameAction");
    // textActivated is emitted for a choice made by the user, not for setCurrentText, so restoring
    // the stored name does not run the slot.
    connect(cxBarEditItemFontName, &QComboBox::textActivated, this, &TFrameDisplay::cxBarEditItemFontNameChange);

    cxBarEditItemFontSize = new QSpinBox;
    cxBarEditItemFontSize->setObjectName(QStringLiteral("cxBarEditItemFontSize"));
    cxBarEditItemFontSize->setToolTip(QStringLiteral("Size"));
    cxBarEditItemFontSize->setRange(kMinFontPointSize, kMaxFontPointSize);
    // Set before the signal is connected, so the default size is not written into the frame's
    // font.
    cxBarEditItemFontSize->setValue(12);
    MenuEditor(MenuCaption, QStringLiteral("Size:"), cxBarEditItemFontSize, "cxBarEditItemFontSizeAction");
    connect(cxBarEditItemFontSize, &QSpinBox::valueChanged, this, &TFrameDisplay::cxBarEditItemFontSizeChange);

    MenuCaption->addAction(ActionLayoutCaptionsCenter);
    MenuCaption->addAction(ActionLayoutCaptionsLeft);
    MenuCaption->addAction(ActionLayoutCaptionsRight);

    Layout1 = dxBarPopupMenuDisplay->addMenu(QStringLiteral("Layout"));
    Layout1->setObjectName(QStringLiteral("Layout1"));
    Layout1->addAction(ActionLayoutDirectionHorizontal);
    Layout1->addAction(ActionLayoutDirectionVertical);
    Layout1->addAction(ActionLayoutDirectionTabbed);

    SetLayoutPopupMenu(dxBarPopupMenuDisplay);
}

QString TFrameDisplay::FontNameValue() const { return cxBarEditItemFontName->currentText(); }

int TFrameDisplay::FontSizeValue() const { return cxBarEditItemFontSize->value(); }

// Puts the stored choices into the actions and editors without applying them to gauges; BuildScale
// and RebuildDisplays read them from there. A missing file, a missing key or an unreadable value
// leaves the default of CreateComponents in place.
void TFrameDisplay::RestoreDisplayProperties()
{
    if (!QFileInfo::exists(m_displayUiFile))
        return;
    QSettings store(m_displayUiFile, QSettings::IniFormat);
    const auto check = [&store](QAction *a) {
        const QString text = store.value(a->objectName() + QLatin1Char('/') + kCheckedKey).toString().toLower();
        if (text == QLatin1String("true"))
            a->setChecked(true);
        else if (text == QLatin1String("false") && !a->actionGroup())
            a->setChecked(false);
    };
    for (QAction *a : {ActionLayoutDirectionHorizontal, ActionLayoutDirectionVertical, ActionLayoutDirectionTabbed,
                       ActionDisplayStretch, ActionDisplayShowBackground, ActionLayoutCaptionsVisible,
                       ActionLayoutCaptionsCenter, ActionLayoutCaptionsLeft, ActionLayoutCaptionsRight})
        check(a);

    const QString name =
        store.value(cxBarEditItemFontName->objectName() + QLatin1Char('/') + kEditValueKey).toString().trimmed();
    if (!name.isEmpty())
        cxBarEditItemFontName->setCurrentText(name);
    bool ok = false;
    const int size =
        store.value(cxBarEditItemFontSize->objectName() + QLatin1Char('/') + kEditValueKey).toString().toInt(&ok);
    if (ok) {
        // valueChanged is emitted for changes made in code too. Unblocked, it would run the size
        // slot and alter the frame's font, which is loaded from its own stored value just below.
        const QSignalBlocker block(cxBarEditItemFontSize);
        // A text such as "abc" never gets here and the size stays at 12; a number outside the
        // limits is moved to the nearest one.
        cxBarEditItemFontSize->setValue(std::clamp(size, kMinFontPointSize, kMaxFontPointSize));
    }
    // The font is kept in a group named after the frame, whereas the keys above are read from
    // outside that group. The group must therefore be opened only after them.
    store.beginGroup(objectName());
    setFont(LoadStoredFont(store, QStringLiteral("Font"), font()));
}

// Writes the keys that RestoreDisplayProperties reads, such as ActionDisplayStretch/Checked, so
// the two lists of actions have to stay the same. It needs no gauges and no layout, which lets the
// destructor call it after both are gone.
void TFrameDisplay::StoreDisplayProperties()
{
    if (m_displayUiFile.isEmpty())
        return;
    kv::IniSettings store;
    for (QAction *a : {ActionLayoutDirectionHorizontal, ActionLayoutDirectionVertical, ActionLayoutDirectionTabbed,
                       ActionDisplayStretch, ActionDisplayShowBackground, ActionLayoutCaptionsVisible,
                       ActionLayoutCaptionsCenter, ActionLayoutCaptionsLeft, ActionLayoutCaptionsRight})
        store.setValue(a->objectName() + QLatin1Char('/') + kCheckedKey, a->isChecked());
    store.setValue(cxBarEditItemFontName->objectName() + QLatin1Char('/') + kEditValueKey, FontNameValue());
    store.setValue(cxBarEditItemFontSize->objectName() + QLatin1Char('/') + kEditValueKey, FontSizeValue());
    store.beginGroup(objectName());
    SaveStoredFont(store, QStringLiteral("Font"), font());
    store.endGroup();
    kv::writeIniFile(m_displayUiFile, store); // a failure is logged and keeps the old file
}

// The list holds QPointers, which turn null when a frame is destroyed elsewhere, for instance
// along with its layout item. Those entries are skipped, so callers need no null test, but the raw
// pointers returned are good only for immediate use.
QList<QWidget *> TFrameDisplay::GaugeFrames() const
{
    QList<QWidget *> frames;
    for (const QPointer<QWidget> &f : m_gaugeFrames)
        if (f)
            frames.append(f);
    return frames;
}

void TFrameDisplay::ActionLayoutResetExecute()
{
    // The reset runs at every build of the display: the frame's font is the
    // caption size or zoom that the person left, restored from this frame's
    // file, and stays (Zoom 100% returns to the default font).
    const QFont chosen = font();
    TFrameLayout::ActionLayoutResetExecute();
    setFont(chosen);
    RebuildDisplays();
}

TDMScale *TFrameDisplay::CreateEngine() { return new TDMScale(this, nullptr, nullptr); }

// The data sources are on only while the scale is assigned, so that the engine reads its settings
// and then stops following the store. If AssignScale throws, the last call is not reached, which
// is why BuildScale repeats it.
void TFrameDisplay::SetUpEngine(TDMScale *engine, const QString &scaleName)
{
    engine->EnableDataSources();
    engine->AssignScale(scaleName);
    engine->DisableDataSources();
}

void TFrameDisplay::DeleteEngines()
{
    // The gauges are gone already: detach first, so the disconnect writes to none.
    while (!m_engines.isEmpty()) {
        // Taken off the list before it is deleted, so m_engines does not hold a dead engine at any
        // point. The engines go in the reverse order of their creation.
        TDMScale *engine = m_engines.takeLast();
        engine->AttachGaugeScale(nullptr);
        engine->AttachGaugeCaption(nullptr);
        delete engine;
    }
}

// Keeps the text in m_setupErrors until the next successful read of the names, logs it and shows
// it in an alert window, so one bad scale does not stop the others from being built with a modal
// box.
void TFrameDisplay::ReportSetupError(const QString &scaleName, const QString &message)
{
    m_setupErrors.append(scaleName + QStringLiteral(": ") + message);
    qWarning("Scale %s: %s", qUtf8Printable(scaleName), qUtf8Printable(message));
    GetDMSystem()->dxAlertWindowManager1->show(scaleName, message, MainMenuImage::Error);
}

// Builds one scale so that a failure in one guarded step costs only that step. Errors are
// collected as texts and reported together at the end. Even when the engine cannot be created, a
// gauge frame with its caption is added, so the scale keeps its place in the display.
void TFrameDisplay::BuildScale(const QString &scaleName)
{
    TDMScaleSettings *store = GetScaleSettings();
    QStringList errors;
    const auto attempt = [&errors](const std::function<void()> &step) {
        try {
            step();
        } catch (...) {
            errors.append(ExceptionText(std::current_exception()));
        }
    };

    TDMScale *engine = nullptr;
    attempt([&] {
        engine = CreateEngine();
        // From here DeleteEngines is responsible for the engine, even if its setup fails in the
        // next step.
        m_engines.append(engine);
    });
    if (engine) {
        attempt([&] { SetUpEngine(engine, scaleName); });
        // Whatever failed, the engine follows no later move of the store.
        attempt([&] { engine->DisableDataSources(); });
    }

    // The gauge of the scale's kind, also after a failed setup.
    const bool current = store->GetScaleName() == scaleName;
    int kind = 1;
    QString description = scaleName;
    attempt([&] {
        if (current) {
            kind = store->GetGaugeScaleType();
            description = store->GetDescription();
        }
    });
    auto *frame = new GaugeFrame(nullptr, GaugeScaleKind(kind));
    // Registered before the layout item is made, so the caption and stretch slots can find the
    // frame. RebuildDisplays also counts this list to choose the arrangement.
    m_gaugeFrames.append(frame);
    if (kind == 2 && current) {
        attempt([&] {
            // The cast gives null if the frame made a gauge of another class for this kind, and
            // the angle is then left alone.
            if (auto *linear = dynamic_cast<kv::GaugeLinearScale *>(frame->GetScale()))
                linear->setRotationAngleOrdinal(store->GetRotationAngle());
        });
    }
    if (engine) {
        // Attached only after the rotation is set and after the engine has been set up, so the
        // engine writes to a finished gauge. DeleteEngines undoes both attachments.
        attempt([&] {
            engine->AttachGaugeScale(frame->GetScale());
            engine->AttachGaugeCaption(frame->GetCaption());
        });
    }

    kv::LayoutItem *item = dxLayoutControlFrameLayout->createItem(m_displayGroup, QString(), frame);
    item->setAlignHorz(kv::LayoutAlignHorz::Client);
    item->setAlignVert(kv::LayoutAlignVert::Client);
    item->setAllowRemove(false);
    item->setCaptionLayout(kv::LayoutCaptionLayout::Top);
    // The item's caption stays hidden because the frame shows the description itself, but it is
    // still set: the tabbed direction uses it as the title of the tab.
    item->setCaption(description);
    item->setCaptionVisible(false);

    frame->SetCaptionText(description);
    frame->SetCaptionVisible(ActionLayoutCaptionsVisible->isChecked());
    frame->SetCaptionFontName(FontNameValue());
    frame->SetCaptionFontSize(FontSizeValue());
    // The alignment codes are 0 for left, 1 for right and 2 for centre, the same as in the three
    // caption slots. The actions are exclusive, so at most one of these applies.
    if (ActionLayoutCaptionsCenter->isChecked())
        frame->SetCaptionAlignment(2);
    if (ActionLayoutCaptionsLeft->isChecked())
        frame->SetCaptionAlignment(0);
    if (ActionLayoutCaptionsRight->isChecked())
        frame->SetCaptionAlignment(1);

    if (engine) {
        // Read after the setup, when the engine has decided which commands it offers. One enabled
        // command is enough to show the buttons; with none they are hidden, though still bound.
        const bool commands = engine->ScaleZero->isEnabled() || engine->ScaleGrossNet->isEnabled()
                              || engine->ScaleTare->isEnabled() || engine->ScaleUnits->isEnabled();
        frame->SetCommandButtonsVisible(commands);
        frame->BindCommandButtons(engine->ScaleZero, engine->ScaleGrossNet, engine->ScaleTare, engine->ScaleUnits);
        attempt([&] {
            if (NeedsGettingStarted(engine->DeviceLayer, engine->GetComNumber(), engine->GetWsAddress(),
                                    engine->GetWsPort()))
                frame->SetGettingStartedVisible(true);
        });
    }

    // One alert for each scale, however many steps failed: two errors become two lines of the same
    // message.
    if (!errors.isEmpty())
        ReportSetupError(scaleName, errors.join(QLatin1Char('\n')));
}

bool TFrameDisplay::WaitingForDatabase() const { return m_databaseRetry->isActive(); }

// A database that another program holds is waited for by trying again; any
// other failure is said once. Neither leaves this frame as an error.
bool TFrameDisplay::ReadScaleNames(QStringList &names)
{
    try {
        GetScaleSettings()->GetScaleNames(names);
        m_databaseRetry->stop();
        return true;
    } catch (...) {
        const QString file = ScaleSettingsDatabasePath();
        QString reason = ExceptionText(std::current_exception());
        bool busy = false;
        try {
            // Throws the same exception again, only to learn its type: busy() exists on the
            // engine's error alone, and anything else counts as not busy. It works only inside the
            // outer handler.
            throw;
        } catch (const kvdb::EEngineError &e) {
            busy = e.busy();
        } catch (...) {
        }
        qWarning("Display: the scales were not read from %s: %s", qUtf8Printable(file), qUtf8Printable(reason));
        if (busy) {
            ShowWaitingForDatabase(QStringLiteral("The scales cannot be shown yet: another program is using the scale "
                                                  "settings database\n%1\n\nThe display comes back as soon as it is free.")
                                       .arg(file));
            m_databaseRetry->start();
        } else {
            m_databaseRetry->stop();
            ShowExceptionBox(QStringLiteral("The scales were not read from %1: %2").arg(file, reason));
        }
        return false;
    }
}

// The layout emptied, the engines gone, and an empty display group filling it.
void TFrameDisplay::NewDisplayGroup()
{
    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    control->clear();
    m_gaugeFrames.clear();
    DeleteEngines();
    m_displayGroup = control->createGroup(control->root(), kDisplayGroupName);
    m_displayGroup->setAlignHorz(kv::LayoutAlignHorz::Client);
    m_displayGroup->setAlignVert(kv::LayoutAlignVert::Client);
    m_displayGroup->setCaptionVisible(false);
    m_displayGroup->setShowBorder(false);
}

// A fixed item alone in the middle of the display group (no gauges to show).
void TFrameDisplay::AddCentredItem(const QString &name, QWidget *widget)
{
    kv::LayoutItem *item = dxLayoutControlFrameLayout->createItem(m_displayGroup, name, widget);
    item->setAlignHorz(kv::LayoutAlignHorz::Center);
    item->setAlignVert(kv::LayoutAlignVert::Center);
    item->setAllowRemove(false);
    item->setCaptionVisible(false);
}

void TFrameDisplay::ShowWaitingForDatabase(const QString &text)
{
    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    control->beginUpdate();
    NewDisplayGroup();
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("LabelWaitingForDatabase"));
    label->setAlignment(Qt::AlignCenter);
    // Its lines are broken where they should be: a wrapped label is given the
    // height of its unwrapped text by the layout, and its lines are cut.
    AddCentredItem(QStringLiteral("dxLayoutItemWaitingForDatabase"), label);
    control->endUpdate();
}

// Run by the timer. The names read here are only a probe and are dropped; RebuildDisplays reads
// them again for itself. Any failure is ignored without a message, and the next tick tries again.
void TFrameDisplay::RetryScaleNames()
{
    // A look without waiting: the window stays live while the other program holds on.
    {
        // The zero budget lasts only to the end of this block. The rebuild below is outside it and
        // so reads with the normal waiting time.
        const kvdb::WaitBudget noWait(0);
        QStringList names;
        try {
            GetScaleSettings()->GetScaleNames(names);
        } catch (...) {
            return;
        }
    }
    // Stopped before the rebuild, not after it: if the database has become busy again in the
    // meantime, ReadScaleNames starts the timer anew, and a later stop would end the waiting for
    // good.
    m_databaseRetry->stop();
    RebuildDisplays();
}

// Replaces the whole display with one made from the current names and menu choices. The names are
// read first, so a failure other than a busy database keeps the old gauges. It also sets the
// direction actions to what the group really uses.
void TFrameDisplay::RebuildDisplays()
{
    QStringList names;
    if (!ReadScaleNames(names))
        return;
    m_setupErrors.clear();

    // The codes are 0 for horizontal, 1 for vertical and 2 for tabbed. The choice is read here
    // because the end of this method may check another action.
    int direction = 1;
    if (ActionLayoutDirectionHorizontal->isChecked())
        direction = 0;
    else if (ActionLayoutDirectionTabbed->isChecked())
        direction = 2;

    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    control->beginUpdate();
    // Ends the update on every way out, including an exception from BuildScale, so the layout
    // control is not left frozen.
    struct EndUpdate
    {
        kv::LayoutControl *control;
        ~EndUpdate() { control->endUpdate(); }
    } endUpdate{control};

    NewDisplayGroup();
    m_displayGroup->setAllowWrapItems(true);
    m_displayGroup->setCaption(QStringLiteral("Display Controls"));

    for (const QString &name : names)
        BuildScale(name);

    // New frames do not know the stretch switch, so it is applied once all of them exist.
    ActionDisplayStretchExecute();

    Layout1->setEnabled(true);
    const int count = int(m_gaugeFrames.size());
    if (count == 0) {
        auto *button = new QPushButton(ActionHelpGettingStarted->text());
        button->setObjectName(QStringLiteral("cxButton1"));
        const QSize hint = button->sizeHint();
        // Twice the hint, with 75 by 25 as the least size before doubling: a hint of 90 by 23
        // gives a button of 180 by 50.
        button->setFixedSize(std::max(hint.width(), 75) * 2, std::max(hint.height(), 25) * 2);
        connect(button, &QPushButton::clicked, ActionHelpGettingStarted, &QAction::trigger);
        AddCentredItem(QStringLiteral("dxLayoutItemGettingStarted"), button);
    } else if (count == 1) {
        // A single gauge has no direction to choose, so the menu is disabled and the group is made
        // vertical. The switch below then checks Vertical, which means an earlier choice of
        // Horizontal or Tabbed is not kept for a later rebuild with more gauges.
        Layout1->setEnabled(false);
        m_displayGroup->setDirection(kv::LayoutDirection::Vertical);
        if (kv::LayoutElement *only = m_displayGroup->at(0)) {
            only->setAlignHorz(kv::LayoutAlignHorz::Client);
            only->setAlignVert(kv::LayoutAlignVert::Client);
        }
    } else {
        m_displayGroup->setDirection(direction == 0   ? kv::LayoutDirection::Horizontal
                                     : direction == 2 ? kv::LayoutDirection::Tabbed
                                                      : kv::LayoutDirection::Vertical);
    }

    // Only the check marks are brought into line here. setChecked does not emit triggered, so the
    // direction slots do not run and the items are not realigned.
    switch (m_displayGroup->direction()) {
    case kv::LayoutDirection::Horizontal:
        ActionLayoutDirectionHorizontal->setChecked(true);
        break;
    case kv::LayoutDirection::Vertical:
        ActionLayoutDirectionVertical->setChecked(true);
        break;
    case kv::LayoutDirection::Tabbed:
        ActionLayoutDirectionTabbed->setChecked(true);
        break;
    }
    // Wrapping belongs to the horizontal direction only. The direction slots follow the same rule
    // when the user changes it without a rebuild.
    m_displayGroup->setAllowWrapItems(m_displayGroup->direction() == kv::LayoutDirection::Horizontal);
}

// Unlike the other two directions, this one leaves items where they are if they were moved out of
// the display group, and has its items take their alignment from the parent instead of filling the
// area.
void TFrameDisplay::ActionLayoutDirectionHorizontalExecute()
{
    if (!m_displayGroup)
        return;
    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    control->beginUpdate();
    m_displayGroup->setDirection(kv::LayoutDirection::Horizontal);
    m_displayGroup->setAllowWrapItems(true);
    for (kv::LayoutElement *e : m_displayGroup->children()) {
        e->setAlignHorz(kv::LayoutAlignHorz::Parent);
        e->setAlignVert(kv::LayoutAlignVert::Parent);
    }
    control->endUpdate();
}

// Gathers items that were dragged into other groups, so that the direction of the display group
// applies to all of them. Groups themselves are not moved. m_displayGroup must not be null; the
// callers test it.
void TFrameDisplay::MoveAllItemsIntoDisplayGroup()
{
    for (kv::LayoutElement *e : dxLayoutControlFrameLayout->absoluteItems())
        if (!e->isGroup() && e->parentGroup() != m_displayGroup)
            e->moveTo(m_displayGroup);
}

void TFrameDisplay::AlignGroupItemsToClient()
{
    for (kv::LayoutElement *e : m_displayGroup->children()) {
        e->setAlignHorz(kv::LayoutAlignHorz::Client);
        e->setAlignVert(kv::LayoutAlignVert::Client);
    }
}

void TFrameDisplay::ActionLayoutDirectionVerticalExecute()
{
    if (!m_displayGroup)
        return;
    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    control->beginUpdate();
    m_displayGroup->setAllowWrapItems(false);
    m_displayGroup->setDirection(kv::LayoutDirection::Vertical);
    MoveAllItemsIntoDisplayGroup();
    AlignGroupItemsToClient();
    control->endUpdate();
}

void TFrameDisplay::ActionLayoutDirectionTabbedExecute()
{
    if (!m_displayGroup)
        return;
    kv::LayoutControl *control = dxLayoutControlFrameLayout;
    control->beginUpdate();
    m_displayGroup->setAllowWrapItems(false);
    m_displayGroup->setDirection(kv::LayoutDirection::Tabbed);
    MoveAllItemsIntoDisplayGroup();
    AlignGroupItemsToClient();
    control->endUpdate();
    // The tab titles show the descriptions; the labels stay until the next rebuild.
    ActionLayoutCaptionsVisible->setChecked(false);
}

void TFrameDisplay::ForEachCaption(const std::function<void(QWidget *)> &apply)
{
    for (QWidget *frame : GaugeFrames())
        apply(frame);
}

void TFrameDisplay::ActionLayoutCaptionsVisibleExecute()
{
    const bool visible = ActionLayoutCaptionsVisible->isChecked();
    ForEachCaption([visible](QWidget *f) { AsGaugeFrame(f)->SetCaptionVisible(visible); });
}

void TFrameDisplay::ActionLayoutCaptionsCenterExecute()
{
    ForEachCaption([](QWidget *f) { AsGaugeFrame(f)->SetCaptionAlignment(2); });
}

void TFrameDisplay::ActionLayoutCaptionsLeftExecute()
{
    ForEachCaption([](QWidget *f) { AsGaugeFrame(f)->SetCaptionAlignment(0); });
}

void TFrameDisplay::ActionLayoutCaptionsRightExecute()
{
    ForEachCaption([](QWidget *f) { AsGaugeFrame(f)->SetCaptionAlignment(1); });
}

// The name goes into the frame's own font as well as the captions, because that font is what
// StoreDisplayProperties saves and what the layout reset carries over. New gauges take the name
// from the editor instead.
void TFrameDisplay::cxBarEditItemFontNameChange()
{
    const QString name = FontNameValue();
    QFont f = font();
    f.setFamily(name);
    setFont(f);
    ForEachCaption([&name](QWidget *frame) { AsGaugeFrame(frame)->SetCaptionFontName(name); });
}

void TFrameDisplay::cxBarEditItemFontSizeChange()
{
    const int size = FontSizeValue();
    QFont f = font();
    f.setPointSize(size);
    setFont(f);
    ForEachCaption([size](QWidget *frame) { AsGaugeFrame(frame)->SetCaptionFontSize(size); });
}

void TFrameDisplay::ActionDisplayStretchExecute()
{
    const bool stretch = ActionDisplayStretch->isChecked();
    for (QWidget *frame : GaugeFrames()) {
        kv::GaugeScale *scale = AsGaugeFrame(frame)->GetScale();
        // Only digital gauges are stretched; other kinds are passed over, as is a digital one that
        // has no rectangular layout options.
        if (scale && scale->scaleType() == kv::GaugeScaleType::Digital)
            if (kv::GaugeRectangularLayoutOptions *layout = GetGaugeScaleRectangularLayout(scale))
                layout->setStretch(stretch);
    }
}


// Reached from the action and from the large button that RebuildDisplays shows when there are no
// scales, since the button only triggers the action.
void TFrameDisplay::ActionHelpGettingStartedExecute()
{
    ShowHelpPage(QStringLiteral("getting_started"), this);
    Q_UNUSED(kGettingStartedHelpContext);
}

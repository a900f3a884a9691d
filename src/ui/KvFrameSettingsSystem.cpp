/*
 * Builds a settings page that shows facts about the computer, offers buttons for system dialogs
 * and edits the mail server settings. The constructor creates the widgets first and then fills
 * them once; after that two timers, Qt events and actions refresh single parts. The data module
 * behind GetDMSystem() holds the shared state: look and feel, tool actions and mail settings are
 * read from it. Mail values go from those settings to the editors on undo, and from the editors
 * back to the settings and the ini file on save, which also runs when the page is destroyed. Many
 * handlers hang on QAction objects, so buttons, short cuts and code reach them the same way.
 */
#include "ui/KvFrameSettingsSystem.h"
#include "ui/KvPageLayout.h"

#include "core/DMSystem.h"
#include "core/Helpservice.h"
#include "core/KvDMSendMail.h"
#include "core/KvFormSendEmail.h"
#include "core/KvLookAndFeel.h"
#include "core/KvMailSettings.h"
#include "core/LayoutControlHelpers.h"
#include "core/Porthelpers.h"
#include "core/TImageLists.h"
#include "core/Verhelpers.h"
#include "core/Winhelpers.h"
#include "platform/base/KvPrompt.h"
#include "platform/base/KvTimer.h"
#include "platform/db/Field.h"
#include "platform/db/MemTable.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/system/KvComputerInfo.h"
#include "ui/KvWindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// The memory reading repeats every 5 seconds for the life of the page. The port detection waits 2
// seconds, so the page can appear first, and then runs once.
constexpr int kMemoryRefreshMs = 5000;
constexpr int kPortDetectionMs = 2000;
constexpr int kMemoryOverloadPercent = 90;

// Stands in a label until a value arrives. Some labels keep it for long: the window position, for
// example, is filled only after the first window message.
const QString kInitialText = QStringLiteral("-");

// The label starts with selectable text and nothing more. A caller that wants clickable links must
// set the interaction flags again, because setTextInteractionFlags() replaces the old set rather
// than adding to it.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = kInitialText)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A default action gives the button its text, icon, tool tip and enabled state and keeps them in
// step. With a null action the button stays blank, and the caller has to supply these itself or
// set an action later.
QToolButton *makeActionButton(QWidget *parent, const char *name, QAction *action)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (action)
        button->setDefaultAction(action);
    return button;
}

QString sizeText(int width, int height)
{
    return QStringLiteral("%1 x %2").arg(width).arg(height);
}

// A link to a folder that shows the path, cut with an ellipsis when too long.
void setFolderLink(QLabel *label, const QString &path)
{
    // The limit is 420 pixels in the label's own font. The cut is in the middle, so the drive and
    // the last folder stay readable. It happens before the HTML escaping, so it can't split an
    // entity such as &amp;.
    const QString shown = label->fontMetrics().elidedText(path, Qt::ElideMiddle, 420);
    // Both texts go in through one arg() call. That fills the two markers in a single pass, so
    // percent codes in the encoded path, such as %20 for a space, are not mistaken for further
    // markers.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                            shown.toHtmlEscaped()));
    // The visible text may be shortened, so the tool tip carries the full path.
    label->setToolTip(path);
}

// Gives the text that a paste button puts into its field. The clipboard text replaces the whole
// content instead of going in at the cursor. When the clipboard is empty or holds something other
// than text, the current content comes back and the field stays as it is.
QString pasteText(const QString &current)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return current;
    return data->text();
}

} // namespace

// The order matters. The memory reader is set in the initializer list because Loaded() already
// takes a reading, and CreateComponents() must come before Loaded(), which writes into the labels
// and triggers the actions made there.
TFrameSettingsSystem::TFrameSettingsSystem(QWidget *owner)
    : QWidget(owner), m_memoryReader(&kv::ComputerInfo::memoryStatus)
{
    setObjectName(QStringLiteral("FrameSettingsSystem"));
    CreateComponents();
    Loaded();
    HidePlaceholderGroupBorders(dxLayoutControl1);
    // The button was created without an action. It gets its caption, icon and behaviour from the
    // data module here.
    cxButtonDeleteFolderLayout->setDefaultAction(GetDMSystem()->ActionDeleteFolderLayout);
}

TFrameSettingsSystem::~TFrameSettingsSystem()
{
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    // Nothing may escape a destructor; a failed save leaves the old file.
    try {
        // Stores the editors even when nobody pressed Save, so closing the page keeps the edits.
        // The child widgets can still be read here, because Qt deletes them in the base class
        // destructor, after this body has ended.
        ActionEmailSaveServerSettingsExecute();
    } catch (...) {
    }
    TDMSystem *system = GetDMSystem();
    // The action belongs to this page and is deleted with it, so the data module must let go of
    // it. If another action has been registered in the meantime, that one stays.
    if (system->SkinFormAction() == ActionSkinForm)
        system->setSkinFormAction(nullptr);
}

// Builds the whole widget tree between beginUpdate() and endUpdate() of the layout control. The
// timers are started at the end, because their handlers write to labels and groups created before
// them.
void TFrameSettingsSystem::CreateComponents()
{
    TDMSystem *system = GetDMSystem();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A window too small for the page scrolls it instead of growing.
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("PageScrollArea"));
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the layout control follow the width and height of the scroll area. Without it the
    // control would stay at its own size and leave a wide window partly unused.
    scroller->setWidgetResizable(true);
    outer->addWidget(scroller);
    dxLayoutControl1 = new kv::LayoutControl(scroller);
    dxLayoutControl1->setObjectName(QStringLiteral("dxLayoutControl1"));
    scroller->setWidget(dxLayoutControl1);
    kv::LayoutControl *lc = dxLayoutControl1;
    lc->beginUpdate();

    // Actions first: buttons and editors refer to them.
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // Creates an action owned by ActionList1. An image of -1 means no icon, and without loaded
    // images the action still works, just without a picture.
    auto makeAction = [this](const char *name, const QString &caption, int image = -1) {
        auto *action = new QAction(caption, ActionList1);
        action->setObjectName(QLatin1String(name));
        // Short cuts work while the page is shown, wherever the focus is in
        // the window (after a click in the navigation it is not in the page).
        action->setShortcutContext(Qt::WindowShortcut);
        if (image >= 0 && MenuImages)
            action->setIcon(MenuImages->MainMenu->icon(image));
        // Ownership by ActionList1 alone gives no working short cut. Qt reacts to a key sequence
        // only for actions that were added to a widget, so each one is added to the page as well.
        addAction(action);
        return action;
    };
    ActionSkinForm = makeAction("ActionSkinForm", QStringLiteral("ActionSkinForm"));
    ActionViewResolutionButtons =
        makeAction("ActionViewResolutionButtons", QStringLiteral("ActionViewResolutionButtons"));
    // Being checkable, the action flips its checked state before it emits triggered(). The handler
    // can therefore read isChecked() as the new state.
    ActionViewResolutionButtons->setCheckable(true);
    ActionViewResolutionButtons->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    ActionSMTPSendGrid = makeAction("ActionSMTPSendGrid", QStringLiteral("ActionSMTPSendGrid"));
    ActionSMTPSendGrid->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    ActionSMTPMailJet = makeAction("ActionSMTPMailJet", QStringLiteral("ActionSMTPMailJet"));
    ActionSMTPMailJet->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    ActionEmailUndo = makeAction("ActionEmailUndo", QString(), MainMenuImage::Undo);
    // The action has no caption from which Qt could derive a tool tip, so the word is given here.
    ActionEmailUndo->setToolTip(QStringLiteral("Undo"));
    ActionEmailSend =
        makeAction("ActionEmailSend", QStringLiteral("Send email..."), MainMenuImage::SendEmailDialog);
    ActionEmailSaveServerSettings =
        makeAction("ActionEmailSaveServerSettings", QStringLiteral("Save"), MainMenuImage::Save);
    ActionUpdateWindowPos = makeAction("ActionUpdateWindowPos", QStringLiteral("ActionUpdateWindowPos"));
    connect(ActionSkinForm, &QAction::triggered, this, &TFrameSettingsSystem::ActionSkinFormExecute);
    connect(ActionViewResolutionButtons, &QAction::triggered, this,
            &TFrameSettingsSystem::ActionViewResolutionButtonsExecute);
    connect(ActionSMTPSendGrid, &QAction::triggered, this, &TFrameSettingsSystem::ActionSMTPSendGridExecute);
    connect(ActionSMTPMailJet, &QAction::triggered, this, &TFrameSettingsSystem::ActionSMTPMailJetExecute);
    connect(ActionEmailUndo, &QAction::triggered, this, &TFrameSettingsSystem::ActionEmailUndoExecute);
    connect(ActionEmailSend, &QAction::triggered, this, &TFrameSettingsSystem::ActionEmailSendExecute);
    connect(ActionEmailSaveServerSettings, &QAction::triggered, this,
            &TFrameSettingsSystem::ActionEmailSaveServerSettingsExecute);
    connect(ActionUpdateWindowPos, &QAction::triggered, this,
            &TFrameSettingsSystem::ActionUpdateWindowPosExecute);

    // Creates a group under the given parent. The caption "New Group" marks a group that serves
    // only to arrange others: it keeps that caption but doesn't show it, while a caption such as
    // "Hardware" is visible as a heading.
    auto group = [lc](kv::LayoutGroup *parent, const char *name, const QString &caption,
                      kv::LayoutDirection direction = kv::LayoutDirection::Vertical) {
        kv::LayoutGroup *g = lc->createGroup(parent, QLatin1String(name));
        g->setCaption(caption);
        g->setDirection(direction);
        if (caption == QLatin1String("New Group"))
            g->setCaptionVisible(false);
        return g;
    };
    auto item = [lc](kv::LayoutGroup *parent, const QString &caption, QWidget *widget) {
        return AddPageItem(lc, parent, caption, widget);
    };

    cxLabelTitle = AddPageTitle(lc, this, QStringLiteral("System Information"));

    dxLayoutGroupEmail = group(lc->root(), "dxLayoutGroupEmail", QStringLiteral("Email"));
    // The mail editors are created although their group is hidden right afterwards. Loaded() fills
    // them and the destructor reads them back, so they must exist whether the group is shown or
    // not.
    CreateEmailGroup(dxLayoutGroupEmail);
    dxLayoutGroupEmail->setVisible(false);

    dxLayoutGroupFolders = group(lc->root(), "dxLayoutGroupFolders", QStringLiteral("Folders"));
    dxFormattedLabelPersonalFolderName = makeLabel(this, "dxFormattedLabelPersonalFolderName", QString());
    dxFormattedLabelAppSharedDocumentsPath =
        makeLabel(this, "dxFormattedLabelAppSharedDocumentsPath", QString());
    dxFormattedLabelAppDataFolderName = makeLabel(this, "dxFormattedLabelAppDataFolderName", QString());
    for (QLabel *link : {dxFormattedLabelPersonalFolderName, dxFormattedLabelAppSharedDocumentsPath,
                         dxFormattedLabelAppDataFolderName}) {
        // Replaces the flags from makeLabel(), which allow selecting text but not following a
        // link.
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        OpenLinksWithMessage(link);
    }
    item(dxLayoutGroupFolders, QStringLiteral("Personal:"), dxFormattedLabelPersonalFolderName);
    item(dxLayoutGroupFolders, QStringLiteral("Application documents:"),
         dxFormattedLabelAppSharedDocumentsPath);
    item(dxLayoutGroupFolders, QStringLiteral("Application data:"), dxFormattedLabelAppDataFolderName);
    cxButtonDeleteFolderLayout = makeActionButton(this, "cxButtonDeleteFolderLayout", nullptr);
    // Overrides the expanding width from makeActionButton(). That width suits a column of buttons,
    // while this one stands alone below the folder links.
    cxButtonDeleteFolderLayout->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    item(dxLayoutGroupFolders, QString(), cxButtonDeleteFolderLayout);
    dxLayoutGroupFolders->setVisible(false);

    // Two columns side by side: the information groups go into the first, the system dialog
    // buttons into the second.
    kv::LayoutGroup *columns = group(lc->root(), "dxLayoutGroupColumns", QStringLiteral("New Group"),
                                     kv::LayoutDirection::Horizontal);
    kv::LayoutGroup *info = group(columns, "dxLayoutGroupInformation", QStringLiteral("New Group"));

    dxLayoutGroupOS = group(info, "dxLayoutGroupOS", QStringLiteral("Operating System"));
    dxFormattedLabelProductName = makeLabel(this, "dxFormattedLabelProductName");
    // The name is a link that leads to no page. QLabel does not open links by itself unless told
    // to, so a click arrives as linkActivated() and the handler decides what to do.
    dxFormattedLabelProductName->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(dxFormattedLabelProductName, &QLabel::linkActivated, this,
            &TFrameSettingsSystem::cxLabelProductNameClick);
    cxLabelVersionInfo = makeLabel(this, "cxLabelVersionInfo");
    // This label holds plain text without a link, so it has no click signal to connect. The hand
    // cursor shows that it can be clicked, and eventFilter() catches the click.
    cxLabelVersionInfo->setCursor(Qt::PointingHandCursor);
    cxLabelVersionInfo->installEventFilter(this);
    cxLabelMeasurementSystem = makeLabel(this, "cxLabelMeasurementSystem");
    item(dxLayoutGroupOS, QStringLiteral("Name:"), dxFormattedLabelProductName);
    item(dxLayoutGroupOS, QStringLiteral("Version:"), cxLabelVersionInfo);
    item(dxLayoutGroupOS, QStringLiteral("Measurement system:"), cxLabelMeasurementSystem);

    dxLayoutGroupHardware = group(info, "dxLayoutGroupHardware", QStringLiteral("Hardware"));
    cxLabelCPUName = makeLabel(this, "cxLabelCPUName");
    cxLabelWindowsBitsAsString = makeLabel(this, "cxLabelWindowsBitsAsString");
    cxLabelIsTouchSupported = makeLabel(this, "cxLabelIsTouchSupported");
    // Starts with its own message instead of the dash, because the port list comes later from
    // Timer2Timer().
    cxLabelComPortList =
        makeLabel(this, "cxLabelComPortList", QStringLiteral("Port detection in progress..."));
    cxLabelScreenResolution = makeLabel(this, "cxLabelScreenResolution");
    cxLabelDPI = makeLabel(this, "cxLabelDPI");
    item(dxLayoutGroupHardware, QStringLiteral("Processor:"), cxLabelCPUName);
    item(dxLayoutGroupHardware, QStringLiteral("System type:"), cxLabelWindowsBitsAsString);
    item(dxLayoutGroupHardware, QStringLiteral("Pen and Touch:"), cxLabelIsTouchSupported);
    item(dxLayoutGroupHardware, QStringLiteral("Serial ports:"), cxLabelComPortList);
    item(dxLayoutGroupHardware, QStringLiteral("Screen resolution:"), cxLabelScreenResolution);
    item(dxLayoutGroupHardware, QStringLiteral("DPI:"), cxLabelDPI);

    dxLayoutGroupAppearance = group(info, "dxLayoutGroupAppearance", QStringLiteral("Appearance"));
    cxLabelUseSkins = makeLabel(this, "cxLabelUseSkins");
    cxLabelSkinName = makeLabel(this, "cxLabelSkinName");
    cxLabelSkinPaletteName = makeLabel(this, "cxLabelSkinPaletteName");
    item(dxLayoutGroupAppearance, QStringLiteral("Skinned:"), cxLabelUseSkins);
    // The layout item is kept, not just the label, so that ActionSkinFormExecute() can hide the
    // whole row together with its caption.
    dxLayoutItemSkinName = item(dxLayoutGroupAppearance, QStringLiteral("Skin:"), cxLabelSkinName);
    item(dxLayoutGroupAppearance, QStringLiteral("Palette:"), cxLabelSkinPaletteName);
    dxLayoutGroupMainFormSize = group(dxLayoutGroupAppearance, "dxLayoutGroupMainFormSize",
                                      QStringLiteral("New Group"), kv::LayoutDirection::Horizontal);
    dxLayoutGroupWindowInfo =
        group(dxLayoutGroupMainFormSize, "dxLayoutGroupWindowInfo", QStringLiteral("New Group"));
    cxLabelPrimaryWorkArea = makeLabel(this, "cxLabelPrimaryWorkArea");
    cxLabelWindowSize = makeLabel(this, "cxLabelWindowSize");
    cxLabelWindowPosition = makeLabel(this, "cxLabelWindowPosition");
    cxLabelWindowBorderSize = makeLabel(this, "cxLabelWindowBorderSize");
    item(dxLayoutGroupWindowInfo, QStringLiteral("Work area:"), cxLabelPrimaryWorkArea);
    item(dxLayoutGroupWindowInfo, QStringLiteral("Window size:"), cxLabelWindowSize);
    item(dxLayoutGroupWindowInfo, QStringLiteral("Window position:"), cxLabelWindowPosition);
    item(dxLayoutGroupWindowInfo, QStringLiteral("Border size:"), cxLabelWindowBorderSize);
    kv::LayoutGroup *sizeButtons =
        group(dxLayoutGroupMainFormSize, "dxLayoutGroupSizeButtons", QStringLiteral("New Group"));
    // These buttons run actions of the data module; the page itself does not resize the window.
    // They are listed by rising width from 512 to 1920, so the numbers in the member names are not
    // in sequence.
    cxButton4 = makeActionButton(this, "cxButton4", system->ActionView512x384);
    cxButton1 = makeActionButton(this, "cxButton1", system->ActionView1024x768);
    cxButton5 = makeActionButton(this, "cxButton5", system->ActionView1280x1024);
    cxButton2 = makeActionButton(this, "cxButton2", system->ActionView1366x768);
    cxButton3 = makeActionButton(this, "cxButton3", system->ActionView1920x1080);
    for (QToolButton *b : {cxButton4, cxButton1, cxButton5, cxButton2, cxButton3})
        item(sizeButtons, QString(), b)->setAlignHorz(kv::LayoutAlignHorz::Client);
    // Both groups start hidden, which matches the unchecked state of ActionViewResolutionButtons.
    // If one of the two starting states is changed, the other must follow, or the first Ctrl+Alt+D
    // will seem to do nothing.
    dxLayoutGroupWindowInfo->setVisible(false);
    dxLayoutGroupMainFormSize->setVisible(false);

    dxLayoutGroupPhysicalMemory =
        group(info, "dxLayoutGroupPhysicalMemory", QStringLiteral("Physical Memory"));
    cxLabelTotalPhysicalMemory = makeLabel(this, "cxLabelTotalPhysicalMemory");
    cxLabelFreePhysicalMemory = makeLabel(this, "cxLabelFreePhysicalMemory");
    cxProgressBarFreePhysicalMemory = new QProgressBar(this);
    cxProgressBarFreePhysicalMemory->setObjectName(QStringLiteral("cxProgressBarFreePhysicalMemory"));
    // The range is in percent, to match the load that FillMemory() clamps to 0 to 100.
    cxProgressBarFreePhysicalMemory->setRange(0, 100);
    cxProgressBarFreePhysicalMemory->setValue(0);
    item(dxLayoutGroupPhysicalMemory, QStringLiteral("Total:"), cxLabelTotalPhysicalMemory);
    item(dxLayoutGroupPhysicalMemory, QStringLiteral("Free:"), cxLabelFreePhysicalMemory);
    item(dxLayoutGroupPhysicalMemory, QStringLiteral("Load:"), cxProgressBarFreePhysicalMemory);

    dxLayoutGroupIdentification =
        group(info, "dxLayoutGroupIdentification", QStringLiteral("Indentification"));
    cxLabelLocalComputerName = makeLabel(this, "cxLabelLocalComputerName");
    cxLabelLocalUserName = makeLabel(this, "cxLabelLocalUserName");
    cxLabelRegisteredOwner = makeLabel(this, "cxLabelRegisteredOwner");
    cxLabelRegisteredCompany = makeLabel(this, "cxLabelRegisteredCompany");
    cxLabelLocalWorkgroup = makeLabel(this, "cxLabelLocalWorkgroup");
    cxLabelDomainName = makeLabel(this, "cxLabelDomainName");
    cxLabelIPAddress = makeLabel(this, "cxLabelIPAddress");
    item(dxLayoutGroupIdentification, QStringLiteral("Computer name:"), cxLabelLocalComputerName);
    item(dxLayoutGroupIdentification, QStringLiteral("User name:"), cxLabelLocalUserName);
    item(dxLayoutGroupIdentification, QStringLiteral("Owner:"), cxLabelRegisteredOwner);
    item(dxLayoutGroupIdentification, QStringLiteral("Company:"), cxLabelRegisteredCompany);
    item(dxLayoutGroupIdentification, QStringLiteral("Workgroup:"), cxLabelLocalWorkgroup);
    item(dxLayoutGroupIdentification, QStringLiteral("Domain:"), cxLabelDomainName);
    item(dxLayoutGroupIdentification, QStringLiteral("IP Address:"), cxLabelIPAddress);

    dxLayoutGroupControlPanelShortcuts =
        group(columns, "dxLayoutGroupControlPanelShortcuts", QStringLiteral("System Dialogs"));
    cxButtonDateAndTime = makeActionButton(this, "cxButtonDateAndTime", system->ToolsCplDateTime);
    cxButtonDateAndTime->setToolTip(QStringLiteral("Adjust the system time and date"));
    cxButtonDeviceManager = makeActionButton(this, "cxButtonDeviceManager", system->ToolsCplDeviceManager);
    // Stands for several tools, so it has no action of its own. Text and icon are set by hand, and
    // the instant popup mode opens the menu on a plain click.
    cxButtonDisplayProperties = makeActionButton(this, "cxButtonDisplayProperties", nullptr);
    cxButtonDisplayProperties->setText(QStringLiteral("Display Properties"));
    if (MenuImages && MenuImages->MainMenu)
        cxButtonDisplayProperties->setIcon(MenuImages->MainMenu->icon(MainMenuImage::DisplayProperties));
    cxButtonDisplayProperties->setPopupMode(QToolButton::InstantPopup);
    auto *displayMenu = new QMenu(cxButtonDisplayProperties);
    displayMenu->setObjectName(QStringLiteral("PopupMenuDisplayProperties"));
    // A null action is skipped, so the menu can be shorter than this list.
    for (QAction *a : {system->ToolsCplThemes, system->ToolsCplDesktop, system->ToolsCplScreenSaver,
                       system->ToolsCplAppearance, system->ToolsCplSettings})
        if (a)
            displayMenu->addAction(a);
    cxButtonDisplayProperties->setMenu(displayMenu);
    // The drop-down offers something only while one of its tools is available.
    auto followTools = [this, displayMenu] {
        // The tools are read from the menu on each call. One enabled tool is enough: with four of
        // five disabled the button stays usable. For an empty menu any_of() returns false and the
        // button is disabled.
        const QList<QAction *> tools = displayMenu->actions();
        cxButtonDisplayProperties->setEnabled(
            std::any_of(tools.cbegin(), tools.cend(), [](const QAction *a) { return a->isEnabled(); }));
    };
    // The signal comes with any change of an action, such as its text or icon, not just its
    // enabled state; running the check too often does no harm. The button is the context object,
    // so the connection ends when the button is destroyed.
    for (QAction *a : displayMenu->actions())
        connect(a, &QAction::changed, cxButtonDisplayProperties, followTools);
    // No signal has been sent yet, so the first state has to be worked out by a direct call.
    followTools();
    cxButtonDataSources = makeActionButton(this, "cxButtonDataSources", system->ToolsCplODBCAdmin);
    cxButtonDevicesAndPrinters =
        makeActionButton(this, "cxButtonDevicesAndPrinters", system->ToolsCplPrinters);
    cxButtonRegionalSettings =
        makeActionButton(this, "cxButtonRegionalSettings", system->ToolsCplRegionalSettings);
    for (QToolButton *b : {cxButtonDateAndTime, cxButtonDeviceManager, cxButtonDisplayProperties,
                           cxButtonDataSources, cxButtonDevicesAndPrinters, cxButtonRegionalSettings})
        item(dxLayoutGroupControlPanelShortcuts, QString(), b)->setAlignHorz(kv::LayoutAlignHorz::Client);
    // The information groups share one column width.
    for (kv::LayoutGroup *g : {dxLayoutGroupOS, dxLayoutGroupHardware, dxLayoutGroupAppearance,
                               dxLayoutGroupPhysicalMemory, dxLayoutGroupIdentification})
        g->setAlignHorz(kv::LayoutAlignHorz::Client);

    lc->endUpdate();

    Timer1 = new kv::Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kMemoryRefreshMs);
    connect(Timer1, &kv::Timer::timeout, this, &TFrameSettingsSystem::Timer1Timer);
    Timer1->setEnabled(true);
    // Ticks every 2 seconds until Timer2Timer() finds the hardware group visible and switches it
    // off.
    Timer2 = new kv::Timer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kPortDetectionMs);
    connect(Timer2, &kv::Timer::timeout, this, &TFrameSettingsSystem::Timer2Timer);
    Timer2->setEnabled(true);
}

// Fills the mail group. It relies on CreateComponents() having made the layout control and the
// mail actions already, because the buttons below take ActionEmailUndo and ActionEmailSend as
// their default actions.
void TFrameSettingsSystem::CreateEmailGroup(kv::LayoutGroup *parent)
{
    kv::LayoutControl *lc = dxLayoutControl1;
    auto item = [lc](kv::LayoutGroup *g, const QString &caption, QWidget *widget) {
        // The item name is built from the widget's object name, for example
        // "dxLayoutItemcxTextEditEmailPort". The object name must therefore be set before the
        // widget is passed in.
        kv::LayoutItem *it = lc->createItem(g, QStringLiteral("dxLayoutItem") + widget->objectName(), widget);
        if (caption.isEmpty())
            it->setCaptionVisible(false);
        else
            it->setCaption(caption);
        return it;
    };
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    // Adds a paste icon at the right end of the field and returns its action. The caller connects
    // it, since each field has its own handler.
    auto pasteButton = [this](QLineEdit *e) {
        QIcon icon = MenuImages ? MenuImages->MainMenu->icon(MainMenuImage::PasteFromClipboard) : QIcon();
        QAction *a = e->addAction(icon, QLineEdit::TrailingPosition);
        a->setToolTip(QStringLiteral("Paste from Clipboard"));
        return a;
    };

    dxLayoutCheckBoxUseEmailClient =
        new QCheckBox(QStringLiteral("Use my email client (e.g. Outlook, Mozilla Thunderbird)"), this);
    dxLayoutCheckBoxUseEmailClient->setObjectName(QStringLiteral("dxLayoutCheckBoxUseEmailClient"));
    // clicked() reports a person's click but not a setChecked() from code. Code that sets the box
    // must call the handler itself, as ActionEmailUndoExecute() does.
    connect(dxLayoutCheckBoxUseEmailClient, &QCheckBox::clicked, this,
            &TFrameSettingsSystem::dxLayoutCheckBoxUseEmailClientClick);
    item(parent, QString(), dxLayoutCheckBoxUseEmailClient);

    dxLayoutGroupEmailServer = lc->createGroup(parent, QStringLiteral("dxLayoutGroupEmailServer"));
    dxLayoutGroupEmailServer->setCaption(QStringLiteral("Email Server"));
    kv::LayoutGroup *server = dxLayoutGroupEmailServer;

    cxButtonEditEmailHostName = edit("cxButtonEditEmailHostName");
    connect(pasteButton(cxButtonEditEmailHostName), &QAction::triggered, this,
            &TFrameSettingsSystem::cxTextEditEmailHostNamePropertiesButtonClick);
    item(server, QStringLiteral("Host:"), cxButtonEditEmailHostName);
    cxTextEditEmailPort = edit("cxTextEditEmailPort");
    item(server, QStringLiteral("Port:"), cxTextEditEmailPort);
    cxComboBoxEmailAuthType = new QComboBox(this);
    cxComboBoxEmailAuthType->setObjectName(QStringLiteral("cxComboBoxEmailAuthType"));
    // The position in this list is converted directly to kv::SmtpAuthType and back, so the entries
    // must stay in the order of that enumeration.
    cxComboBoxEmailAuthType->addItems(
        {QStringLiteral("None"), QStringLiteral("Default"), QStringLiteral("SASL")});
    item(server, QStringLiteral("Authorization type:"), cxComboBoxEmailAuthType);
    cxComboBoxEmailUseTLS = new QComboBox(this);
    cxComboBoxEmailUseTLS->setObjectName(QStringLiteral("cxComboBoxEmailUseTLS"));
    // The order counts twice: the index is converted to kv::SmtpUseTLS, and PortForSecurityIndex()
    // picks the port by it. A new or moved entry needs a change in both places and in the upper
    // limit used when saving.
    cxComboBoxEmailUseTLS->addItems({QStringLiteral("No TLS Support"), QStringLiteral("Implicit TLS"),
                                     QStringLiteral("Require TLS"), QStringLiteral("Explict TLS")});
    // Only a person's choice moves the port; loading the settings must not.
    connect(cxComboBoxEmailUseTLS, &QComboBox::activated, this,
            &TFrameSettingsSystem::cxComboBoxEmailUseTLSPropertiesChange);
    item(server, QStringLiteral("Security:"), cxComboBoxEmailUseTLS);
    cxButtonEditEmailUserName = edit("cxButtonEditEmailUserName");
    connect(pasteButton(cxButtonEditEmailUserName), &QAction::triggered, this,
            &TFrameSettingsSystem::cxTextEditEmailUserNamePropertiesButtonClick);
    item(server, QStringLiteral("User name:"), cxButtonEditEmailUserName);
    cxButtonEditEmailPassword = edit("cxButtonEditEmailPassword");
    cxButtonEditEmailPassword->setEchoMode(QLineEdit::Password);
    // Kept as a member because its icon and tool tip change with each click. The paste icon next
    // to it stays the same and needs no member.
    PasswordViewButton = cxButtonEditEmailPassword->addAction(
        MenuImages ? MenuImages->MainMenu->icon(MainMenuImage::ShowPassword) : QIcon(),
        QLineEdit::TrailingPosition);
    PasswordViewButton->setObjectName(QStringLiteral("PasswordViewButton"));
    PasswordViewButton->setToolTip(QStringLiteral("View Password"));
    // Both icons of the password field share one handler, which tells them apart by number: 0
    // shows or hides the password, 1 pastes.
    connect(PasswordViewButton, &QAction::triggered, this,
            [this] { cxMaskEditEmailPasswordPropertiesButtonClick(0); });
    connect(pasteButton(cxButtonEditEmailPassword), &QAction::triggered, this,
            [this] { cxMaskEditEmailPasswordPropertiesButtonClick(1); });
    item(server, QStringLiteral("Password:"), cxButtonEditEmailPassword);
    cxTextEditEmailFrom = edit("cxTextEditEmailFrom");
    item(server, QStringLiteral("Sender:"), cxTextEditEmailFrom);

    dxLayoutCheckBoxEmailEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    dxLayoutCheckBoxEmailEnabled->setObjectName(QStringLiteral("dxLayoutCheckBoxEmailEnabled"));
    connect(dxLayoutCheckBoxEmailEnabled, &QCheckBox::clicked, this,
            &TFrameSettingsSystem::dxLayoutCheckBoxEmailEnabledClick);
    item(parent, QString(), dxLayoutCheckBoxEmailEnabled);
    cxButtonEmailUndo = makeActionButton(this, "cxButtonEmailUndo", ActionEmailUndo);
    item(parent, QString(), cxButtonEmailUndo);
    cxButtonEmailSend = makeActionButton(this, "cxButtonEmailSend", ActionEmailSend);
    item(parent, QString(), cxButtonEmailSend);

    dxFormattedLabel2 =
        makeLabel(this, "dxFormattedLabel2", QStringLiteral("<a href=\"help:email\">Help</a>"));
    dxFormattedLabel2->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    item(parent, QStringLiteral("Help"), dxFormattedLabel2);
    dxFormattedLabel1 = makeLabel(
        this, "dxFormattedLabel1",
        QStringLiteral("The easiest way to send email is the <a href=\"https://en.wikipedia.org/wiki/"
                       "Simple_Mail_Transfer_Protocol\">SMTP</a> server of your Internet service provider. "
                       "Commercial SMTP relays such as Mailjet (Ctrl+Alt+M) and SendGrid (Ctrl+Alt+S) "
                       "allow a limited number of free messages a day."));
    dxFormattedLabel1->setWordWrap(true);
    dxFormattedLabel1->setTextInteractionFlags(Qt::TextBrowserInteraction);
    OpenLinksWithMessage(dxFormattedLabel1);
    item(parent, QString(), dxFormattedLabel1);
}

// Finds the main window by its object name among the top-level widgets. The search is repeated on
// each call and no pointer is kept, so a closed window can't leave a stale one behind. The result
// is null when no such window exists, and callers have to check for that.
QWidget *TFrameSettingsSystem::MainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormMainOld"))
            return w;
    return nullptr;
}

// Converts bytes to units of 1024 * 1024 and rounds to the nearest whole number, with halves going
// up. For example, 8589934592 bytes give "8192 MB", and 1572864 bytes, which is 1.5, give "2 MB".
QString TFrameSettingsSystem::MegabytesText(quint64 bytes)
{
    const double mb = double(bytes) * (1.0 / 1024) * (1.0 / 1024);
    return QStringLiteral("%1 MB").arg(qulonglong(std::llround(mb)));
}

// Gives the usual mail port for an entry of the security list: 465 for implicit TLS, 587 for the
// two entries that start TLS on an open connection, and 25 for no TLS. An index of -1, meaning
// nothing is selected, also gives 25.
QString TFrameSettingsSystem::PortForSecurityIndex(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("465");
    case 2:
    case 3:
        return QStringLiteral("587");
    default:
        return QStringLiteral("25");
    }
}

// The new reader is used from the next timer tick on. The total was already read by Loaded() and
// is not read again, so just the free memory and the load follow the new source. An empty function
// is allowed and yields a default MemoryStatus.
void TFrameSettingsSystem::setMemoryStatusReader(std::function<kv::MemoryStatus()> reader)
{
    m_memoryReader = std::move(reader);
}

// Fills the page once after the widgets exist. The updates of the layout control are held back
// meanwhile, since many labels change their size here.
void TFrameSettingsSystem::Loaded()
{
    TDMSystem *system = GetDMSystem();
    dxLayoutControl1->beginUpdate();

    // The label shows rich text, so the name is escaped. The link target is a mere marker, as the
    // click handler takes no argument and does not look at it.
    dxFormattedLabelProductName->setText(
        QStringLiteral("<a href=\"about:os\">%1</a>").arg(kv::ComputerInfo::osName().toHtmlEscaped()));
    cxLabelVersionInfo->setText(kv::ComputerInfo::osVersion());
    FillMeasurementSystem();

    cxLabelCPUName->setText(kv::ComputerInfo::cpuName().trimmed());
    cxLabelWindowsBitsAsString->setText(system->GetOSBitnessText());
    cxLabelIsTouchSupported->setText(system->GetMaxTouchPoints() != 0 ? QStringLiteral("Yes")
                                                                      : QStringLiteral("No"));
    // Without a screen the size and DPI labels keep their dash.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        cxLabelPrimaryWorkArea->setText(sizeText(work.width(), work.height()));
        // QScreen::size() is in device-independent pixels, so it is multiplied by the scale factor
        // to get real ones. At a factor of 1.25, 1536 x 864 becomes 1920 x 1080. The work area
        // above is not multiplied and stays in device-independent pixels.
        const QSize pixels = screen->size() * screen->devicePixelRatio();
        cxLabelScreenResolution->setText(sizeText(pixels.width(), pixels.height()));
        cxLabelDPI->setText(QString::number(qRound(screen->logicalDotsPerInch())));
    }

    FillMemory(true);

    cxLabelLocalComputerName->setText(kv::ComputerInfo::computerName());
    cxLabelLocalUserName->setText(kv::ComputerInfo::userName());
    cxLabelRegisteredOwner->setText(kv::ComputerInfo::registeredOwner());
    cxLabelRegisteredCompany->setText(kv::ComputerInfo::registeredCompany());
    cxLabelLocalWorkgroup->setText(kv::ComputerInfo::workgroup());
    cxLabelDomainName->setText(kv::ComputerInfo::domainName());
    cxLabelIPAddress->setText(kv::ComputerInfo::ipAddress());

    setFolderLink(dxFormattedLabelPersonalFolderName, system->GetPersonalFolder());
    setFolderLink(dxFormattedLabelAppSharedDocumentsPath, system->GetAppDocumentsFolder());
    setFolderLink(dxFormattedLabelAppDataFolderName, system->GetAppDataFolder());

    // Triggering the action fills the appearance labels now. Handing it to the data module
    // afterwards lets the same handler be run again when the look changes.
    ActionSkinForm->trigger();
    system->setSkinFormAction(ActionSkinForm);
    // Undo also serves as the first load of the mail editors. It must not be left out: the
    // destructor saves whatever the editors hold, so editors that were never filled would
    // overwrite the stored settings with blanks.
    ActionEmailUndo->trigger();

    dxLayoutControl1->endUpdate();
}

// Shows the description that the lookup table holds for the current measurement system. The row
// with ID 1 is the US system, ID 0 the other one. If the table, its ID field or the row is
// missing, the label keeps its former text.
void TFrameSettingsSystem::FillMeasurementSystem()
{
    TDMSystem *system = GetDMSystem();
    kvdb::MemTable *table = system->FDMemTableMeasurementSystem;
    if (!table || !system->FDMemTableMeasurementSystemID)
        return;
    const int id = IsUSMeasurementSystem() ? 1 : 0;
    // Locate() moves the table to the row it finds, and the description is then read from that
    // current row. The table belongs to the data module, so its position changes for other users
    // of it too.
    if (table->Locate(system->FDMemTableMeasurementSystemID->FieldName(), QString::number(id),
                      kvdb::LocateOption::CaseInsensitive))
        cxLabelMeasurementSystem->setText(system->FDMemTableMeasurementSystemDescription->AsString());
}

// Takes one reading and shows it. Loaded() passes true to include the total; the timer passes
// false and refreshes just the values that change.
void TFrameSettingsSystem::FillMemory(bool withTotal)
{
    const kv::MemoryStatus status = m_memoryReader ? m_memoryReader() : kv::MemoryStatus();
    if (withTotal)
        cxLabelTotalPhysicalMemory->setText(MegabytesText(status.totalPhysical));
    cxLabelFreePhysicalMemory->setText(MegabytesText(status.freePhysical));
    // QProgressBar ignores a value outside its range and would keep showing the old one, so the
    // load is clamped first.
    const int load = qBound(0, status.memoryLoad, 100);
    cxProgressBarFreePhysicalMemory->setValue(load);
    // Overload shows in red.
    QPalette palette = QApplication::palette(cxProgressBarFreePhysicalMemory);
    // The palette is taken afresh from the application on each call, so the red goes away once the
    // load falls. A load of 89 keeps the normal colour, 90 turns red.
    if (load >= kMemoryOverloadPercent)
        palette.setColor(QPalette::Highlight, QColor(0xd0, 0x30, 0x30));
    cxProgressBarFreePhysicalMemory->setPalette(palette);
}

void TFrameSettingsSystem::Timer1Timer()
{
    FillMemory(false);
}

void TFrameSettingsSystem::Timer2Timer()
{
    // The timer is left running here, so the check is repeated on the next tick until the group is
    // visible.
    if (!dxLayoutGroupHardware->isVisible())
        return;
    // Stopped before the work starts, so that no further tick can begin a second detection while
    // the alert is shown or the ports are listed.
    Timer2->setEnabled(false);
    GetDMSystem()->ShowAlert(QString(), QStringLiteral("Detecting serial ports"), MainMenuImage::Information,
                             false);
    cxLabelComPortList->setText(SerialPortListText());
}

// Follows the Windows settings broadcast, in which the section "intl" stands for the regional
// settings. Other sections and flags other than 0 have no effect on this page.
void TFrameSettingsSystem::ApplicationEvents1SettingChange(int flag, const QString &section)
{
    if (flag == 0 && section == QLatin1String("intl"))
        FillMeasurementSystem();
}

void TFrameSettingsSystem::changeEvent(QEvent *event)
{
    // Qt's counterpart of the regional settings broadcast.
    if (event->type() == QEvent::LocaleChange)
        ApplicationEvents1SettingChange(0, QStringLiteral("intl"));
    QWidget::changeEvent(event);
}

// Lets QWidget handle the event first and then looks for the application's own window position
// event. The move and size messages listed here refresh the position labels and count as handled;
// for anything else the answer of QWidget stands.
bool TFrameSettingsSystem::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == kv::WindowPosEvent::Type()) {
        // The cast is valid because the event type has been compared just before. It must stay
        // inside that check.
        switch (static_cast<kv::WindowPosEvent *>(event)->message()) {
        case kv::WM_MOVE:
        case kv::WM_SIZE:
        case kv::WM_WINDOWPOSCHANGING:
        case kv::WM_WINDOWPOSCHANGED:
        case kv::WM_MOVING:
            ActionUpdateWindowPos->trigger();
            return true;
        default:
            break;
        }
    }
    return handled;
}

// Acts on the release of any mouse button over the version label. The event is passed on rather
// than swallowed, so selecting text in the label still works.
bool TFrameSettingsSystem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cxLabelVersionInfo && event->type() == QEvent::MouseButtonRelease)
        cxLabelProductNameClick();
    return QWidget::eventFilter(watched, event);
}

void TFrameSettingsSystem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

// Shows the size of the main window, not of this page. A resize of the page serves as the sign
// that the window may have changed. The size includes the title bar and borders.
void TFrameSettingsSystem::FrameResize()
{
    if (QWidget *main = MainWindow()) {
        const QRect frame = main->frameGeometry();
        cxLabelWindowSize->setText(sizeText(frame.width(), frame.height()));
    }
}

void TFrameSettingsSystem::ActionUpdateWindowPosExecute()
{
    QWidget *main = MainWindow();
    if (!main)
        return;
    // The frame rectangle includes the title bar and borders, the other one just the inside. The
    // border width below comes from their difference.
    const QRect window = main->frameGeometry();
    const QRect client = main->geometry();
    // Right and bottom are computed from the size, because QRect::right() and bottom() give the
    // last pixel inside. With left 100 and width 800 this shows 900, where right() would give 899.
    cxLabelWindowPosition->setText(QStringLiteral("Left: %1, Top: %2, Right: %3, Bottom: %4")
                                       .arg(window.left())
                                       .arg(window.top())
                                       .arg(window.left() + window.width())
                                       .arg(window.top() + window.height()));
    // Half of the extra width is one side border, taking left and right as equal. A frame of 816
    // around an inside of 800 gives 8.
    cxLabelWindowBorderSize->setText(QString::number((window.width() - client.width()) / 2));
}

// Serves both the link in the product name and the click on the version label. Without an action
// for the about dialog a click does nothing.
void TFrameSettingsSystem::cxLabelProductNameClick()
{
    if (QAction *about = GetDMSystem()->ToolsShellAbout)
        about->trigger();
}

// Copies the current look into the labels. The skin name is set even while skins are off, but its
// row is hidden then; the palette name shows in both cases.
void TFrameSettingsSystem::ActionSkinFormExecute()
{
    const kv::LookAndFeelState &state = GetDMSystem()->LookAndFeel()->state();
    cxLabelUseSkins->setText(state.useSkins ? StrTrue : StrFalse);
    cxLabelSkinName->setText(state.skinName);
    dxLayoutItemSkinName->setVisible(state.useSkins);
    cxLabelSkinPaletteName->setText(state.skinPaletteName);
}

// Both groups have to be switched, because the window information was hidden separately inside the
// outer group and would stay hidden if just the outer one were shown.
void TFrameSettingsSystem::ActionViewResolutionButtonsExecute()
{
    const bool on = ActionViewResolutionButtons->isChecked();
    dxLayoutControl1->beginUpdate();
    dxLayoutGroupMainFormSize->setVisible(on);
    dxLayoutGroupWindowInfo->setVisible(on);
    dxLayoutControl1->endUpdate();
}

// Drops unsaved edits by copying the shared settings in memory back into the editors; the ini file
// is not read again. Saving writes to the same settings, so after a save, undo returns to the
// saved values.
void TFrameSettingsSystem::ActionEmailUndoExecute()
{
    TDMSystem *system = GetDMSystem();
    const kv::SmtpSettings &smtp = system->IdSMTPSettings();
    // Without a mail client object the box is simply unchecked.
    dxLayoutCheckBoxUseEmailClient->setChecked(system->InternetSendMail1 &&
                                               system->InternetSendMail1->isEnabled());
    cxButtonEditEmailHostName->setText(smtp.host);
    cxComboBoxEmailAuthType->setCurrentIndex(int(smtp.authType));
    cxButtonEditEmailPassword->setText(smtp.password);
    cxButtonEditEmailUserName->setText(smtp.username);
    cxComboBoxEmailUseTLS->setCurrentIndex(int(smtp.useTLS));
    cxTextEditEmailPort->setText(QString::number(smtp.port));
    cxTextEditEmailFrom->setText(system->IdMessageSettings().fromText);
    // The tag of the settings carries the enabled switch: 0 is off and anything else is on. Saving
    // writes 0 or 1.
    dxLayoutCheckBoxEmailEnabled->setChecked(smtp.tag != 0);
    // Setting the boxes from code sends no clicked() signal, so the dependent states, the server
    // group and the Send action, are brought into line by direct calls.
    dxLayoutCheckBoxUseEmailClientClick();
    dxLayoutCheckBoxEmailEnabledClick();
}

// Shows the server values after a preset was chosen. Unlike the undo it leaves both check boxes
// alone, and it takes the sender from the mail agent instead of the message settings.
void TFrameSettingsSystem::ShowSmtpSettings()
{
    const kv::SmtpSettings &smtp = GetDMSystem()->IdSMTPSettings();
    cxButtonEditEmailHostName->setText(smtp.host);
    cxComboBoxEmailAuthType->setCurrentIndex(int(smtp.authType));
    cxButtonEditEmailPassword->setText(smtp.password);
    cxButtonEditEmailUserName->setText(smtp.username);
    cxComboBoxEmailUseTLS->setCurrentIndex(int(smtp.useTLS));
    cxTextEditEmailPort->setText(QString::number(smtp.port));
    // A preset without a mail agent keeps the sender rather than blanking it.
    if (!smtp.mailAgent.trimmed().isEmpty())
        cxTextEditEmailFrom->setText(smtp.mailAgent);
}

// The preset action must run before the editors are read, as trigger() returns after its handlers
// have finished. Refilling the editors replaces unsaved entries in them, even when there is no
// preset action to run.
void TFrameSettingsSystem::ActionSMTPSendGridExecute()
{
    TDMSystem *system = GetDMSystem();
    if (system->ActionMailUseSendGrid)
        system->ActionMailUseSendGrid->trigger();
    ShowSmtpSettings();
}

// Works in the same order as the SendGrid handler: first the action of the data module, then the
// editors.
void TFrameSettingsSystem::ActionSMTPMailJetExecute()
{
    TDMSystem *system = GetDMSystem();
    if (system->ActionMailUseMailjet)
        system->ActionMailUseMailjet->trigger();
    ShowSmtpSettings();
}

// Copies the editors into the shared settings and then writes the ini file. The settings in memory
// change first, so they hold the new values for this session even if writing the file fails.
void TFrameSettingsSystem::ActionEmailSaveServerSettingsExecute()
{
    TDMSystem *system = GetDMSystem();
    kv::SmtpSettings &smtp = system->IdSMTPSettings();
    smtp.host = cxButtonEditEmailHostName->text();
    // A combo box without a selection reports -1, which is raised to 0, the first entry. The upper
    // limit of 2 matches the three entries of the list and must grow with it.
    smtp.authType = kv::SmtpAuthType(qBound(0, cxComboBoxEmailAuthType->currentIndex(), 2));
    smtp.password = cxButtonEditEmailPassword->text();
    smtp.username = cxButtonEditEmailUserName->text();
    smtp.useTLS = kv::SmtpUseTLS(qBound(0, cxComboBoxEmailUseTLS->currentIndex(), 3));
    bool ok = false;
    // Accepts whole numbers up to 65535, with spaces around them. "587" is stored as 587, while an
    // empty field, "abc" or "70000" falls back to 25.
    const uint port = cxTextEditEmailPort->text().trimmed().toUInt(&ok);
    smtp.port = ok && port <= 0xFFFF ? quint16(port) : quint16(25);
    smtp.tag = dxLayoutCheckBoxEmailEnabled->isChecked() ? 1 : 0;
    system->IdMessageSettings().fromText = cxTextEditEmailFrom->text();
    if (system->InternetSendMail1)
        system->InternetSendMail1->setEnabled(dxLayoutCheckBoxUseEmailClient->isChecked());
    QString error;
    if (!system->SaveSystemIni(&error)) {
        // Asked for by a person: say so, not only in the log.
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Error;
        request.caption = QStringLiteral("Kilvora");
        request.text = error;
        request.buttons = {kv::PromptButton::Ok};
        kv::prompt(request, this);
    }
}

// Sends a short test message to the sender's own address. An enabled default mail client gets it
// directly; otherwise a dialog asks first, and SMTP is used after it was accepted.
void TFrameSettingsSystem::ActionEmailSendExecute()
{
    // Stores the fields first, so the shared settings match what is on the screen before the
    // message is made.
    ActionEmailSaveServerSettingsExecute();
    // The object has the page as parent but is deleted at the end of this method. Qt allows that,
    // since a deleted child removes itself from its parent.
    auto mail = std::make_unique<TDMSendMail>(this);
    mail->PlainText.append(QStringLiteral("Hello, world."));
    mail->Subject = QStringLiteral("Test email from ") + cxButtonEditEmailHostName->text();
    // To the sender's own address: "Name <address>" is one sender, not two recipients.
    const QString sender = cxTextEditEmailFrom->text();
    const QString address = kv::MessageSettings{sender}.fromAddress();
    if (address.isEmpty())
        mail->AddTo(sender); // refused with the reason when it is sent
    else
        mail->ToList.Add(address);
    if (mail->ActionSendUsingDefaultClient->isEnabled()) {
        mail->ActionSendUsingDefaultClient->trigger();
        return;
    }
    // The dialog holds a plain pointer to the mail object. It is created later and is therefore
    // destroyed earlier, so the pointer stays valid for as long as the dialog lives.
    auto dialog = std::make_unique<TFormSendEmail>(this, mail.get());
    if (dialog->exec() == QDialog::Accepted)
        mail->ActionSMTPSend->trigger();
}

// The server fields matter just when no mail client is used. Disabling the group keeps their
// content, and saving still stores it.
void TFrameSettingsSystem::dxLayoutCheckBoxUseEmailClientClick()
{
    dxLayoutGroupEmailServer->setEnabled(!dxLayoutCheckBoxUseEmailClient->isChecked());
}

// Affects sending alone. Saving stays possible while mail is off, so the switch itself can be
// stored.
void TFrameSettingsSystem::dxLayoutCheckBoxEmailEnabledClick()
{
    ActionEmailSend->setEnabled(dxLayoutCheckBoxEmailEnabled->isChecked());
}

// Replaces the port with the usual one for the chosen security, even if another was typed before:
// "Implicit TLS" has index 1 and sets 465. An unusual port must therefore be entered after the
// security is chosen.
void TFrameSettingsSystem::cxComboBoxEmailUseTLSPropertiesChange()
{
    cxTextEditEmailPort->setText(PortForSecurityIndex(cxComboBoxEmailUseTLS->currentIndex()));
}

void TFrameSettingsSystem::cxTextEditEmailHostNamePropertiesButtonClick()
{
    cxButtonEditEmailHostName->setText(pasteText(cxButtonEditEmailHostName->text()));
}

void TFrameSettingsSystem::cxTextEditEmailUserNamePropertiesButtonClick()
{
    cxButtonEditEmailUserName->setText(pasteText(cxButtonEditEmailUserName->text()));
}

// Button 1 pastes and leaves the masking as it is. Any other number switches between hidden and
// readable.
void TFrameSettingsSystem::cxMaskEditEmailPasswordPropertiesButtonClick(int buttonIndex)
{
    if (buttonIndex == 1) {
        cxButtonEditEmailPassword->setText(pasteText(cxButtonEditEmailPassword->text()));
        return;
    }
    // This is the new state, not the present one: a field that is readable now becomes masked.
    // Icon and tool tip then describe what the next click will do, so a masked field offers "View
    // Password".
    const bool masked = cxButtonEditEmailPassword->echoMode() != QLineEdit::Password;
    cxButtonEditEmailPassword->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    PasswordViewButton->setToolTip(masked ? QStringLiteral("View Password")
                                          : QStringLiteral("Hide Password"));
    if (MenuImages)
        PasswordViewButton->setIcon(
            MenuImages->MainMenu->icon(masked ? MainMenuImage::ShowPassword : MainMenuImage::HidePassword));
}

// Shows a print preview of the page as a picture. The printer object is declared before the
// dialog, which works with a pointer to it, and so outlives it.
void TFrameSettingsSystem::PreviewSystemPage()
{
    QPrinter printer(QPrinter::HighResolution);
    // This is US Letter, 8.5 by 11 inches. Margins of 12.7 mm, half an inch, leave 7.5 inches of
    // printable width.
    printer.setPageSize(QPageSize(QSizeF(215.9, 279.4), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("System"));
    printer.setCreator(GetProductName());
    QPrintPreviewDialog dialog(&printer, this);
    // The preview emits this signal whenever it needs the pages again, for instance after a change
    // of paper or margins. The picture is therefore taken and scaled anew each time for the
    // printer it is given.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *target) {
        QPainter painter(target);
        // grab() draws the whole layout control, including the parts that are scrolled out of
        // view, which a picture of the scroll area would lack.
        const QPixmap shot = dxLayoutControl1->grab();
        const QRectF page = target->pageLayout().paintRectPixels(target->resolution());
        // Natural size, shrunk to the page width when wider.
        const double natural = target->resolution() / qMax(1.0, double(logicalDpiX()));
        // Example: a printer with 1200 dots per inch and a screen with 96 give a natural factor of
        // 12.5. A picture 1000 pixels wide would need 12500 dots, but 7.5 inches offer 9000, so
        // the factor becomes 9. The lower limits of 1 prevent a division by zero.
        const double fit = qMin(natural, page.width() / qMax(1, shot.width()));
        painter.scale(fit, fit);
        painter.drawPixmap(0, 0, shot);
    });
    dialog.exec();
}

/*
 * Swaps the page shown beside a navigation tree. A click or a moved highlight reaches
 * NavItemClicked, whose click handler calls SetActivePage; that asks the shown page for leave,
 * deletes its frame, builds the new one and turns the stack to its sheet. m_page and m_pageFrame
 * are set together, so m_page is tested before the frame is cast. Tree and stack are kept in step:
 * the highlight follows a page chosen from code and goes back to the scale item after a refusal.
 */
#include "KvFrameSettings.h"

#include "KvFrameAboutwoDB.h"
#include "KvFrameSettingsScaleAP.h"
#include "KvFrameSettingsSeaMAX.h"
#include "KvFrameSettingsSystem.h"
#include "KvWindowMessages.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/layout/KvLayoutControl.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kNavBarHelpContext = 4000;
const char *const kNameProperty = "kvComponentName";

// The sheet becomes the frame's Qt parent and so owns it. The explicit show is needed because
// setParent hides a widget, even under a visible parent. The sheet must have a layout, which
// addSheet gives it.
void fillSheet(QWidget *sheet, QWidget *frame)
{
    frame->setParent(sheet);
    sheet->layout()->addWidget(frame);
    frame->show();
}

} // namespace

QString TFrameSettings::NotBuiltText()
{
    return QStringLiteral("This page is not built yet.");
}

TFrameSettings::TFrameSettings(QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("FrameSettings"));
    CreateComponents();
    if (logicalDpiX() == 96) {
        setFont(QApplication::font());
        dxNavBar1->setFont(QApplication::font());
    }
    // Opens on the About page, whose frame is built here.
    cxPageControl1->setCurrentWidget(cxTabSheetAbout);
    // Turning the stack directly bypasses cxPageControl1PageChanging, so no frame exists yet. This
    // one is made without an owner and gets the sheet as its parent in fillSheet.
    if (!m_pageFrame || m_page != Page::About) {
        ClosePageFrame();
        m_pageFrame = new TFrameAbout(nullptr);
        m_page = Page::About;
        fillSheet(cxTabSheetAbout, m_pageFrame);
    }
    // The tree has no focus during construction, so this moves the highlight without starting a
    // page choice.
    dxNavBar1->setCurrentItem(dxNavBar1ItemGeneralAbout);
}

// The frame is deleted while the members are still alive; left to QWidget's own child cleanup, it
// would go after them.
TFrameSettings::~TFrameSettings()
{
    ClosePageFrame();
}

// The name is kept twice: as user data on the item, which VisibleNavItems reads back, and as the
// key in m_navItems, which NavItem looks up. A repeated name would replace the earlier entry in
// the hash.
QTreeWidgetItem *TFrameSettings::addNavGroup(const char *name, const QString &caption)
{
    auto *group = new QTreeWidgetItem(dxNavBar1, QStringList{caption});
    group->setData(0, Qt::UserRole, QString::fromLatin1(name));
    group->setFlags(Qt::ItemIsEnabled);
    QFont f = group->font(0);
    f.setBold(true);
    group->setFont(0, f);
    group->setExpanded(true);
    m_navItems.insert(QString::fromLatin1(name), group);
    return group;
}

QTreeWidgetItem *TFrameSettings::addNavItem(QTreeWidgetItem *group, const char *name, const QString &caption)
{
    auto *item = new QTreeWidgetItem(group, QStringList{caption});
    item->setData(0, Qt::UserRole, QString::fromLatin1(name));
    item->setToolTip(0, caption);
    m_navItems.insert(QString::fromLatin1(name), item);
    return item;
}

// Sheets stay as long as the stack does, while the frames inside them come and go. fillSheet
// depends on the layout made here.
QWidget *TFrameSettings::addSheet(const char *name)
{
    auto *sheet = new QWidget(cxPageControl1);
    sheet->setObjectName(QString::fromLatin1(name));
    auto *box = new QVBoxLayout(sheet);
    box->setContentsMargins(0, 0, 0, 0);
    cxPageControl1->addWidget(sheet);
    return sheet;
}

void TFrameSettings::CreateComponents()
{
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    cxSplitter1 = new QSplitter(Qt::Horizontal, this);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    box->addWidget(cxSplitter1);

    dxNavBar1 = new QTreeWidget(cxSplitter1);
    dxNavBar1->setObjectName(QStringLiteral("dxNavBar1"));
    dxNavBar1->setProperty("HelpContext", kNavBarHelpContext);
    dxNavBar1->header()->hide();
    dxNavBar1->setRootIsDecorated(false);
    dxNavBar1->setItemsExpandable(false);
    dxNavBar1->setIndentation(12);
    dxNavBar1->setMinimumWidth(140);

    dxNavBar1GroupGeneral = addNavGroup("dxNavBar1GroupGeneral", QStringLiteral("General"));
    dxNavBar1ItemGeneralAbout = addNavItem(dxNavBar1GroupGeneral, "dxNavBar1ItemGeneralAbout", QStringLiteral("About"));
    dxNavBar1ItemGeneralSystem =
        addNavItem(dxNavBar1GroupGeneral, "dxNavBar1ItemGeneralSystem", QStringLiteral("System Information"));
    dxNavBar1ItemGeneralFolders = addNavItem(dxNavBar1GroupGeneral, "dxNavBar1ItemGeneralFolders", QStringLiteral("Folders"));
    dxNavBar1ItemGeneralPrivacy = addNavItem(dxNavBar1GroupGeneral, "dxNavBar1ItemGeneralPrivacy", QStringLiteral("Privacy"));
    dxNavBar1Group2 = addNavGroup("dxNavBar1Group2", QStringLiteral("Devices"));
    dxNavBar1ItemScale = addNavItem(dxNavBar1Group2, "dxNavBar1ItemScale", QStringLiteral("Scale"));
    dxNavBar1ItemSeaMAXDevices = addNavItem(dxNavBar1Group2, "dxNavBar1ItemSeaMAXDevices", QStringLiteral("SeaMAX eI/O Devices"));
    dxNavBar1ItemSeaIODevices = addNavItem(dxNavBar1Group2, "dxNavBar1ItemSeaIODevices", QStringLiteral("SeaIO Devices"));
    dxNavBar1ItemCardReader = addNavItem(dxNavBar1Group2, "dxNavBar1ItemCardReader", QStringLiteral("Card Reader"));
    dxNavBar1ItemSignaturePad = addNavItem(dxNavBar1Group2, "dxNavBar1ItemSignaturePad", QStringLiteral("Signature Pad"));
    dxNavBar1ItemRemoteControl = addNavItem(dxNavBar1Group2, "dxNavBar1ItemRemoteControl", QStringLiteral("Remote Control"));
    dxNavBar1GroupWeigh = addNavGroup("dxNavBar1GroupWeigh", QStringLiteral("Weigh"));
    dxNavBar1GroupDataSource = addNavGroup("dxNavBar1GroupDataSource", QStringLiteral("Data Source"));
    // Features this program does not offer never show (the main window hides them too).
    for (QTreeWidgetItem *unused : {dxNavBar1ItemGeneralPrivacy, dxNavBar1ItemSeaMAXDevices, dxNavBar1ItemSeaIODevices,
                                    dxNavBar1ItemCardReader, dxNavBar1ItemSignaturePad, dxNavBar1ItemRemoteControl,
                                    dxNavBar1GroupWeigh, dxNavBar1GroupDataSource})
        unused->setHidden(true);
    connect(dxNavBar1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { NavItemClicked(item); });
    connect(dxNavBar1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { NavItemClicked(item); });
    // The arrow keys move the highlight, and the page follows it.
    connect(dxNavBar1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The focus test tells a person's move from setCurrentItem called by code. If
        // SetActivePage moves the highlight while the tree has the focus, the sheet has already
        // changed and the repeated choice ends at the early return.
        if (item && dxNavBar1->hasFocus())
            NavItemClicked(item);
    });

    cxPageControl1 = new QStackedWidget(cxSplitter1);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    // The first sheet added becomes the stack's current one, which is why the constructor has to
    // turn to the About sheet itself.
    cxTabSheetScale = addSheet("cxTabSheetScale");
    cxTabSheetSystem = addSheet("cxTabSheetSystem");
    cxTabSheetAbout = addSheet("cxTabSheetAbout");
    cxTabSheetSeaMAX = addSheet("cxTabSheetSeaMAX");
    // Index 0 is the tree, made first, and index 1 the stack, which takes extra width. The sizes
    // act as shares: 150 and 850 give 15 and 85 percent.
    cxSplitter1->setStretchFactor(0, 0);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({150, 850});

    ActionPrint = new QAction(QStringLiteral("Print..."), this);
    ActionPrint->setObjectName(QStringLiteral("ActionPrint"));
    connect(ActionPrint, &QAction::triggered, this, &TFrameSettings::ActionPrintExecute);
}

QTreeWidgetItem *TFrameSettings::NavItem(const QString &name) const
{
    return m_navItems.value(name);
}

bool TFrameSettings::HideNavItem(const QString &name)
{
    QTreeWidgetItem *item = NavItem(name);
    if (!item)
        return false;
    item->setHidden(true);
    return true;
}

// A hidden group leaves out its items too, whatever their own flag says. Right after construction
// six names come back: two groups, three General items and the scale item.
QStringList TFrameSettings::VisibleNavItems() const
{
    QStringList names;
    for (int g = 0; g < dxNavBar1->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = dxNavBar1->topLevelItem(g);
        if (group->isHidden())
            continue;
        names << group->data(0, Qt::UserRole).toString();
        for (int i = 0; i < group->childCount(); ++i) {
            if (!group->child(i)->isHidden())
                names << group->child(i)->data(0, Qt::UserRole).toString();
        }
    }
    return names;
}

void TFrameSettings::NavItemClicked(QTreeWidgetItem *item)
{
    // A click moves the highlight first, and that already chose the page (or
    // was refused and the highlight goes back): the click itself adds nothing.
    if (item != dxNavBar1->currentItem() || m_navRefused)
        return;
    // Group headings and items without a branch here fall through, and the page stays as it is.
    if (item == dxNavBar1ItemGeneralAbout)
        dxNavBar1ItemGeneralAboutClick();
    else if (item == dxNavBar1ItemGeneralSystem)
        dxNavBar1ItemGeneralSystemClick();
    else if (item == dxNavBar1ItemGeneralFolders)
        dxNavBar1ItemGeneralFoldersClick();
    else if (item == dxNavBar1ItemScale)
        dxNavBar1ItemScaleClick();
    else if (item == dxNavBar1ItemSeaMAXDevices)
        dxNavBar1ItemSeaMAXDevicesClick();
}

void TFrameSettings::dxNavBar1ItemGeneralAboutClick()
{
    SetActivePage(cxTabSheetAbout);
}

// System Information and Folders share one sheet and one frame. SetActivePage also returns true
// for the sheet already shown, so going from one to the other keeps the frame and only switches
// its groups.
void TFrameSettings::dxNavBar1ItemGeneralSystemClick()
{
    if (SetActivePage(cxTabSheetSystem))
        ShowSystemPageGroups(false);
}

void TFrameSettings::dxNavBar1ItemGeneralFoldersClick()
{
    if (SetActivePage(cxTabSheetSystem))
        ShowSystemPageGroups(true);
}

void TFrameSettings::ShowSystemPageGroups(bool folders)
{
    // Only when the system page frame exists (its construction may have failed).
    auto *system = m_page == Page::System ? qobject_cast<TFrameSettingsSystem *>(m_pageFrame.data()) : nullptr;
    if (!system)
        return;
    system->dxLayoutControl1->beginUpdate();
    for (kv::LayoutGroup *group : {system->dxLayoutGroupOS, system->dxLayoutGroupHardware,
                                   system->dxLayoutGroupAppearance, system->dxLayoutGroupPhysicalMemory,
                                   system->dxLayoutGroupIdentification, system->dxLayoutGroupControlPanelShortcuts})
        group->setVisible(!folders);
    system->dxLayoutGroupFolders->setVisible(folders);
    system->dxLayoutControl1->endUpdate();
}

void TFrameSettings::dxNavBar1ItemScaleClick()
{
    SetActivePage(cxTabSheetScale);
}

void TFrameSettings::dxNavBar1ItemSeaMAXDevicesClick()
{
    SetActivePage(cxTabSheetSeaMAX);
}

QWidget *TFrameSettings::ActiveSheet() const
{
    return cxPageControl1->currentWidget();
}

bool TFrameSettings::ConfirmLeavePage()
{
    auto *scalePage = m_page == Page::Scale ? qobject_cast<TFrameSettingsScale *>(m_pageFrame.data()) : nullptr;
    return !scalePage || scalePage->ConfirmLeave();
}

bool TFrameSettings::SetActivePage(QWidget *sheet)
{
    // Choosing the shown sheet counts as success, so a caller may go on to adjust its content; a
    // null sheet fails.
    if (!sheet || sheet == cxPageControl1->currentWidget())
        return sheet != nullptr;
    if (!ConfirmLeavePage()) {
        // The page stays, and the navigation says so once the click that
        // chose another item has been handled.
        m_navRefused = true;
        // Until the timer fires, m_navRefused makes NavItemClicked ignore the rest of the same
        // click, which would otherwise ask the person again. It is cleared after the highlight has
        // moved back, so that move is ignored as well.
        QTimer::singleShot(0, this, [this] {
            if (m_page == Page::Scale && dxNavBar1->currentItem() != dxNavBar1ItemScale)
                dxNavBar1->setCurrentItem(dxNavBar1ItemScale);
            m_navRefused = false;
        });
        return false;
    }
    cxPageControl1PageChanging(sheet);
    cxPageControl1->setCurrentWidget(sheet);
    // The navigation shows the page, also when chosen from code.
    QTreeWidgetItem *item = sheet == cxTabSheetAbout ? dxNavBar1ItemGeneralAbout
                            : sheet == cxTabSheetScale ? dxNavBar1ItemScale
                            : sheet == cxTabSheetSeaMAX ? dxNavBar1ItemSeaMAXDevices
                                                        : nullptr;
    // The system sheet leaves item null: two navigation items share it, so the sheet alone cannot
    // tell which one to highlight.
    if (item && dxNavBar1->currentItem() != item)
        dxNavBar1->setCurrentItem(item);
    return true;
}

TFrameSettings::Page TFrameSettings::PageOfSheet(const QWidget *sheet) const
{
    if (sheet == cxTabSheetScale)
        return Page::Scale;
    if (sheet == cxTabSheetSystem)
        return Page::System;
    if (sheet == cxTabSheetAbout)
        return Page::About;
    if (sheet == cxTabSheetSeaMAX)
        return Page::SeaMAX;
    return Page::None;
}

// May be called with no frame, since deleting null does nothing. deleteLater would be too late,
// because the next frame is built before the event loop runs again.
void TFrameSettings::ClosePageFrame()
{
    // Deleted at once: the scale page's engine closes its port before the next page exists.
    delete m_pageFrame.data();
    m_pageFrame = nullptr;
    m_page = Page::None;
}

QWidget *TFrameSettings::CreatePageFrame(Page page)
{
    switch (page) {
    case Page::About:
        return new TFrameAbout(this);
    case Page::Scale: {
        auto *scalePage = new TFrameSettingsScale(this);
        // The data log: green text on black.
        QPalette pal = scalePage->cxMemo1->palette();
        pal.setColor(QPalette::Base, QColor(0, 0, 0));
        pal.setColor(QPalette::Text, kv::ColorFromStored(65280, Qt::green));
        scalePage->cxMemo1->setPalette(pal);
        return scalePage;
    }
    case Page::System:
        return new TFrameSettingsSystem(this);
    case Page::SeaMAX:
        return new TFrameSettingsSeaMAX(this);
    case Page::None:
        break;
    }
    return nullptr;
}

void TFrameSettings::cxPageControl1PageChanging(QWidget *newSheet)
{
    // From here until the new frame is stored m_page is None, so printing and position events find
    // no page to act on while that frame is being built.
    ClosePageFrame();
    const Page page = PageOfSheet(newSheet);
    if (page == Page::None)
        return;
    QWidget *frame = CreatePageFrame(page);
    if (!frame)
        return;
    m_pageFrame = frame;
    m_page = page;
    fillSheet(newSheet, frame);
}

void TFrameSettings::ActionPrintExecute()
{
    if (auto *system = m_page == Page::System ? qobject_cast<TFrameSettingsSystem *>(m_pageFrame.data()) : nullptr)
        system->PreviewSystemPage();
}

bool TFrameSettings::event(QEvent *e)
{
    if (e->type() == kv::WindowPosEvent::Type()) {
        const int message = static_cast<kv::WindowPosEvent *>(e)->message();
        // A fresh event is posted because Qt keeps ownership of the one being handled; postEvent
        // takes over the new one and delivers it from the event loop.
        if (m_page == Page::System && m_pageFrame)
            QCoreApplication::postEvent(m_pageFrame, new kv::WindowPosEvent(message));
        // The notification counts as handled whichever page is shown, so it does not go on to
        // QWidget.
        return true;
    }
    return QWidget::event(e);
}

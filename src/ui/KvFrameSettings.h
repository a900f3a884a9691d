#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The content of the main window's "Settings" tab: a navigation bar of pages on
// the left and the chosen page on the right. Exactly one page frame lives at a
// time: choosing a page deletes the current frame at once (the scale page's
// engine closes its port with it) and builds the new page's frame. It opens on
// the About page and passes the main window's position notifications on to
// the system page while that page is shown.
class TFrameSettings : public QWidget
{
    Q_OBJECT
public:
    enum class Page { None, Scale, System, About, SeaMAX };

    explicit TFrameSettings(QWidget *owner = nullptr);
    ~TFrameSettings() override;

    QTreeWidget *dxNavBar1 = nullptr;
    QSplitter *cxSplitter1 = nullptr;
    QStackedWidget *cxPageControl1 = nullptr;
    QAction *ActionPrint = nullptr;

    // Sheets of the page control (tabs never shown).
    QWidget *cxTabSheetAbout = nullptr;
    QWidget *cxTabSheetSystem = nullptr;
    QWidget *cxTabSheetScale = nullptr;
    QWidget *cxTabSheetSeaMAX = nullptr;

    // Groups and items of the navigation bar, by component name.
    QTreeWidgetItem *dxNavBar1GroupGeneral = nullptr;
    QTreeWidgetItem *dxNavBar1ItemGeneralAbout = nullptr;
    QTreeWidgetItem *dxNavBar1ItemGeneralSystem = nullptr;
    QTreeWidgetItem *dxNavBar1ItemGeneralFolders = nullptr;
    QTreeWidgetItem *dxNavBar1ItemGeneralPrivacy = nullptr;
    QTreeWidgetItem *dxNavBar1Group2 = nullptr;
    QTreeWidgetItem *dxNavBar1ItemScale = nullptr;
    QTreeWidgetItem *dxNavBar1ItemSeaMAXDevices = nullptr;
    QTreeWidgetItem *dxNavBar1ItemSeaIODevices = nullptr;
    QTreeWidgetItem *dxNavBar1ItemCardReader = nullptr;
    QTreeWidgetItem *dxNavBar1ItemSignaturePad = nullptr;
    QTreeWidgetItem *dxNavBar1ItemRemoteControl = nullptr;
    QTreeWidgetItem *dxNavBar1GroupWeigh = nullptr;
    QTreeWidgetItem *dxNavBar1GroupDataSource = nullptr;

    // A navigation group or item by its component name; null when unknown.
    QTreeWidgetItem *NavItem(const QString &name) const;
    // Hides a navigation group or item by name (the main window hides the
    // pages this program does not offer); false when the name is unknown.
    bool HideNavItem(const QString &name);
    // Names of the groups and items that are shown.
    QStringList VisibleNavItems() const;

    // The current page frame and its kind; null / None when there is none.
    QWidget *CurrentPageFrame() const { return m_pageFrame; }
    Page CurrentPage() const { return m_page; }
    QWidget *ActiveSheet() const;

    // Click handlers of the navigation items.
    void dxNavBar1ItemGeneralAboutClick();
    void dxNavBar1ItemGeneralSystemClick();
    void dxNavBar1ItemGeneralFoldersClick();
    void dxNavBar1ItemScaleClick();
    void dxNavBar1ItemSeaMAXDevicesClick();

    // Makes a sheet the active page: closes the current page frame and builds
    // the new sheet's frame. Choosing the shown sheet does nothing; a page
    // that holds a value the person wants to correct stays (false).
    bool SetActivePage(QWidget *sheet);

    // Before the shown page goes: a value it cannot store is corrected or
    // discarded first (the scale page asks). False when the page stays.
    bool ConfirmLeavePage();

    // The text of a page that this program does not have yet.
    static QString NotBuiltText();

protected:
    // Window-position notifications of the main window.
    bool event(QEvent *event) override;

private:
    void CreateComponents();
    QTreeWidgetItem *addNavGroup(const char *name, const QString &caption);
    QTreeWidgetItem *addNavItem(QTreeWidgetItem *group, const char *name, const QString &caption);
    QWidget *addSheet(const char *name);
    void NavItemClicked(QTreeWidgetItem *item);
    void ActionPrintExecute();
    // "System Information" (false) or "Folders" (true) on the system page frame.
    void ShowSystemPageGroups(bool folders);
    void cxPageControl1PageChanging(QWidget *newSheet);
    void ClosePageFrame();
    Page PageOfSheet(const QWidget *sheet) const;
    QWidget *CreatePageFrame(Page page);

    QHash<QString, QTreeWidgetItem *> m_navItems;
    QPointer<QWidget> m_pageFrame;
    Page m_page = Page::None;
    bool m_navRefused = false; // the highlight goes back to the page that stayed
};

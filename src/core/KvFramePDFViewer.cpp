/*
 * Shows a PDF document with toolbars and a foldable side pane, and prints it. One document object
 * feeds the page view, the bookmark tree and the thumbnail list, while the view's page navigator
 * holds the current page. Loading and closing end in one refresh routine that redraws the
 * thumbnails and then switches the actions on or off. Page changes travel both ways: a click on a
 * thumbnail jumps the view, and a page change in the view selects the matching thumbnail. Page
 * numbers are zero-based throughout and gain one just for display.
 */
#include "core/KvFramePDFViewer.h"

#include "core/TImageLists.h"
#include "platform/base/KvException.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// In pixels. The icon box is 120 x 160 (width * 4 / 3), and the pane's pages get a minimum width
// of 120 + 40 = 160, which leaves room for the scroll bar and margins.
constexpr int kThumbnailWidth = 120;

// Returns the tail of the sentence that LoadFromFile builds, "The file ... cannot be shown: %2.",
// so the texts start in lower case and carry no full stop.
QString loadErrorText(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("the file was not found");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("it is not a valid PDF document");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("it is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("its security scheme is not supported");
    // These values are listed instead of a default label, so a compiler that checks switches can
    // point out an enumerator added later. They share the general text below.
    case QPdfDocument::Error::DataNotYetAvailable:
    case QPdfDocument::Error::Unknown:
    case QPdfDocument::Error::None:
        break;
    }
    return QStringLiteral("it could not be read");
}

} // namespace

// The order of construction matters. The actions need ActionList1 as their parent and the view's
// page navigator as a target, the toolbars need the finished actions, and the pane needs the
// bookmark model. The signals are connected last, because their handlers use the thumbnail list
// and the actions.
TFramePDFViewer::TFramePDFViewer(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("FramePDFViewer"));
    m_document = new QPdfDocument(this);
    m_bookmarks = new QPdfBookmarkModel(this);
    m_bookmarks->setDocument(m_document);

    dxPDFViewer1 = new QPdfView(this);
    dxPDFViewer1->setObjectName(QStringLiteral("dxPDFViewer1"));
    dxPDFViewer1->setFrameShape(QFrame::NoFrame);
    dxPDFViewer1->setPageMode(QPdfView::PageMode::MultiPage);
    dxPDFViewer1->setDocument(m_document);
    // A scroll area gets its mouse events on the viewport, not on the view itself, so the hand
    // tool has to listen there.
    dxPDFViewer1->viewport()->installEventFilter(this);

    dxBarManager1 = new QObject(this);
    dxBarManager1->setObjectName(QStringLiteral("dxBarManager1"));
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    buildActions();
    buildToolbars();
    buildNavigationPane();

    auto *bars = new QHBoxLayout;
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(2);
    // A plain QWidget has no docking areas for toolbars, so the four bars sit side by side in an
    // ordinary layout and the stretch pushes them to the left.
    for (QToolBar *bar : {BarFile, BarTools, BarNavigation, BarZoom})
        bars->addWidget(bar);
    bars->addStretch(1);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_navigationPane);
    splitter->addWidget(dxPDFViewer1);
    // Index 1 is the page view: extra width goes to the pages and the pane keeps its size.
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bars);
    layout->addWidget(splitter, 1);

    // One load or close can raise both signals. That does no harm, as documentChanged rebuilds
    // everything from the document's present state and adds nothing to what was there.
    connect(m_document, &QPdfDocument::statusChanged, this, &TFramePDFViewer::documentChanged);
    connect(m_document, &QPdfDocument::pageCountChanged, this, &TFramePDFViewer::documentChanged);
    connect(dxPDFViewer1->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
            &TFramePDFViewer::updateActions);
    connect(dxPDFViewer1->pageNavigator(), &QPdfPageNavigator::backAvailableChanged, this,
            &TFramePDFViewer::updateActions);
    connect(dxPDFViewer1->pageNavigator(), &QPdfPageNavigator::forwardAvailableChanged, this,
            &TFramePDFViewer::updateActions);
    // No document is loaded yet, so this first call turns off the actions that need one.
    updateActions();
}

// The delegated constructor has finished before LoadFromFile runs. If the load throws, the object
// therefore counts as constructed and its destructor runs before the exception reaches the caller.
TFramePDFViewer::TFramePDFViewer(QWidget *owner, const QString &fileName) : TFramePDFViewer(owner)
{
    LoadFromFile(fileName);
    if (PageCount() > 1)
        ShowThumbnails(true);
}

TFramePDFViewer::~TFramePDFViewer()
{
    // The document reports its closing while the frame's children already go.
    m_document->disconnect(this);
    // The navigator's signals lead to updateActions, which reads the thumbnail list and the
    // actions. Those are children too and may be deleted before the view is.
    dxPDFViewer1->pageNavigator()->disconnect(this);
}

// Hides QWidget::addAction and does not attach the action to this widget. The action belongs to
// ActionList1 and can be found there by its object name; the toolbars and menus merely refer to
// it.
QAction *TFramePDFViewer::addAction(const char *name, const QString &caption, const QString &iconName)
{
    // The program's own icons: a desktop without an icon theme would leave
    // the toolbar buttons as bare text.
    QIcon icon = iconName.isEmpty() ? QIcon() : TMenuImages::ShippedIcon(iconName);
    auto *a = new QAction(icon, caption, ActionList1);
    a->setObjectName(QString::fromLatin1(name));
    // The ampersand marks a keyboard mnemonic in menus and would show up literally in a tooltip.
    a->setToolTip(QString(caption).remove(QLatin1Char('&')));
    return a;
}

void TFramePDFViewer::buildActions()
{
    ActionOpen = addAction("ActionOpen", QStringLiteral("Open"), QStringLiteral("document-open-symbolic"));
    ActionClose = addAction("ActionClose", QStringLiteral("Close"), QStringLiteral("window-close-symbolic"));
    ActionPrintForm =
        addAction("ActionPrintForm", QStringLiteral("Print"), QStringLiteral("document-print-symbolic"));
    ActionSelectTool =
        addAction("ActionSelectTool", QStringLiteral("Select Tool"), QStringLiteral("edit-select-symbolic"));
    ActionHandTool =
        addAction("ActionHandTool", QStringLiteral("Hand Tool"), QStringLiteral("kv-transform-move"));
    ActionSelectAll = addAction("ActionSelectAll", QStringLiteral("Select All"),
                                QStringLiteral("edit-select-all-symbolic"));
    ActionFirstPage =
        addAction("ActionFirstPage", QStringLiteral("First Page"), QStringLiteral("go-first-symbolic"));
    ActionPreviousPage = addAction("ActionPreviousPage", QStringLiteral("Previous Page"),
                                   QStringLiteral("go-previous-symbolic"));
    ActionNextPage =
        addAction("ActionNextPage", QStringLiteral("Next Page"), QStringLiteral("go-next-symbolic"));
    ActionLastPage =
        addAction("ActionLastPage", QStringLiteral("Last Page"), QStringLiteral("go-last-symbolic"));
    ActionPreviousView =
        addAction("ActionPreviousView", QStringLiteral("Previous View"), QStringLiteral("go-up-symbolic"));
    ActionNextView =
        addAction("ActionNextView", QStringLiteral("Next View"), QStringLiteral("go-down-symbolic"));
    ActionRotateClockwise = addAction("ActionRotateClockwise", QStringLiteral("Rotate Clockwise"),
                                      QStringLiteral("object-rotate-right-symbolic"));
    ActionRotateCounterclockwise =
        addAction("ActionRotateCounterclockwise", QStringLiteral("Rotate Counterclockwise"),
                  QStringLiteral("object-rotate-left-symbolic"));
    ActionZoomOut =
        addAction("ActionZoomOut", QStringLiteral("Zoom Out"), QStringLiteral("zoom-out-symbolic"));
    ActionZoomIn = addAction("ActionZoomIn", QStringLiteral("Zoom In"), QStringLiteral("zoom-in-symbolic"));
    ActionZoomActualSize = addAction("ActionZoomActualSize", QStringLiteral("Actual Size"),
                                     QStringLiteral("zoom-original-symbolic"));
    ActionZoomWholePage = addAction("ActionZoomWholePage", QStringLiteral("Whole Page"),
                                    QStringLiteral("zoom-fit-best-symbolic"));
    ActionZoomFitWidth =
        addAction("ActionZoomFitWidth", QStringLiteral("Fit Width"), QStringLiteral("kv-zoom-fit-width"));
    // For 25 this makes an action named "ActionZoom25" with the caption "25%" that sets the factor
    // 0.25. The lowest and highest entries, 10 and 500, match the limits in setZoomFactor.
    for (int percent : {10, 25, 50, 75, 100, 125, 150, 200, 400, 500}) {
        // The Latin-1 bytes are a temporary that lives until the end of this statement, long
        // enough because addAction copies the name into a QString.
        QAction *a = addAction(QStringLiteral("ActionZoom%1").arg(percent).toLatin1().constData(),
                               QStringLiteral("%1%").arg(percent), QString());
        // The percentage is captured by value, since the loop variable is gone by the time the
        // action fires. Dividing by 100.0 keeps the fraction that an integer division would drop.
        connect(a, &QAction::triggered, this, [this, percent] { setZoomFactor(percent / 100.0); });
        ActionZoomLevels << a;
    }

    ActionSelectTool->setCheckable(true);
    ActionHandTool->setCheckable(true);
    // An action group is exclusive by default: checking one tool unchecks the other, so exactly
    // one of them is active.
    auto *tools = new QActionGroup(this);
    tools->addAction(ActionSelectTool);
    tools->addAction(ActionHandTool);
    ActionSelectTool->setChecked(true);

    connect(ActionOpen, &QAction::triggered, this, &TFramePDFViewer::openFile);
    connect(ActionClose, &QAction::triggered, this, &TFramePDFViewer::CloseDocument);
    connect(ActionPrintForm, &QAction::triggered, this, &TFramePDFViewer::printForm);
    connect(ActionSelectAll, &QAction::triggered, this, &TFramePDFViewer::selectAll);
    // Uses toggled rather than triggered, because the hand tool is also switched off by the group
    // when the select tool is chosen. That is how the arrow cursor comes back, without a handler
    // on the select tool.
    connect(ActionHandTool, &QAction::toggled, this, [this](bool on) {
        dxPDFViewer1->viewport()->setCursor(on ? Qt::OpenHandCursor : Qt::ArrowCursor);
    });
    // These four do no range check of their own. On page 0, "previous" asks for page -1, and
    // jumpToPage ignores it.
    connect(ActionFirstPage, &QAction::triggered, this, [this] { jumpToPage(0); });
    connect(ActionPreviousPage, &QAction::triggered, this, [this] { jumpToPage(CurrentPage() - 1); });
    connect(ActionNextPage, &QAction::triggered, this, [this] { jumpToPage(CurrentPage() + 1); });
    connect(ActionLastPage, &QAction::triggered, this, [this] { jumpToPage(PageCount() - 1); });
    // Previous and next view walk the navigator's history of visited places, not the page order.
    // updateActions enables them from the same navigator.
    connect(ActionPreviousView, &QAction::triggered, dxPDFViewer1->pageNavigator(), &QPdfPageNavigator::back);
    connect(ActionNextView, &QAction::triggered, dxPDFViewer1->pageNavigator(), &QPdfPageNavigator::forward);
    // Zooming in and out are exact opposites: 1.0 becomes 1.25 and then 1.0 again, unless a limit
    // in setZoomFactor cut the step short.
    connect(ActionZoomIn, &QAction::triggered, this,
            [this] { setZoomFactor(dxPDFViewer1->zoomFactor() * 1.25); });
    connect(ActionZoomOut, &QAction::triggered, this,
            [this] { setZoomFactor(dxPDFViewer1->zoomFactor() / 1.25); });
    connect(ActionZoomActualSize, &QAction::triggered, this, [this] { setZoomFactor(1.0); });
    // In a fit mode the view works out the scale from its own size and follows later resizing. The
    // next call of setZoomFactor ends that mode.
    connect(ActionZoomWholePage, &QAction::triggered, this,
            [this] { dxPDFViewer1->setZoomMode(QPdfView::ZoomMode::FitInView); });
    connect(ActionZoomFitWidth, &QAction::triggered, this,
            [this] { dxPDFViewer1->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
}

// Places the actions made by buildActions. The same QAction object serves as button or menu entry,
// so enabling or checking it in one place shows wherever it appears.
void TFramePDFViewer::buildToolbars()
{
    auto makeBar = [this](const QString &title) {
        auto *bar = new QToolBar(title, this);
        // The object name is the title with a prefix, so "File" gives "BarFile", the same as the
        // member that holds the bar.
        bar->setObjectName(QStringLiteral("Bar") + title);
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return bar;
    };
    auto menuButton = [](QToolBar *bar, const QString &caption, QMenu *menu) {
        auto *button = new QToolButton(bar);
        button->setText(caption);
        button->setMenu(menu);
        // The button has no action of its own, so a plain click opens the menu at once.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(button);
    };

    BarFile = makeBar(QStringLiteral("File"));
    BarFile->addActions({ActionOpen, ActionClose, ActionPrintForm});

    BarTools = makeBar(QStringLiteral("Tools"));
    BarTools->addActions({ActionSelectTool, ActionHandTool, ActionSelectAll});

    BarNavigation = makeBar(QStringLiteral("Navigation"));
    auto *navigation = new QMenu(QStringLiteral("Navigation"), BarNavigation);
    navigation->addActions({ActionFirstPage, ActionPreviousPage, ActionNextPage, ActionLastPage});
    navigation->addSeparator();
    navigation->addActions({ActionPreviousView, ActionNextView});
    menuButton(BarNavigation, QStringLiteral("Navigation"), navigation);
    auto *rotate = new QMenu(QStringLiteral("Rotate View"), BarNavigation);
    rotate->addActions({ActionRotateClockwise, ActionRotateCounterclockwise});
    menuButton(BarNavigation, QStringLiteral("Rotate View"), rotate);

    BarZoom = makeBar(QStringLiteral("Zoom"));
    BarZoom->addActions({ActionZoomOut, ActionZoomIn});
    auto *zoom = new QMenu(QStringLiteral("Zoom"), BarZoom);
    zoom->addActions(ActionZoomLevels);
    zoom->addSeparator();
    zoom->addActions({ActionZoomActualSize, ActionZoomWholePage, ActionZoomFitWidth});
    menuButton(BarZoom, QStringLiteral("Zoom"), zoom);
}

// The tab bar and the page stack are separate widgets instead of a QTabWidget. Folding can then
// hide the stack alone while the tabs stay clickable.
void TFramePDFViewer::buildNavigationPane()
{
    m_navigationPane = new QWidget(this);
    m_navigationPane->setObjectName(QStringLiteral("NavigationPane"));
    m_navigationTabs = new QTabBar(m_navigationPane);
    m_navigationTabs->setShape(QTabBar::RoundedWest);
    // The tabs, the pages added to the stack below and the NavigationPage values must keep the
    // same order, because a bare index is passed between all three.
    m_navigationTabs->addTab(QStringLiteral("Attachments"));
    m_navigationTabs->addTab(QStringLiteral("Bookmarks"));
    m_navigationTabs->addTab(QStringLiteral("Thumbnails"));
    m_navigationPages = new QStackedWidget(m_navigationPane);

    m_attachments = new QListWidget(m_navigationPages);
    m_bookmarkTree = new QTreeView(m_navigationPages);
    m_bookmarkTree->setModel(m_bookmarks);
    m_bookmarkTree->header()->hide();
    m_thumbnails = new QListWidget(m_navigationPages);
    m_thumbnails->setObjectName(QStringLiteral("Thumbnails"));
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setIconSize(QSize(kThumbnailWidth, kThumbnailWidth * 4 / 3));
    m_navigationPages->addWidget(m_attachments);
    m_navigationPages->addWidget(m_bookmarkTree);
    m_navigationPages->addWidget(m_thumbnails);
    m_navigationPages->setMinimumWidth(kThumbnailWidth + 40);

    auto *layout = new QHBoxLayout(m_navigationPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_navigationTabs, 0, Qt::AlignTop);
    layout->addWidget(m_navigationPages, 1);

    // Folded until a page button is clicked; a click on the open page folds it again.
    m_navigationPages->hide();
    // The fold decision is taken before setCurrentIndex, since afterwards the clicked tab would
    // always equal the current one. With Bookmarks (1) open, a click on 1 folds the pane, while a
    // click on 2 switches the page and leaves it open. When the pane is folded, a click on a tab
    // opens it.
    connect(m_navigationTabs, &QTabBar::tabBarClicked, this, [this](int index) {
        const bool fold = NavigationPaneExpanded() && index == m_navigationTabs->currentIndex();
        m_navigationTabs->setCurrentIndex(index);
        setNavigationPaneExpanded(!fold);
    });
    // Keeps the stack in step however the tab changes, by a click or by the setCurrentIndex call
    // in ShowThumbnails.
    connect(m_navigationTabs, &QTabBar::currentChanged, m_navigationPages, &QStackedWidget::setCurrentIndex);
    // Clearing the list reports row -1, which is no page. The comparison with CurrentPage ends the
    // circle with updateActions: when that selects the row of the page already shown, no further
    // jump is made.
    connect(m_thumbnails, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != CurrentPage())
            jumpToPage(row);
    });
    // Takes the page alone from the bookmark, not its position within the page. jumpToPage drops
    // numbers outside the document.
    connect(m_bookmarkTree, &QTreeView::activated, this, [this](const QModelIndex &index) {
        jumpToPage(index.data(int(QPdfBookmarkModel::Role::Page)).toInt());
    });
}

void TFramePDFViewer::LoadFromFile(const QString &fileName)
{
    const QPdfDocument::Error error = m_document->load(fileName);
    if (error != QPdfDocument::Error::None) {
        // Leaves the viewer empty after a failure, so the caller that catches the exception does
        // not find a half-open document under an old name.
        m_document->close();
        m_fileName.clear();
        throw kv::Exception(QStringLiteral("The file \"%1\" cannot be shown: %2.")
                                .arg(QDir::toNativeSeparators(fileName), loadErrorText(error)));
    }
    // Signals raised inside load() reached documentChanged while the old name was still stored.
    // The name is set after success, and the direct call then brings the window's file path up to
    // date.
    m_fileName = fileName;
    documentChanged();
}

// Empties the viewer, including the text taken by selectAll. The closing refresh is needed for the
// reason given in LoadFromFile: the document's own signals come before the name is cleared.
void TFramePDFViewer::CloseDocument()
{
    m_document->close();
    m_fileName.clear();
    m_selectedText.clear();
    documentChanged();
}

// Zero unless the document is fully loaded. The page loops, jumpToPage and updateActions rely on
// this and need no separate test for a missing document.
int TFramePDFViewer::PageCount() const
{
    return m_document->status() == QPdfDocument::Status::Ready ? m_document->pageCount() : 0;
}

int TFramePDFViewer::CurrentPage() const
{
    return dxPDFViewer1->pageNavigator()->currentPage();
}

// A false argument leaves the pane as it is; folding goes through setNavigationPaneExpanded.
void TFramePDFViewer::ShowThumbnails(bool show)
{
    if (!show)
        return;
    // Painting is held back so that the tab change and the unfolding appear as one step, without
    // the previous page flashing up between them.
    setUpdatesEnabled(false);
    m_navigationPane->show();
    m_navigationTabs->setCurrentIndex(int(NavigationPage::Thumbnails));
    setNavigationPaneExpanded(true);
    setUpdatesEnabled(true);
}

bool TFramePDFViewer::NavigationPaneVisible() const
{
    // Asks for isHidden rather than isVisible, because isVisible is also false while the window
    // around the frame has not been shown yet. The pane may be set up that early, as in the
    // constructor that loads a file.
    return !m_navigationPane->isHidden();
}

TFramePDFViewer::NavigationPage TFramePDFViewer::NavigationPaneActivePage() const
{
    // The cast is valid because the tabs were added in the order of the enumeration.
    return NavigationPage(m_navigationTabs->currentIndex());
}

bool TFramePDFViewer::NavigationPaneExpanded() const
{
    return !m_navigationPages->isHidden();
}

// Touches the page stack alone; the tabs beside it stay in view.
void TFramePDFViewer::setNavigationPaneExpanded(bool expanded)
{
    m_navigationPages->setVisible(expanded);
}

void TFramePDFViewer::documentChanged()
{
    setWindowFilePath(m_fileName);
    // The thumbnails come before the actions, because updateActions also selects the current
    // page's row and needs the new list for that.
    rebuildThumbnails();
    updateActions();
}

// Draws all pages in one go on the calling thread, so the time and memory it takes grow with the
// number of pages.
void TFramePDFViewer::rebuildThumbnails()
{
    m_thumbnails->clear();
    for (int page = 0; page < PageCount(); ++page) {
        const QSizeF points = m_document->pagePointSize(page);
        // The width is fixed and the height follows the page: 595 x 842 points give 120 * 842 /
        // 595 = 169.8, cut to 169. A very flat page of 2000 x 10 would come to 0, so qMax keeps
        // one row to paint on. An unknown size gets the 3:4 shape of the icon box.
        const QSize size =
            points.isEmpty()
                ? QSize(kThumbnailWidth, kThumbnailWidth * 4 / 3)
                : QSize(kThumbnailWidth, qMax(1, int(kThumbnailWidth * points.height() / points.width())));
        // Pages come with a transparent ground: paper is white under any skin.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter lives in its own block, so it has finished with the image before the
            // image is turned into a pixmap.
            QPainter frame(&image);
            frame.drawImage(0, 0, m_document->render(page, size));
            // A thin frame keeps a white page apart from a white list.
            frame.setPen(QColor(0x90, 0x90, 0x90));
            // A one-pixel pen draws the right and bottom edges just outside the rectangle's size.
            // Taking one off puts them at column 119 of a 120-pixel image instead of past its
            // border.
            frame.drawRect(image.rect().adjusted(0, 0, -1, -1));
        }
        // Naming the list as parent appends the item and hands over ownership. The label counts
        // from 1, but the row stays equal to the page index, and the selection code depends on
        // that.
        auto *item =
            new QListWidgetItem(QIcon(QPixmap::fromImage(image)), QString::number(page + 1), m_thumbnails);
        item->setTextAlignment(Qt::AlignHCenter);
    }
}

// The gate for page changes made by this class. Numbers out of range are ignored, and without a
// document PageCount is 0, so nothing passes.
void TFramePDFViewer::jumpToPage(int page)
{
    if (page < 0 || page >= PageCount())
        return;
    // An empty point means no particular position on the page, and passing the current zoom keeps
    // the scale. The jump enters the navigator's history, so "Previous View" can return from it.
    dxPDFViewer1->pageNavigator()->jump(page, QPointF(), dxPDFViewer1->pageNavigator()->currentZoom());
}

void TFramePDFViewer::setZoomFactor(qreal factor)
{
    // The mode has to be Custom for a factor to count; in a fit mode the view would go on using
    // its computed scale.
    dxPDFViewer1->setZoomMode(QPdfView::ZoomMode::Custom);
    // Holds the factor between 10 and 500 per cent. Zooming in at 5.0 asks for 6.25 and stays at
    // 5.0.
    dxPDFViewer1->setZoomFactor(qBound(0.1, factor, 5.0));
}

// Recomputes all states from the document and the navigator and keeps none itself, so it can be
// called at any time after construction.
void TFramePDFViewer::updateActions()
{
    const int pages = PageCount();
    const int current = CurrentPage();
    const bool hasDocument = pages > 0;
    for (QAction *a : {ActionClose, ActionPrintForm, ActionSelectAll, ActionZoomIn, ActionZoomOut,
                       ActionZoomActualSize, ActionZoomWholePage, ActionZoomFitWidth})
        a->setEnabled(hasDocument);
    for (QAction *a : std::as_const(ActionZoomLevels))
        a->setEnabled(hasDocument);
    ActionFirstPage->setEnabled(hasDocument && current > 0);
    ActionPreviousPage->setEnabled(hasDocument && current > 0);
    // With 3 pages the last index is 2, so "next" and "last" are available on pages 0 and 1 and go
    // off on page 2.
    ActionNextPage->setEnabled(hasDocument && current < pages - 1);
    ActionLastPage->setEnabled(hasDocument && current < pages - 1);
    ActionPreviousView->setEnabled(dxPDFViewer1->pageNavigator()->backAvailable());
    ActionNextView->setEnabled(dxPDFViewer1->pageNavigator()->forwardAvailable());
    // The page view cannot turn pages; the commands stay visible but off.
    ActionRotateClockwise->setEnabled(false);
    ActionRotateCounterclockwise->setEnabled(false);
    // Brings the thumbnail selection to the page in view. The count test covers moments when the
    // list is empty or shorter than the page number, for example while a document is being
    // replaced.
    if (m_thumbnails->currentRow() != current && current < m_thumbnails->count())
        m_thumbnails->setCurrentRow(current);
}

void TFramePDFViewer::openFile()
{
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QFileInfo(m_fileName).path(),
                                     QStringLiteral("PDF files (*.pdf);;All files (*)"));
    // A cancelled dialog returns an empty name, and the document already open stays.
    if (file.isEmpty())
        return;
    LoadFromFile(file);
    if (PageCount() > 1)
        ShowThumbnails(true);
}

// Fits the page into the target and then lowers the resolution. A page of 600 x 800 points on a
// 4800 x 6000 target at 600 dpi fits as 4500 x 6000, and the factor 300 / 600 makes that 2250 x
// 3000. At 300 dpi or less the fitted size is kept.
QSize TFramePDFViewer::PrintRenderSize(const QSizeF &pagePoints, const QSize &target, int printerDpi)
{
    QSizeF size = pagePoints.isEmpty() ? QSizeF(target) : pagePoints;
    size.scale(QSizeF(target), Qt::KeepAspectRatio);
    if (printerDpi > MaxPrintDpi)
        size *= double(MaxPrintDpi) / printerDpi;
    // Extremely narrow pages could round to 0, which would be no image at all, so each side is at
    // least one pixel.
    return QSize(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())));
}

// Starting the painter opens the first sheet, and later sheets are asked for one by one. With no
// pages loaded the loop is skipped, `progress` hears (0, 0) and the result is true.
bool TFramePDFViewer::PrintDocument(QPrinter *printer,
                                    const std::function<bool(int page, int pages)> &progress)
{
    QPainter painter;
    if (!painter.begin(printer))
        throw kv::Exception(QStringLiteral("The printer could not be started."));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int pages = PageCount();
    const int dpi = printer->resolution();
    for (int page = 0; page < pages; ++page) {
        // Here `page` is also the number of pages already drawn: a stop at index 3 means pages 0,
        // 1 and 2 are done, and this is the count the error text gives.
        if (progress && !progress(page, pages)) {
            printer->abort();
            // The painter must let go of the printer before the file is looked for and removed, as
            // until then the output may still be open.
            painter.end();
            // A PDF file cannot be aborted: what was written reads as a whole document.
            const QString file = printer->outputFileName();
            // The name is empty when printing to a real device, and then there is nothing to
            // remove. A file that does not exist counts as success too.
            if (!file.isEmpty() && QFileInfo::exists(file) && !QFile::remove(file))
                throw kv::Exception(
                    QStringLiteral("Printing was stopped after %1 of %2 pages. The file \"%3\" "
                                   "holds only those pages and could not be removed.")
                        .arg(page)
                        .arg(pages)
                        .arg(QDir::toNativeSeparators(file)));
            return false;
        }
        // The painter already stands on the first sheet; asking for a new one before page 0 would
        // put a blank sheet in front.
        if (page > 0)
            printer->newPage();
        const QRect target = painter.viewport();
        QSizeF fit = m_document->pagePointSize(page);
        if (fit.isEmpty())
            fit = QSizeF(target.size());
        // The same fit as in PrintRenderSize but without the resolution limit, so this is the area
        // on paper. In the example there, the 2250 x 3000 image is stretched to 4500 x 6000 and
        // starts at x = (4800 - 4500) / 2 = 150, centred across and aligned with the top.
        fit.scale(QSizeF(target.size()), Qt::KeepAspectRatio);
        // Drawn at a bounded resolution and stretched onto the page: the
        // printer's own resolution would cost hundreds of MB a page.
        const QImage image =
            m_document->render(page, PrintRenderSize(m_document->pagePointSize(page), target.size(), dpi));
        painter.drawImage(
            QRectF(target.x() + (target.width() - fit.width()) / 2, target.y(), fit.width(), fit.height()),
            image);
    }
    // Ending the painter completes the output, so the final report comes after the work is done.
    // Its return value is ignored, as there is nothing left to stop.
    painter.end();
    if (progress)
        progress(pages, pages);
    return true;
}

void TFramePDFViewer::printForm()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(m_fileName).fileName());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QProgressDialog progress(QStringLiteral("Printing..."), QStringLiteral("Cancel"), 0, PageCount(), this);
    progress.setWindowTitle(QStringLiteral("Print"));
    // Modality is what makes setValue process waiting events; without it a press on Cancel would
    // not be noticed during the loop.
    progress.setWindowModality(Qt::WindowModal);
    // By default the dialog waits a few seconds before it appears; zero asks for it at once.
    progress.setMinimumDuration(0);
    // A false result means the user cancelled, which needs no message, so it is dropped. The last
    // call sets the value to the maximum, and the dialog then closes by itself.
    PrintDocument(&printer, [&progress](int page, int pages) {
        progress.setLabelText(page < pages ? QStringLiteral("Printing page %1 of %2").arg(page + 1).arg(pages)
                                           : QStringLiteral("Printed"));
        progress.setValue(page); // lets the Cancel button be pressed between pages
        return !progress.wasCanceled();
    });
}

// Collects the text of the whole document for SelectedText and marks nothing in the view. Pages
// are joined by a line break, so a page without text leaves an empty line.
void TFramePDFViewer::selectAll()
{
    QStringList pages;
    for (int page = 0; page < PageCount(); ++page)
        pages << m_document->getAllText(page).text();
    m_selectedText = pages.join(QLatin1Char('\n'));
}

// Implements dragging for the hand tool. Returning true keeps the event from the view; with the
// select tool active, or for other events, the view handles it as usual.
bool TFramePDFViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dxPDFViewer1->viewport() && ActionHandTool->isChecked()) {
        // The cast comes before the type is known, so the pointer may be used just inside the
        // mouse cases below.
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                m_dragging = true;
                m_dragStart = mouse->position().toPoint();
                dxPDFViewer1->viewport()->setCursor(Qt::ClosedHandCursor);
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_dragging) {
                const QPoint delta = mouse->position().toPoint() - m_dragStart;
                // The start point moves along, so each delta covers the distance since the last
                // event. From (100, 200) to (110, 180) the delta is (10, -20): the horizontal bar
                // goes down by 10 and the vertical one up by 20, and the page follows the hand.
                // The scroll bars stop at their own limits.
                m_dragStart = mouse->position().toPoint();
                dxPDFViewer1->horizontalScrollBar()->setValue(dxPDFViewer1->horizontalScrollBar()->value() -
                                                              delta.x());
                dxPDFViewer1->verticalScrollBar()->setValue(dxPDFViewer1->verticalScrollBar()->value() -
                                                            delta.y());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                dxPDFViewer1->viewport()->setCursor(Qt::OpenHandCursor);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QListWidget;
class QPdfBookmarkModel;
class QPdfDocument;
class QPdfView;
class QPrinter;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QTreeView;

// A PDF viewer with its toolbars ("File", "Tools", "Navigation", "Zoom") and
// a navigation pane (attachments, bookmarks, thumbnails) beside the pages.
class TFramePDFViewer : public QWidget
{
    Q_OBJECT
public:
    enum class NavigationPage { Attachments = 0, Bookmarks = 1, Thumbnails = 2 };

    explicit TFramePDFViewer(QWidget *owner = nullptr);
    // Loads the file; throws kv::Exception naming the file when it cannot be
    // read as a PDF. More than one page: the thumbnails are shown.
    TFramePDFViewer(QWidget *owner, const QString &fileName);
    ~TFramePDFViewer() override;

    // Throws kv::Exception when the file is not a readable PDF; the viewer is then empty.
    void LoadFromFile(const QString &fileName);
    void CloseDocument();
    QString FileName() const { return m_fileName; }
    int PageCount() const;
    int CurrentPage() const;

    void ShowThumbnails(bool show);

    // The navigation pane: shown at all, its page, and expanded (normal) or
    // folded to its page buttons.
    bool NavigationPaneVisible() const;
    NavigationPage NavigationPaneActivePage() const;
    bool NavigationPaneExpanded() const;
    void setNavigationPaneExpanded(bool expanded);

    // Prints every page, each scaled to fit the printer's page. A page is
    // drawn at no more than MaxPrintDpi, one page at a time, so a fine
    // printer costs no more memory or time than a 300 dpi one. `progress`
    // (may be empty) hears of each page before it is drawn, (pages, pages)
    // at the end, and stops the print run by returning false. Returns false
    // when stopped; a print to a file then removes the partial file. Throws
    // kv::Exception when the printer cannot start, or when a partial file
    // cannot be removed.
    bool PrintDocument(QPrinter *printer, const std::function<bool(int page, int pages)> &progress = {});
    static constexpr int MaxPrintDpi = 300;
    // The pixel size a page is drawn at to fill `target` (printer pixels) on
    // a printer of `printerDpi`.
    static QSize PrintRenderSize(const QSizeF &pagePoints, const QSize &target, int printerDpi);

    QPdfView *dxPDFViewer1 = nullptr;
    QPdfDocument *document() const { return m_document; }
    QObject *dxBarManager1 = nullptr;
    QObject *ActionList1 = nullptr;
    QToolBar *BarFile = nullptr;
    QToolBar *BarTools = nullptr;
    QToolBar *BarNavigation = nullptr;
    QToolBar *BarZoom = nullptr;

    QAction *ActionOpen = nullptr;
    QAction *ActionClose = nullptr;
    QAction *ActionPrintForm = nullptr;
    QAction *ActionSelectTool = nullptr;
    QAction *ActionHandTool = nullptr;
    QAction *ActionSelectAll = nullptr;
    QAction *ActionFirstPage = nullptr;
    QAction *ActionPreviousPage = nullptr;
    QAction *ActionNextPage = nullptr;
    QAction *ActionLastPage = nullptr;
    QAction *ActionPreviousView = nullptr;
    QAction *ActionNextView = nullptr;
    QAction *ActionRotateClockwise = nullptr;
    QAction *ActionRotateCounterclockwise = nullptr;
    QAction *ActionZoomOut = nullptr;
    QAction *ActionZoomIn = nullptr;
    QAction *ActionZoomActualSize = nullptr;
    QAction *ActionZoomWholePage = nullptr;
    QAction *ActionZoomFitWidth = nullptr;
    QList<QAction *> ActionZoomLevels; // 10 to 500 per cent

    // The text that select-all took (empty until then).
    QString SelectedText() const { return m_selectedText; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addAction(const char *name, const QString &caption, const QString &iconName);
    void buildActions();
    void buildToolbars();
    void buildNavigationPane();
    void documentChanged();
    void rebuildThumbnails();
    void jumpToPage(int page);
    void setZoomFactor(qreal factor);
    void updateActions();
    void openFile();
    void printForm();
    void selectAll();

    QPdfDocument *m_document = nullptr;
    QPdfBookmarkModel *m_bookmarks = nullptr;
    QWidget *m_navigationPane = nullptr;
    QTabBar *m_navigationTabs = nullptr;
    QStackedWidget *m_navigationPages = nullptr;
    QListWidget *m_attachments = nullptr;
    QTreeView *m_bookmarkTree = nullptr;
    QListWidget *m_thumbnails = nullptr;
    QString m_fileName;
    QString m_selectedText;
    QPoint m_dragStart;
    bool m_dragging = false;
};

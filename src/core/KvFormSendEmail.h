#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TDMSendMail;

namespace kv {
class ImageList;
class LayoutControl;
class LayoutItem;
} // namespace kv

// The compose dialog of the SMTP path: shows one mail for editing, writes the
// edits back into it whenever it closes ("Send" and "Cancel" alike) and keeps
// the last To, cc and bcc lines in "SendMail.ini" in the layout folder.
class TFormSendEmail : public QDialog
{
    Q_OBJECT
public:
    // `mail` may be null (not owned).
    TFormSendEmail(QWidget *owner, TDMSendMail *mail);
    // Stores the recipient memos into "SendMail.ini".
    ~TFormSendEmail() override;

    void FormShow();
    void FormClose();
    // Throws kv::Exception for a path from which no extension can be taken.
    void AddAttachmentItem(const QString &fullPath);
    void cxButtonAddAttachmentClick();
    void cxListViewPaletteNamesDblClick();

    // The icon of a file by its extension (case-insensitive): 0 other, 1 pdf,
    // 2 xls/xlsx, 3 csv/txt, 4 xml, 5 html, 6 doc/docx, 7 zip, 8 pictures.
    static int FileTypeImageIndex(const QString &fileName);
    // The extension from the last dot of the file name, dot included; empty
    // without one. Throws kv::Exception for a path that cannot be one.
    static QString ExtractFileExt(const QString &path);

    // Where the recipient memos are stored.
    QString StorageName() const { return m_storageName; }

    // Seams for the file picker, the modal preview and the desktop's opener.
    std::function<QString(QWidget *parent)> pickFile;
    std::function<void(QDialog *preview)> showPreview;
    std::function<void(const QString &path)> openWithDesktop;

    kv::LayoutControl *dxLayoutControl1 = nullptr;
    QLineEdit *cxTextEditFrom = nullptr;
    QLineEdit *cxTextEditSubject = nullptr;
    QLabel *dxFormattedLabel1 = nullptr;
    QPlainTextEdit *cxMemoTo = nullptr;
    QPlainTextEdit *cxMemoCC = nullptr;
    QPlainTextEdit *cxMemoBcc = nullptr;
    QPlainTextEdit *cxMemoMessage = nullptr;
    QListWidget *cxListViewPaletteNames = nullptr;
    kv::LayoutItem *dxLayoutItemAttachments = nullptr;
    kv::LayoutItem *dxLayoutLabeledItem2 = nullptr;
    QPushButton *cxButtonAddAttachment = nullptr;
    QPushButton *cxButtonOK = nullptr;
    QPushButton *cxButtonCancel = nullptr;
    kv::ImageList *cxImageList1 = nullptr;
    kv::ImageList *cxImageList2 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void restoreProperties();
    void storeProperties() const;
    void updateAttachmentsVisibility();

    TDMSendMail *m_mail = nullptr;
    QString m_storageName;
};

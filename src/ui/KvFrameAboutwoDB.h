#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
struct VersionInfoBlock;

namespace kv {
class LayoutControl;
}

// The About page of the settings frame: the program's icon, name and version,
// copyright, comments and build from the version block, the versions of the
// component library and of the database engine, and a few links.
class TFrameAbout : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameAbout(QWidget *owner = nullptr);
    ~TFrameAbout() override;

    kv::LayoutControl *dxLayoutControl1 = nullptr;
    QLabel *cxLabelTitle = nullptr;
    QLabel *ImageAppIcon = nullptr;
    QLabel *LabelProductName = nullptr;
    QLabel *LabelLegalCopyright = nullptr;
    QLabel *LabelComments = nullptr;
    QLabel *LabelFileVersion = nullptr;
    QLabel *dxFormattedLabel1 = nullptr;
    QLabel *dxFormattedLabel2 = nullptr;
    QLabel *dxFormattedLabel3 = nullptr;

    // The help context of the page.
    static constexpr int HelpContext = 4010;

    // Shows the system's About box (the desktop's name and version).
    void ImageAppIconClick();

    const QString &ProductText() const { return m_productText; }
    const VersionInfoBlock *VersionInfo() const { return m_versionInfo.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateComponents();

    std::unique_ptr<VersionInfoBlock> m_versionInfo;
    QString m_productText;
};

// The version of the component library as "major.minor.patch".
QString ComponentLibraryVersionText();

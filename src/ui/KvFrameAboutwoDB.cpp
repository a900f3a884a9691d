#include "KvFrameAboutwoDB.h"

#include "core/DMAppSettings.h"
#include "core/Helpservice.h"
#include "core/LayoutControlHelpers.h"
#include "core/Verhelpers.h"
#include "platform/base/KvPrompt.h"
#include "platform/layout/KvLayoutControl.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QVersionNumber>

namespace {

// With pixelHeight left at 0 the label keeps its inherited font; a positive value changes only the
// pixel size, so family and weight stay as they were.
QLabel *makeLabel(QWidget *parent, const char *name, int pixelHeight = 0)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    if (pixelHeight > 0) {
        QFont f = label->font();
        f.setPixelSize(pixelHeight);
        label->setFont(f);
    }
    return label;
}

QLabel *makeLink(QWidget *parent, const char *name, const QString &url, const QString &text)
{
    QLabel *label = makeLabel(parent, name);
    label->setTextFormat(Qt::RichText);
    OpenLinksWithMessage(label);
    // Both parts are escaped, so a quote or an ampersand in them cannot break the markup. The
    // two-argument form of arg() fills both places in one pass, so a percent sequence inside the
    // address is not taken for a placeholder.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()));
    return label;
}

// A plain drawn logo: a rounded badge with a word on it.
QPixmap drawLogo(const QString &word, const QColor &color)
{
    QPixmap pm(96, 40);
    // A new pixmap has undefined contents; without this fill the corners outside the rounded badge
    // could show leftovers.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // The badge is inset by one pixel on each side (1 to 95 across, 1 to 39 down in a 96 by 40
    // pixmap), which leaves room for the smoothed edge. It is drawn without a pen, and the white
    // pen is set afterwards for the word alone.
    p.drawRoundedRect(QRectF(1, 1, 94, 38), 8, 8);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, word);
    return pm;
}

// A logo with its caption centred below it; the item's caption holds the same text.
kv::LayoutItem *addLogo(kv::LayoutControl *control, kv::LayoutGroup *group, const QString &name, const QPixmap &logo,
                        const QString &caption)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto *image = new QLabel(box);
    image->setPixmap(logo);
    image->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(box);
    // The constructor looks this label up by the same rule: the item's name plus "Caption", as in
    // "dxLayoutImageSQLite" and "dxLayoutImageSQLiteCaption". Changing the suffix here means
    // changing it there too.
    text->setObjectName(name + QStringLiteral("Caption"));
    text->setAlignment(Qt::AlignCenter);
    text->setText(caption);
    v->addWidget(image);
    v->addWidget(text);
    kv::LayoutItem *item = control->createItem(group, name, box);
    item->setCaption(caption);
    // The label inside the box already shows the text; a visible item caption would show it a
    // second time.
    item->setCaptionVisible(false);
    return item;
}

} // namespace

QString ComponentLibraryVersionText()
{
    // This asks the Qt library in use at run time, which can be newer than the one the program was
    // compiled against.
    const QVersionNumber v = QLibraryInfo::version();
    return QStringLiteral("%1.%2.%3").arg(v.majorVersion()).arg(v.minorVersion()).arg(v.microVersion());
}

TFrameAbout::TFrameAbout(QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("FrameAbout"));
    setProperty("HelpContext", HelpContext);
    // Must come before everything below, which writes through the layout and label pointers set in
    // there.
    CreateComponents();

    m_productText.clear();
    HidePlaceholderGroupBorders(dxLayoutControl1);
    if (!m_versionInfo)
        m_versionInfo = LoadVersionInfo();
    ImageAppIcon->setPixmap(QIcon(QStringLiteral(":/icons/kilvora.svg")).pixmap(32, 32));
    // A borrowed pointer, valid only while m_versionInfo keeps the block.
    const VersionInfoBlock *block = m_versionInfo.get();
    // The space is added whatever the values are, so two empty values still give a text of one
    // space.
    m_productText = VersionInfoValue(block, QStringLiteral("ProductName")) + QLatin1Char(' ')
                    + VersionInfoValue(block, QStringLiteral("ProductVersion"));
    LabelProductName->setText(m_productText);
    LabelLegalCopyright->setText(VersionInfoValue(block, QStringLiteral("LegalCopyright")));
    LabelComments->setText(VersionInfoValue(block, QStringLiteral("Comments")));
    LabelFileVersion->setText(QStringLiteral("Build ") + VersionInfoValue(block, QStringLiteral("FileVersion")));

    const QString libraryVersion = ComponentLibraryVersionText();
    if (auto *item = dxLayoutControl1->findElement(QStringLiteral("dxLayoutImageDevExpress"))) {
        // The caption is held twice, in the layout item and in the visible label. Since the item's
        // own caption is hidden, setting it alone would leave the placeholder text on screen.
        item->setCaption(libraryVersion);
        if (auto *text = findChild<QLabel *>(QStringLiteral("dxLayoutImageDevExpressCaption")))
            text->setText(libraryVersion);
    }
    const QString databaseVersion = GetDMAppSettings()->GetDatabaseVersion();
    if (auto *item = dxLayoutControl1->findElement(QStringLiteral("dxLayoutImageSQLite"))) {
        item->setCaption(databaseVersion);
        if (auto *text = findChild<QLabel *>(QStringLiteral("dxLayoutImageSQLiteCaption")))
            text->setText(databaseVersion);
    }
}

TFrameAbout::~TFrameAbout()
{
    m_versionInfo.reset();
    m_productText.clear();
}

void TFrameAbout::CreateComponents()
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    dxLayoutControl1 = new kv::LayoutControl(this);
    dxLayoutControl1->setObjectName(QStringLiteral("dxLayoutControl1"));
    box->addWidget(dxLayoutControl1);
    kv::LayoutControl *lc = dxLayoutControl1;
    kv::LayoutGroup *root = lc->root();
    root->setShowBorder(false);

    cxLabelTitle = makeLabel(this, "cxLabelTitle", 16);
    cxLabelTitle->setText(QStringLiteral("About"));
    lc->createItem(root, QStringLiteral("dxLayoutItemTitle"), cxLabelTitle)->setCaptionVisible(false);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    kv::LayoutItem *separator = lc->createItem(root, QStringLiteral("dxLayoutSeparatorItem1"), line);
    separator->setCaptionVisible(false);
    separator->setAlignHorz(kv::LayoutAlignHorz::Client); // a line has no width of its own

    kv::LayoutGroup *head = lc->createGroup(root, QStringLiteral("dxLayoutGroupHead"));
    head->setCaption(QStringLiteral("New Group"));
    head->setDirection(kv::LayoutDirection::Horizontal);
    ImageAppIcon = makeLabel(this, "ImageAppIcon");
    // The same size as the pixmap the constructor asks for, so the icon fills the label exactly.
    ImageAppIcon->setFixedSize(32, 32);
    ImageAppIcon->setCursor(Qt::PointingHandCursor);
    ImageAppIcon->setToolTip(QStringLiteral("About Windows..."));
    // A plain QLabel has no click signal, so its mouse events are watched in eventFilter()
    // instead.
    ImageAppIcon->installEventFilter(this);
    lc->createItem(head, QStringLiteral("dxLayoutItemAppIcon"), ImageAppIcon)->setCaptionVisible(false);
    LabelProductName = makeLabel(this, "LabelProductName", 19);
    lc->createItem(head, QStringLiteral("dxLayoutItemProductName"), LabelProductName)->setCaptionVisible(false);

    LabelLegalCopyright = makeLabel(this, "LabelLegalCopyright");
    lc->createItem(root, QStringLiteral("dxLayoutItemLegalCopyright"), LabelLegalCopyright)->setCaptionVisible(false);
    LabelComments = makeLabel(this, "LabelComments");
    lc->createItem(root, QStringLiteral("dxLayoutItemComments"), LabelComments)->setCaptionVisible(false);
    dxFormattedLabel1 = makeLink(this, "dxFormattedLabel1", QStringLiteral("https://www.qt.io/"),
                                 QStringLiteral("Built with the Qt toolkit"));
    lc->createItem(root, QStringLiteral("dxLayoutItemFormattedLabel1"), dxFormattedLabel1)->setCaptionVisible(false);
    LabelFileVersion = makeLabel(this, "LabelFileVersion");
    lc->createItem(root, QStringLiteral("dxLayoutItemFileVersion"), LabelFileVersion)->setCaptionVisible(false);

    kv::LayoutGroup *logos = lc->createGroup(root, QStringLiteral("dxLayoutGroupLogos"));
    logos->setCaption(QStringLiteral("New Group"));
    logos->setDirection(kv::LayoutDirection::Horizontal);
    auto *tool = new QLabel;
    tool->setPixmap(drawLogo(QStringLiteral("C++"), QColor(0x00, 0x59, 0x9C)));
    // This logo has no caption to fill in later, so it goes in as a bare label and not through
    // addLogo().
    lc->createItem(logos, QStringLiteral("dxLayoutImageBuildTool"), tool)->setCaptionVisible(false);
    // The names given to these two logos are the keys the constructor searches for; if one no
    // longer matches, the lookup finds nothing and the placeholder caption stays.
    addLogo(lc, logos, QStringLiteral("dxLayoutImageDevExpress"), drawLogo(QStringLiteral("Qt"), QColor(0x41, 0xCD, 0x52)),
            QStringLiteral("Powered By DevExpress"));
    addLogo(lc, logos, QStringLiteral("dxLayoutImageSQLite"), drawLogo(QStringLiteral("SQLite"), QColor(0x0F, 0x80, 0xCC)),
            QStringLiteral("Powered By SQLite"));

    dxFormattedLabel2 = makeLink(this, "dxFormattedLabel2", QStringLiteral("https://www.gnome.org/"),
                                 QStringLiteral("Icons from the GNOME Adwaita icon theme"));
    lc->createItem(root, QStringLiteral("dxLayoutItemFormattedLabel2"), dxFormattedLabel2)->setCaptionVisible(false);
    dxFormattedLabel3 = makeLink(this, "dxFormattedLabel3", QStringLiteral("https://www.sqlite.org/"),
                                 QStringLiteral("Settings stored with SQLite"));
    lc->createItem(root, QStringLiteral("dxLayoutItemFormattedLabel3"), dxFormattedLabel3)->setCaptionVisible(false);
}

bool TFrameAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The release counts as the click, whichever mouse button it was. Returning true ends the
    // event here, so the label does not see it; everything else goes on to the base class.
    if (watched == ImageAppIcon && event->type() == QEvent::MouseButtonRelease) {
        ImageAppIconClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameAbout::ImageAppIconClick()
{
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Information;
    request.caption = QStringLiteral("About ") + QSysInfo::prettyProductName();
    // Two lines: the system's product name, then kernel type, kernel version and processor
    // architecture separated by spaces.
    request.text = QSysInfo::prettyProductName() + QLatin1Char('\n') + QSysInfo::kernelType() + QLatin1Char(' ')
                   + QSysInfo::kernelVersion() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture();
    kv::prompt(request, this);
}

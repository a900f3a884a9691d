/*
 * Builds the program's icon lists from SVG resources, recoloured to suit the palette in use.
 * Tables map list positions to a file and a tint; fillList turns a table into icons whose drawing
 * is put off to a callback, so a changed palette shows up without rebuilding the lists. The
 * constructor fills the main and navigation lists, then derives a third from the main one, with
 * each icon composed on the palette's base colour, and finally publishes itself in a global
 * pointer that the destructor clears.
 */
#include "TImageLists.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

// Points to the TMenuImages built last and does not own it; null before the first is built and
// after that one is destroyed.
TMenuImages *MenuImages = nullptr;

static void initIconResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace, hence a global function; the static
    // local runs it once however often this is called.
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

enum class Tint { Text, Information, Error, Good, Bad, Warning };

struct ImageSpec
{
    int index;
    const char *file;
    Tint tint;
};

// Rows are placed by index, not by their order here. An index without a row keeps the transparent
// icon, and one at or beyond Count would write outside the list in fillList.
constexpr ImageSpec kMainMenu[] = {
    {MainMenuImage::DevicesAndPrinters, "printer-symbolic", Tint::Text},
    {MainMenuImage::ClearLog, "edit-clear-all-symbolic", Tint::Text},
    {MainMenuImage::Undo, "edit-undo-symbolic", Tint::Text},
    {MainMenuImage::Help, "help-browser-symbolic", Tint::Information},
    {MainMenuImage::OpenFile, "document-open-symbolic", Tint::Text},
    {MainMenuImage::CopyToClipboard, "edit-copy-symbolic", Tint::Text},
    {MainMenuImage::PasteFromClipboard, "edit-paste-symbolic", Tint::Text},
    {MainMenuImage::Save, "document-save-symbolic", Tint::Text},
    {MainMenuImage::New, "document-new-symbolic", Tint::Text},
    {MainMenuImage::Connect, "network-transmit-receive-symbolic", Tint::Good},
    {MainMenuImage::Disconnect, "network-offline-symbolic", Tint::Bad},
    {MainMenuImage::OdbcDataSources, "drive-multidisk-symbolic", Tint::Text},
    {MainMenuImage::Clear, "edit-clear-symbolic", Tint::Text},
    {MainMenuImage::DeviceManager, "preferences-system-devices-symbolic", Tint::Text},
    {MainMenuImage::SendEmail, "mail-send-symbolic", Tint::Text},
    {MainMenuImage::DateAndTime, "preferences-system-time-symbolic", Tint::Text},
    {MainMenuImage::DisplayProperties, "video-display-symbolic", Tint::Text},
    {MainMenuImage::Information, "kv-information", Tint::Information},
    {MainMenuImage::LockWeight, "changes-allow-symbolic", Tint::Text},
    {MainMenuImage::Error, "dialog-error-symbolic", Tint::Error},
    {MainMenuImage::PortConnect, "network-transmit-receive-symbolic", Tint::Good},
    {MainMenuImage::PortDisconnect, "network-offline-symbolic", Tint::Bad},
    {MainMenuImage::EmailSent, "mail-replied-symbolic", Tint::Good},
    {MainMenuImage::SaveAs, "document-save-as-symbolic", Tint::Text},
    {MainMenuImage::WeightLocked, "changes-prevent-symbolic", Tint::Warning},
    {MainMenuImage::RegionalSettings, "preferences-desktop-locale-symbolic", Tint::Text},
    {MainMenuImage::AlignCenter, "format-justify-center-symbolic", Tint::Text},
    {MainMenuImage::AlignLeft, "format-justify-left-symbolic", Tint::Text},
    {MainMenuImage::AlignRight, "format-justify-right-symbolic", Tint::Text},
    {MainMenuImage::Open, "document-open-symbolic", Tint::Text},
    {MainMenuImage::ShowPassword, "view-reveal-symbolic", Tint::Text},
    {MainMenuImage::HidePassword, "view-conceal-symbolic", Tint::Text},
    {MainMenuImage::SendEmailDialog, "mail-send-symbolic", Tint::Information},
    {MainMenuImage::SelectFolder, "folder-open-symbolic", Tint::Text},
    {MainMenuImage::ViewFolder, "system-file-manager-symbolic", Tint::Text},
};

constexpr ImageSpec kNavBar[] = {
    {NavBarImage::Save, "document-save-symbolic", Tint::Text},
    {NavBarImage::SaveAs, "document-save-as-symbolic", Tint::Text},
    {NavBarImage::ZoomIn, "zoom-in-symbolic", Tint::Text},
    {NavBarImage::ZoomOut, "zoom-out-symbolic", Tint::Text},
    {NavBarImage::Zoom100, "zoom-original-symbolic", Tint::Text},
    {NavBarImage::Font, "preferences-desktop-font-symbolic", Tint::Text},
    {NavBarImage::Customize, "document-edit-symbolic", Tint::Text},
    {NavBarImage::Reset, "document-revert-symbolic", Tint::Text},
    {NavBarImage::Open, "document-open-symbolic", Tint::Text},
};

// The signal colours stay; plain images take the text colour of the palette
// they are drawn with (the skin's, once it is applied).
QColor tintColor(Tint tint, QIcon::Mode mode, const QPalette &palette)
{
    QColor colour;
    switch (tint) {
    case Tint::Information:
        colour = QColor(0x1c, 0x71, 0xd8);
        break;
    case Tint::Error:
        colour = QColor(0xc0, 0x1c, 0x28);
        break;
    case Tint::Good:
        colour = QColor(0x26, 0xa2, 0x69);
        break;
    case Tint::Bad:
        colour = QColor(0xa5, 0x1d, 0x2d);
        break;
    case Tint::Warning:
        colour = QColor(0xc6, 0x46, 0x00);
        break;
    // Returns before the fade below: a disabled text icon takes its look from the palette group
    // chosen for the mode.
    case Tint::Text:
        return palette.color(kv::paletteGroupFor(mode),
                             mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
    }
    // Fixed colours have no disabled variant, so they are faded to 45 percent opacity.
    if (mode == QIcon::Disabled)
        colour.setAlphaF(0.45);
    return colour;
}

// The symbolic icons are drawn in one grey; that grey becomes the tint, each
// time the icon is drawn for another palette.
QIcon loadIcon(const QString &file, Tint tint)
{
    QFile f(QStringLiteral(":/icons/%1.svg").arg(file));
    if (!f.open(QIODevice::ReadOnly))
        return QIcon();
    const QByteArray svg = f.readAll();
    // Checked once here so that a broken file gives a null icon instead of one that draws nothing
    // later.
    if (!QSvgRenderer(svg).isValid())
        return QIcon();
    // The callback outlives this function, so the SVG bytes and the tint are captured by value.
    return kv::paletteIcon([svg, tint](const QSize &size, QIcon::Mode mode, const QPalette &palette) {
        const QColor colour = tintColor(tint, mode, palette);
        QByteArray tinted = svg;
        // HexRgb drops the alpha, so a faded disabled tint reaches the image only through
        // setOpacity below.
        const QByteArray rgb = colour.name(QColor::HexRgb).toLatin1();
        // A plain text replacement: only these two greys in exactly this spelling change, and
        // other colours in the SVG stay.
        tinted.replace("#2e3436", rgb).replace("#474747", rgb);
        QSvgRenderer renderer(tinted);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter);
        return image;
    });
}

QIcon emptyIcon(QSize size)
{
    QPixmap blank(size);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

template <std::size_t N> void fillList(kv::ImageList *list, int count, const ImageSpec (&specs)[N])
{
    // Starts with count blanks so that every position exists before the rows overwrite theirs;
    // adding them in order to a still empty list keeps list index and image constant equal.
    QList<QIcon> icons(count, emptyIcon(list->imageSize()));
    for (const ImageSpec &spec : specs)
        icons[spec.index] = loadIcon(QString::fromLatin1(spec.file), spec.tint);
    for (const QIcon &icon : icons)
        list->add(icon);
}

kv::ImageList *makeList(QObject *owner, const char *name)
{
    auto *list = new kv::ImageList(owner);
    list->setObjectName(QString::fromLatin1(name));
    return list;
}

} // namespace

TMenuImages::TMenuImages(QObject *owner) : QObject(owner)
{
    // Must come before fillList, which opens files from these resources.
    initIconResources();
    setObjectName(QStringLiteral("MenuImages"));
    MainMenu = makeList(this, "MainMenu");
    cxImageListMainMenu = makeList(this, "cxImageListMainMenu");
    cxImageListFrameEditorNavBar = makeList(this, "cxImageListFrameEditorNavBar");
    fillList(MainMenu, MainMenuImage::Count, kMainMenu);
    fillList(cxImageListFrameEditorNavBar, NavBarImage::Count, kNavBar);

    // The alert windows want the pictures on the window colour, same indexes;
    // both come from the palette in force whenever an image is drawn.
    cxImageListMainMenu->clear();
    for (int i = 0; i < MainMenu->count(); ++i) {
        // Captured by value below, so the derived icon keeps its source whatever happens to
        // MainMenu later.
        const QIcon source = MainMenu->icon(i);
        cxImageListMainMenu->add(
            kv::paletteIcon([source](const QSize &size, QIcon::Mode mode, const QPalette &palette) {
                return composeOnBackground(source.pixmap(size, mode).toImage(),
                                           palette.color(QPalette::Active, QPalette::Base));
            }));
    }
    // Set last, so that whoever reads the pointer finds the lists filled.
    MenuImages = this;
}

QIcon TMenuImages::ShippedIcon(const QString &name)
{
    // Does not rely on a TMenuImages having been built first. An unknown name gives a null icon.
    initIconResources();
    return loadIcon(name, Tint::Text);
}

TMenuImages::~TMenuImages()
{
    // If a later instance has taken over the pointer, destroying this one leaves it alone.
    if (MenuImages == this)
        MenuImages = nullptr;
}

QImage TMenuImages::composeOnBackground(const QImage &source, const QColor &background)
{
    // Rebuilt without alpha, so that the key below is the exact value of an untouched background
    // pixel.
    const QColor opaque(background.red(), background.green(), background.blue());
    QImage composed(source.size(), QImage::Format_RGB32);
    composed.fill(opaque);
    {
        // The block ends the painter before the image is converted.
        QPainter painter(&composed);
        painter.drawImage(0, 0, source);
    }
    QImage masked = composed.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = opaque.rgb();
    for (int y = 0; y < masked.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            // Pixels equal to the background become fully transparent, including any that the
            // source itself painted in that colour. Edge pixels keep their blend: on white,
            // half-transparent black turns into an opaque mid grey and stays.
            if ((line[x] | 0xff000000u) == key)
                line[x] = 0;
        }
    }
    return masked;
}

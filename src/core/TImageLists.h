#pragma once

#include "platform/widgets/KvImageList.h"

#include <QColor>
#include <QObject>

// Indexes of MenuImages->MainMenu (and cxImageListMainMenu) that the code uses.
namespace MainMenuImage {
enum Index : int {
    DevicesAndPrinters = 2, // also "Print"
    ClearLog = 3,
    Undo = 4,
    Help = 6,
    OpenFile = 7,
    CopyToClipboard = 29,
    PasteFromClipboard = 30,
    Save = 32,
    New = 37,
    Connect = 39,
    Disconnect = 40,
    OdbcDataSources = 51,
    Clear = 57, // clear an editor; also "Delete"
    DeviceManager = 59,
    SendEmail = 61,
    DateAndTime = 64,
    DisplayProperties = 66,
    Information = 103,
    LockWeight = 134,
    Error = 163,
    PortConnect = 168,
    PortDisconnect = 169,
    EmailSent = 184,
    SaveAs = 187,
    WeightLocked = 189,
    RegionalSettings = 191,
    AlignCenter = 268,
    AlignLeft = 269,
    AlignRight = 270,
    Open = 279,
    ShowPassword = 280,
    HidePassword = 281,
    SendEmailDialog = 283,
    SelectFolder = 291,
    ViewFolder = 292,
};
inline constexpr int Count = 301;
} // namespace MainMenuImage

// Indexes of MenuImages->cxImageListFrameEditorNavBar (the layout frame's actions).
namespace NavBarImage {
enum Index : int {
    Save = 6,
    SaveAs = 7,
    ZoomIn = 12,
    ZoomOut = 13,
    Zoom100 = 14,
    Font = 17,
    Customize = 20,
    Reset = 21,
    Open = 42,
};
inline constexpr int Count = 62;
} // namespace NavBarImage

// The program's shared image lists. One instance, created by the program's
// entry before the main window; `MenuImages` points to it while it lives.
class TMenuImages : public QObject
{
    Q_OBJECT
public:
    explicit TMenuImages(QObject *owner = nullptr);
    ~TMenuImages() override;

    kv::ImageList *MainMenu = nullptr;
    // MainMenu composed on the window colour, same indexes; the alert windows use it.
    kv::ImageList *cxImageListMainMenu = nullptr;
    kv::ImageList *cxImageListFrameEditorNavBar = nullptr;

    // One image of `source` composed on `background`: opaque where the image
    // covers, blended where it is half transparent, and the background colour
    // itself turned transparent.
    static QImage composeOnBackground(const QImage &source, const QColor &background);

    // One of the icons the program ships (resources/icons, by file name
    // without ".svg"), in the text colour of the palette in force; a null
    // icon for a name it does not ship.
    static QIcon ShippedIcon(const QString &name);
};

extern TMenuImages *MenuImages;

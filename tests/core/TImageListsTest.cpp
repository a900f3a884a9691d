/*
 * Checks the picture lists of TMenuImages through the pixels they draw as well as through counts
 * and names. Each fixture test gets its own set of lists, asks them for icons or pixmaps by index,
 * turns these into images and adds up alpha, colour or lightness, so small changes in the artwork
 * do not break a test. The application palette is state shared with the lists: they take colours
 * from it, so a test that changes it has to put the old one back. The last two tests need no lists
 * and call static functions.
 */
#include "core/TImageLists.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

// Indexes the menu lists have to draw something for. An index is checked only if it stands here,
// so a constant added to MainMenuImage has to be added by hand.
constexpr int kMainMenuNamed[] = {
    MainMenuImage::DevicesAndPrinters,
    MainMenuImage::ClearLog,
    MainMenuImage::Undo,
    MainMenuImage::Help,
    MainMenuImage::OpenFile,
    MainMenuImage::CopyToClipboard,
    MainMenuImage::PasteFromClipboard,
    MainMenuImage::Save,
    MainMenuImage::New,
    MainMenuImage::Connect,
    MainMenuImage::Disconnect,
    MainMenuImage::OdbcDataSources,
    MainMenuImage::Clear,
    MainMenuImage::DeviceManager,
    MainMenuImage::SendEmail,
    MainMenuImage::DateAndTime,
    MainMenuImage::Information,
    MainMenuImage::LockWeight,
    MainMenuImage::Error,
    MainMenuImage::PortConnect,
    MainMenuImage::PortDisconnect,
    MainMenuImage::EmailSent,
    MainMenuImage::SaveAs,
    MainMenuImage::WeightLocked,
    MainMenuImage::RegionalSettings,
    MainMenuImage::AlignCenter,
    MainMenuImage::AlignLeft,
    MainMenuImage::AlignRight,
    MainMenuImage::Open,
    MainMenuImage::ShowPassword,
    MainMenuImage::HidePassword,
    MainMenuImage::SendEmailDialog,
    MainMenuImage::SelectFolder,
    MainMenuImage::ViewFolder,
};
// The same for the navigation bar list. Its indexes are a numbering of their own: Save and Open
// occur in both enumerations and must be looked up in the list they belong to.
constexpr int kNavBarNamed[] = {
    NavBarImage::Save,      NavBarImage::SaveAs,  NavBarImage::ZoomIn,
    NavBarImage::ZoomOut,   NavBarImage::Zoom100, NavBarImage::Font,
    NavBarImage::Customize, NavBarImage::Reset,   NavBarImage::Open,
};

// Counts the pixels that are more than half opaque. The limit is strict: alpha 129 counts, alpha
// 128 does not, so faint edge smoothing alone does not pass for a picture.
int opaquePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

class MenuImagesTest : public ::testing::Test
{
protected:
    // Built before each test body and destroyed after it, so the lists exist before a body touches
    // the palette.
    TMenuImages images;
};

TEST_F(MenuImagesTest, listsHaveTheirSizesNamesAndTheGlobal)
{
    // Constructing the object is enough to set the global pointer; nothing here assigns it.
    EXPECT_EQ(MenuImages, &images);
    EXPECT_EQ(images.objectName(), QStringLiteral("MenuImages"));
    // findChild goes by object name, so this holds only while each list is a child of the images
    // object and carries the name of its member.
    EXPECT_EQ(images.findChild<kv::ImageList *>(QStringLiteral("MainMenu")), images.MainMenu);
    EXPECT_EQ(images.findChild<kv::ImageList *>(QStringLiteral("cxImageListMainMenu")),
              images.cxImageListMainMenu);
    EXPECT_EQ(images.findChild<kv::ImageList *>(QStringLiteral("cxImageListFrameEditorNavBar")),
              images.cxImageListFrameEditorNavBar);
    EXPECT_EQ(images.MainMenu->count(), 301);
    EXPECT_EQ(images.cxImageListMainMenu->count(), 301);
    EXPECT_EQ(images.cxImageListFrameEditorNavBar->count(), 62);
    EXPECT_EQ(images.MainMenu->pixmap(0).size(), QSize(16, 16));
    // With 301 pictures the valid indexes are 0 to 300, so 301 is the first one past the end.
    // Outside the range the answer is a null icon.
    EXPECT_TRUE(images.MainMenu->icon(301).isNull());
    EXPECT_TRUE(images.MainMenu->icon(-1).isNull());
}

TEST_F(MenuImagesTest, everyNamedIndexShowsAPicture)
{
    for (int index : kMainMenuNamed) {
        // An index inside the range can still hold a blank picture, which a null check would miss.
        // More than 10 of the 256 pixels must be solid; the streamed index tells which one failed.
        EXPECT_GT(opaquePixels(images.MainMenu->pixmap(index).toImage()), 10) << "MainMenu " << index;
        EXPECT_GT(opaquePixels(images.cxImageListMainMenu->pixmap(index).toImage()), 10) << "alert " << index;
    }
    for (int index : kNavBarNamed)
        EXPECT_GT(opaquePixels(images.cxImageListFrameEditorNavBar->pixmap(index).toImage()), 10) << index;
}

TEST_F(MenuImagesTest, errorIsRedAndInformationIsBlue)
{
    // Sums red and blue weighted by alpha, so the colour stored in transparent pixels adds
    // nothing. A red pixel of 255 at alpha 255 adds 65025, at alpha 0 nothing.
    const auto dominant = [this](int index) {
        const QImage image = images.MainMenu->pixmap(index).toImage();
        long r = 0, b = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                r += qRed(p) * qAlpha(p);
                b += qBlue(p) * qAlpha(p);
            }
        return std::pair{r, b};
    };
    const auto [errR, errB] = dominant(MainMenuImage::Error);
    EXPECT_GT(errR, errB);
    const auto [infR, infB] = dominant(MainMenuImage::Information);
    EXPECT_GT(infB, infR);
}

TEST_F(MenuImagesTest, alertListShowsTheSamePictureOnTheWindowColour)
{
    // Both images go to the same format with unpremultiplied alpha, so their pixel values can be
    // compared directly.
    const QImage main =
        images.MainMenu->pixmap(MainMenuImage::Error).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage alert = images.cxImageListMainMenu->pixmap(MainMenuImage::Error)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(main.size(), alert.size());
    int compared = 0;
    for (int y = 0; y < main.height(); ++y)
        for (int x = 0; x < main.width(); ++x) {
            // Only the two clear cases are compared: opaque pixels keep their colour and empty
            // ones stay empty. Partly transparent pixels are left out, because in the alert list
            // they are mixed with the window colour.
            if (qAlpha(main.pixel(x, y)) == 255) {
                EXPECT_EQ(alert.pixel(x, y), main.pixel(x, y));
                ++compared;
            } else if (qAlpha(main.pixel(x, y)) == 0) {
                EXPECT_EQ(qAlpha(alert.pixel(x, y)), 0);
            }
        }
    // Without this the loop would also pass on a picture that has no opaque pixel at all.
    EXPECT_GT(compared, 10);
}

TEST_F(MenuImagesTest, plainImagesTakeTheColourOfThePaletteInForceAlsoInCopiesMadeBefore)
{
    // The skin's palette comes after the lists were made, as at start-up.
    const QPalette before = QGuiApplication::palette();
    QAction saveAs;
    // This icon and the next are copies taken under the old palette. They are drawn only after the
    // palette has changed, so the colour must be chosen when drawing, not when the icon is handed
    // out.
    saveAs.setIcon(images.MainMenu->icon(MainMenuImage::SaveAs));
    const QIcon print = images.MainMenu->icon(MainMenuImage::DevicesAndPrinters);
    // Mean lightness of the nearly opaque pixels; smoothed edges would pull it towards the
    // background. With no such pixel it gives -1 instead of dividing by zero.
    const auto meanLightness = [](const QImage &image) {
        long sum = 0, n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200) {
                    sum += QColor(image.pixel(x, y)).lightness();
                    ++n;
                }
        return n ? sum / n : -1;
    };
    struct Look
    {
        QColor text, base;
    };
    // Light text on dark, then dark on light. For text 0xee the lightness is 238, so the icon must
    // reach at least 198; for 0x10 it is 16, so the icon may be 56 at most.
    for (const Look &look : {Look{QColor(0xee, 0xee, 0xee), QColor(0x20, 0x20, 0x20)},
                             Look{QColor(0x10, 0x10, 0x10), QColor(0xff, 0xff, 0xff)}}) {
        QPalette palette = before;
        palette.setColor(QPalette::WindowText, look.text);
        palette.setColor(QPalette::Base, look.base);
        QGuiApplication::setPalette(palette);
        for (const QIcon &icon : {saveAs.icon(), print, images.MainMenu->icon(MainMenuImage::SaveAs)}) {
            const long lightness = meanLightness(icon.pixmap(QSize(16, 16)).toImage());
            EXPECT_NEAR(lightness, look.text.lightness(), 40);
        }
        // The alert images sit on the new window colour.
        const QImage alert = images.cxImageListMainMenu->pixmap(MainMenuImage::SaveAs)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // The tolerance is wider than for the plain icons, since edges blended with the window
        // colour are opaque here and count in the mean.
        EXPECT_NEAR(meanLightness(alert), look.text.lightness(), 60);
        // Signal colours stay what they are.
        const QImage error = images.MainMenu->pixmap(MainMenuImage::Error).toImage();
        long red = 0, blue = 0;
        for (int y = 0; y < error.height(); ++y)
            for (int x = 0; x < error.width(); ++x) {
                red += qRed(error.pixel(x, y)) * qAlpha(error.pixel(x, y));
                blue += qBlue(error.pixel(x, y)) * qAlpha(error.pixel(x, y));
            }
        EXPECT_GT(red, blue);
    }
    // The palette belongs to the whole application and would otherwise carry over into later
    // tests. The checks above are all EXPECT, so a failed one does not skip this line.
    QGuiApplication::setPalette(before);
}

TEST(ShippedIcon, namesTheProgramsIconsAndNothingElse)
{
    EXPECT_GT(opaquePixels(TMenuImages::ShippedIcon(QStringLiteral("go-next-symbolic")).pixmap(16).toImage()),
              8);
    EXPECT_TRUE(TMenuImages::ShippedIcon(QStringLiteral("no-such-icon")).isNull());
}

TEST(ComposeOnBackground, keepsTransparencyBlendsHalfAndDropsTheKeyColour)
{
    QImage source(4, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(0, 0, 0, 0));         // fully transparent
    source.setPixel(1, 0, qRgba(0, 0, 0, 255));       // opaque black
    source.setPixel(2, 0, qRgba(0, 0, 0, 128));       // half transparent black
    source.setPixel(3, 0, qRgba(255, 255, 255, 255)); // the background colour itself
    // The third pixel is the worked case: black at alpha 128 over white leaves 255 - 128 = 127 in
    // each channel and comes out opaque. The fourth equals the background and turns transparent,
    // while the first stays transparent instead of being filled with white.
    const QImage out = TMenuImages::composeOnBackground(source, Qt::white);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(out.pixel(1, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(out.pixel(2, 0)), 255);
    EXPECT_NEAR(qRed(out.pixel(2, 0)), 127, 2);
    EXPECT_EQ(qAlpha(out.pixel(3, 0)), 0);
}

} // namespace

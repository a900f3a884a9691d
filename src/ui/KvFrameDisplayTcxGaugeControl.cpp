/*
 * Builds the widget that shows one scale: a caption row on top, a help button above the gauge, the
 * gauge itself, and four command buttons at the bottom. Both constructors go through
 * CreateComponents, which makes the whole widget tree; the one given a kind then adds a gauge
 * scale and, where the scale has one, its weight caption. The caption, help and command rows start
 * hidden and take no room until a setter shows them. The setters work on that tree alone, so they
 * need no gauge scale.
 */
#include "KvFrameDisplayTcxGaugeControl.h"

#include "core/Helpservice.h"
#include "core/AppFolders.h"
#include "core/TImageLists.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/widgets/KvActionButton.h"
#include "platform/widgets/KvImageList.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// An item is a plain widget around one part of the display. Hiding the item hides all it holds,
// and the box layout around it then gives its room to the others.
QWidget *makeItem(QWidget *parent, const char *name)
{
    auto *item = new QWidget(parent);
    item->setObjectName(QLatin1String(name));
    return item;
}

// A command button as large as its text needs, and never below the designed
// size. Its least size is that same size: a frame short of room (a large dial,
// a large caption) would otherwise squeeze the letters' tops and bottoms away.
class CommandButton : public kv::ActionButton
{
public:
    using kv::ActionButton::ActionButton;

    // The larger value wins in each direction separately: a text that needs 60 by 30 gives 75 by
    // 30, and one that needs 90 by 20 gives 90 by 25.
    QSize sizeHint() const override
    {
        return kv::ActionButton::sizeHint().expandedTo(TFrameDisplayTcxGaugeControl::CommandButtonMinimumSize);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Changes family and size only; weight, italics and the rest still come from the widget's own
// font.
QFont tahoma8(const QFont &base)
{
    QFont font = base;
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    return font;
}

} // namespace

TFrameDisplayTcxGaugeControl::TFrameDisplayTcxGaugeControl(QWidget *owner, GaugeScaleKind kind)
    : QWidget(owner)
{
    // Must come first: it creates dxGaugeControl1, which the lines below use.
    CreateComponents();

    // The layouts may not shrink the gauge below this, so a small window cannot make the weight
    // unreadable.
    dxGaugeControl1->setMinimumSize(ReadableGaugeSize(kind));
    dxGaugeControl1->beginUpdate();
    m_scale = AddGaugeScale(kind, dxGaugeControl1);
    // Dials and the linear scale carry the weight as their caption; the
    // linear one is handed out too, so the no-data reset blanks it as well.
    if (AddGaugeScaleCaption(m_scale))
        m_caption = m_scale->captions().first();
    dxGaugeControl1->endUpdate();
}

// Leaves m_scale and m_caption null and sets no least size for the gauge, so a caller must expect
// null from GetScale and GetCaption.
TFrameDisplayTcxGaugeControl::TFrameDisplayTcxGaugeControl(QWidget *owner) : QWidget(owner)
{
    CreateComponents();
}

TFrameDisplayTcxGaugeControl::~TFrameDisplayTcxGaugeControl() = default;

// The nesting is fixed here: the root column holds the caption row, the display group and the
// command row, and the display group holds the help button and the gauge. Every widget has a
// parent in this tree, so Qt deletes them all with the frame.
void TFrameDisplayTcxGaugeControl::CreateComponents()
{
    setObjectName(QStringLiteral("FrameDisplayTcxGaugeControl"));
    auto *frameBox = new QVBoxLayout(this);
    frameBox->setContentsMargins(0, 0, 0, 0);

    dxLayoutControl1 = makeItem(this, "dxLayoutControl1");
    frameBox->addWidget(dxLayoutControl1);
    auto *root = new QVBoxLayout(dxLayoutControl1);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    // The caption row, hidden until the display frame shows it.
    dxLayoutItemDisplayCaption = makeItem(dxLayoutControl1, "dxLayoutItemDisplayCaption");
    auto *captionBox = new QHBoxLayout(dxLayoutItemDisplayCaption);
    captionBox->setContentsMargins(0, 0, 0, 0);
    cxLabelDisplayCaption = new QLabel(QStringLiteral("Display Caption"), dxLayoutItemDisplayCaption);
    cxLabelDisplayCaption->setObjectName(QStringLiteral("cxLabelDisplayCaption"));
    cxLabelDisplayCaption->setFont(tahoma8(cxLabelDisplayCaption->font()));
    cxLabelDisplayCaption->setAttribute(Qt::WA_TranslucentBackground);
    captionBox->addWidget(cxLabelDisplayCaption);
    dxLayoutItemDisplayCaption->setVisible(false);
    root->addWidget(dxLayoutItemDisplayCaption);

    // The display: the "Getting Started" button above the gauge, which takes the rest.
    dxLayoutGroupDisplay = makeItem(dxLayoutControl1, "dxLayoutGroupDisplay");
    auto *displayBox = new QVBoxLayout(dxLayoutGroupDisplay);
    displayBox->setContentsMargins(0, 0, 0, 0);

    dxLayoutItemButtonGettingStarted = makeItem(dxLayoutGroupDisplay, "dxLayoutItemButtonGettingStarted");
    auto *startBox = new QHBoxLayout(dxLayoutItemButtonGettingStarted);
    startBox->setContentsMargins(0, 0, 0, 0);
    cxButtonGettingStarted =
        new QPushButton(QStringLiteral("Getting Started"), dxLayoutItemButtonGettingStarted);
    cxButtonGettingStarted->setObjectName(QStringLiteral("cxButtonGettingStarted"));
    cxButtonGettingStarted->setMinimumSize(150, 50);
    cxButtonGettingStarted->setFont(tahoma8(cxButtonGettingStarted->font()));
    // The image lists may not exist, for example before they are created; the button then simply
    // has no icon.
    if (MenuImages && MenuImages->MainMenu)
        cxButtonGettingStarted->setIcon(MenuImages->MainMenu->icon(MainMenuImage::Help));
    connect(cxButtonGettingStarted, &QPushButton::clicked, this,
            &TFrameDisplayTcxGaugeControl::cxButtonGettingStartedClick);
    startBox->addWidget(cxButtonGettingStarted, 0, Qt::AlignCenter);
    dxLayoutItemButtonGettingStarted->setVisible(false);
    displayBox->addWidget(dxLayoutItemButtonGettingStarted, 0, Qt::AlignCenter);

    dxLayoutItemGaugeControl = makeItem(dxLayoutGroupDisplay, "dxLayoutItemGaugeControl");
    auto *gaugeBox = new QVBoxLayout(dxLayoutItemGaugeControl);
    gaugeBox->setContentsMargins(0, 0, 0, 0);
    dxGaugeControl1 = new kv::GaugeControl(dxLayoutItemGaugeControl);
    dxGaugeControl1->setObjectName(QStringLiteral("dxGaugeControl1"));
    dxGaugeControl1->setTransparent(true);
    gaugeBox->addWidget(dxGaugeControl1);
    // The stretch of 1 here and on the display group below sends all spare height to the gauge;
    // the rows around it keep the height they need.
    displayBox->addWidget(dxLayoutItemGaugeControl, 1);
    root->addWidget(dxLayoutGroupDisplay, 1);

    // The command row, centred at the bottom; hidden until the display frame shows it.
    dxLayoutGroupCommandButtons = makeItem(dxLayoutControl1, "dxLayoutGroupCommandButtons");
    m_commandRow = new QHBoxLayout(dxLayoutGroupCommandButtons);
    m_commandRow->setContentsMargins(0, CommandRowOffset, 0, CommandRowOffset);
    // This stretch and its twin after the loop share the spare width equally, which keeps the
    // buttons centred as a block.
    m_commandRow->addStretch(1);
    // Addresses of the members, so that the loop can fill the named fields. Both arrays must keep
    // the same order, since position i gives the number in the object names: i = 0 fills
    // dxLayoutItemButton1 and cxButton1.
    QWidget **items[] = {&dxLayoutItemButton1, &dxLayoutItemButton2, &dxLayoutItemButton3,
                         &dxLayoutItemButton4};
    kv::ActionButton **buttons[] = {&cxButton1, &cxButton2, &cxButton3, &cxButton4};
    for (int i = 0; i < 4; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        *items[i] = makeItem(dxLayoutGroupCommandButtons, ("dxLayoutItemButton" + n).constData());
        auto *box = new QHBoxLayout(*items[i]);
        box->setContentsMargins(0, 0, 0, 0);
        *buttons[i] = new CommandButton(*items[i]);
        (*buttons[i])->setObjectName(QLatin1String("cxButton" + n));
        box->addWidget(*buttons[i], 0, Qt::AlignVCenter);
        m_commandRow->addWidget(*items[i], 0, Qt::AlignVCenter);
    }
    m_commandRow->addStretch(1);
    dxLayoutGroupCommandButtons->setVisible(false);
    root->addWidget(dxLayoutGroupCommandButtons);
}

QSize TFrameDisplayTcxGaugeControl::ReadableGaugeSize(GaugeScaleKind kind)
{
    // A kind without a case of its own, 1 included, gets the low digital size. A new kind that
    // needs height must be added to the list.
    switch (kind) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return {120, 120}; // the dials and the linear scale, turned or not
    default:
        return {120, 48}; // a digital display
    }
}

void TFrameDisplayTcxGaugeControl::SetCaptionText(const QString &text)
{
    cxLabelDisplayCaption->setText(text);
}

void TFrameDisplayTcxGaugeControl::SetCaptionVisible(bool visible)
{
    dxLayoutItemDisplayCaption->setVisible(visible);
}

// Starts from the label's current font, so name and size can be set in either order without one
// undoing the other.
void TFrameDisplayTcxGaugeControl::SetCaptionFontName(const QString &name)
{
    QFont font = cxLabelDisplayCaption->font();
    font.setFamily(name);
    cxLabelDisplayCaption->setFont(font);
}

void TFrameDisplayTcxGaugeControl::SetCaptionFontSize(int points)
{
    // QFont takes no point size of zero or less, so such a value keeps the current size.
    if (points <= 0)
        return;
    QFont font = cxLabelDisplayCaption->font();
    font.setPointSize(points);
    cxLabelDisplayCaption->setFont(font);
}

void TFrameDisplayTcxGaugeControl::SetCaptionAlignment(int alignment)
{
    // Any value but 1 and 2 ends up left. The label fills the width of its row, so aligning its
    // text is enough to move the caption.
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment == 1)
        horizontal = Qt::AlignRight;
    else if (alignment == 2)
        horizontal = Qt::AlignHCenter;
    cxLabelDisplayCaption->setAlignment(horizontal | Qt::AlignVCenter);
}

void TFrameDisplayTcxGaugeControl::BindCommandButtons(QAction *button1, QAction *button2, QAction *button3,
                                                      QAction *button4)
{
    cxButton1->setAction(button1);
    cxButton2->setAction(button2);
    cxButton3->setAction(button3);
    cxButton4->setAction(button4);
}

void TFrameDisplayTcxGaugeControl::SetCommandButtonsVisible(bool visible)
{
    // With buttons at their least height of 25, a shown row is 8 + 25 + 8 = 41 high.
    const int offset = visible ? CommandRowOffset : 0;
    m_commandRow->setContentsMargins(0, offset, 0, offset);
    dxLayoutGroupCommandButtons->setVisible(visible);
}

// While the item is hidden the gauge fills its place as well; showing it pushes the gauge down.
void TFrameDisplayTcxGaugeControl::SetGettingStartedVisible(bool visible)
{
    dxLayoutItemButtonGettingStarted->setVisible(visible);
}

void TFrameDisplayTcxGaugeControl::cxButtonGettingStartedClick()
{
    // The page is found by its name; GettingStartedHelpContext plays no part here.
    ShowHelpPage(QStringLiteral("getting_started"), this);
}

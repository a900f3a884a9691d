/*
 * Wraps widgets in layout items and hangs them into a page's layout tree. AddPageTitle sends its
 * label and its line through AddPageItem, both directly under the root, so they follow the same
 * naming and caption rules as other page items.
 */
#include "KvPageLayout.h"

#include "platform/layout/KvLayoutControl.h"

#include <QFont>
#include <QFrame>
#include <QLabel>

kv::LayoutItem *AddPageItem(kv::LayoutControl *control, kv::LayoutGroup *parent, const QString &caption,
                            QWidget *widget)
{
    // The widget needs its object name before this call: "cxLabelTitle" gives the item
    // "dxLayoutItemcxLabelTitle", an unnamed widget just "dxLayoutItem".
    kv::LayoutItem *it = control->createItem(parent, QStringLiteral("dxLayoutItem") + widget->objectName(), widget);
    if (caption.isEmpty())
        it->setCaptionVisible(false);
    else
        it->setCaption(caption);
    return it;
}

QLabel *AddPageTitle(kv::LayoutControl *control, QWidget *owner, const QString &title)
{
    auto *label = new QLabel(title, owner);
    label->setObjectName(QStringLiteral("cxLabelTitle"));
    QFont titleFont(QStringLiteral("Segoe UI"));
    titleFont.setPixelSize(16);
    label->setFont(titleFont);
    AddPageItem(control, control->root(), QString(), label);
    auto *separator = new QFrame(owner);
    separator->setObjectName(QStringLiteral("dxLayoutSeparatorItem1"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    // A line has no width of its own: it spans the page.
    AddPageItem(control, control->root(), QString(), separator)->setAlignHorz(kv::LayoutAlignHorz::Client);
    return label;
}

#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kv {
class LayoutControl;
class LayoutGroup;
class LayoutItem;
} // namespace kv

// Building blocks the settings pages share when they lay out their controls.

// An item named after its widget ("dxLayoutItem" + object name); an empty
// caption hides the caption.
kv::LayoutItem *AddPageItem(kv::LayoutControl *control, kv::LayoutGroup *parent, const QString &caption,
                            QWidget *widget);

// The page's title label `cxLabelTitle` and the line below it, at the top of the page.
QLabel *AddPageTitle(kv::LayoutControl *control, QWidget *owner, const QString &title);

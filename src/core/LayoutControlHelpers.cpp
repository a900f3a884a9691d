/*
 * Switches off the border of layout groups picked out by their caption text alone, leaving a null
 * control untouched.
 */
#include "LayoutControlHelpers.h"

#include "platform/layout/KvLayoutControl.h"

void HidePlaceholderGroupBorders(kv::LayoutControl *control)
{
    if (!control)
        return;
    control->beginUpdate();
    for (kv::LayoutElement *element : control->absoluteItems()) {
        // Null for items that are no group.
        auto *group = qobject_cast<kv::LayoutGroup *>(element);
        if (!group)
            continue;
        const QString caption = group->caption();
        if (caption == QLatin1String("New Group") || caption.contains(QLatin1String("Remove")))
            group->setShowBorder(false);
    }
    control->endUpdate();
}

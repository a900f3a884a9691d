#pragma once

namespace kv {
class LayoutControl;
}

// Hides the border of every group of the control, at any depth, whose caption
// is exactly "New Group" or contains "Remove" (both case-sensitive): groups
// that only arrange their content and show no frame.
void HidePlaceholderGroupBorders(kv::LayoutControl *control);

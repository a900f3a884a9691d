/*
 * Turns a look-and-feel state (skin, native style or painting kind) into a Qt style name and
 * palette and applies them to the running application. The menu actions and ApplySkin change the
 * stored state, and setState replaces it whole; each route then ends in show(), which applies the
 * result, notifies the open windows and emits lookChanged. The translation itself reads the state
 * without changing it. The desktop's style name has to be recorded before the first change, or the
 * native look could not be restored.
 */
#include "core/KvLookAndFeel.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <memory>

namespace kv {

namespace {

// Plain character pointers let the table be a compile-time constant. The two colours are "#rrggbb"
// strings parsed by QColor, and `dark` decides the text colour and the shade of input fields in
// skinPalette.
struct SkinColours
{
    const char *name;
    const char *window;
    const char *highlight;
    bool dark;
};

// Each skin becomes Fusion with a palette in the skin's main colours.
constexpr SkinColours Skins[] = {
    {"Basic", "#f0f0f0", "#3c7fb1", false},
    {"Black", "#3b3b3b", "#e9a23b", true},
    {"Blue", "#d5e4f2", "#3d7bc9", false},
    {"Blueprint", "#2b4f7e", "#8fb8e8", true},
    {"Caramel", "#e9dcc3", "#b0763b", false},
    {"Coffee", "#e6dccb", "#8c6a4a", false},
    {"Darkroom", "#3f3f3f", "#6e9fd8", true},
    {"DarkSide", "#2e2e2e", "#4d90fe", true},
    {"DevExpressDarkStyle", "#333333", "#5b9bd5", true},
    {"DevExpressStyle", "#f3f3f3", "#5b9bd5", false},
    {"Foggy", "#e4e8ec", "#6a8caf", false},
    {"GlassOceans", "#c6ddf0", "#2f75b5", false},
    {"HighContrast", "#000000", "#1aebff", true},
    {"iMaginary", "#f4f4f4", "#6a9ad8", false},
    {"Lilian", "#ede7f3", "#8b6fb3", false},
    {"LiquidSky", "#d6e8f7", "#3a8ad1", false},
    {"LondonLiquidSky", "#dde6ee", "#2f6fa8", false},
    {"McSkin", "#e8e8e8", "#4c8fd6", false},
    {"Metropolis", "#ffffff", "#2b579a", false},
    {"MetropolisDark", "#2d2d30", "#3e6db5", true},
    {"MoneyTwins", "#d9e6f0", "#5e8bb5", false},
    {"Office2019Black", "#262626", "#5c9ded", true},
    {"Office2019Colorful", "#f3f3f3", "#2b579a", false},
    {"Office2019DarkGray", "#444444", "#6fa3e8", true},
    {"Office2019White", "#ffffff", "#2b579a", false},
    {"Pumpkin", "#3a2a1a", "#f08c00", true},
    {"Seven", "#e9eef4", "#3399ff", false},
    {"SevenClassic", "#f0f0f0", "#3399ff", false},
    {"Sharp", "#4b4b4b", "#ff8c1a", true},
    {"SharpPlus", "#3c3c3c", "#2e9be0", true},
    {"Silver", "#e5e9ee", "#6b8ebf", false},
    {"Springtime", "#eaf5e1", "#6aaf3d", false},
    {"Stardust", "#d9d4cc", "#a0522d", false},
    {"Summer2008", "#eef3d8", "#8cb23c", false},
    {"TheAsphaltWorld", "#dcdcdc", "#5f6b7a", false},
    {"TheBezier", "#f2f2f2", "#0078d7", false},
    {"Valentine", "#f9e3e8", "#d14a6e", false},
    {"Whiteprint", "#ffffff", "#4f7fbf", false},
    {"WXI", "#f3f3f3", "#0067c0", false},
    {"Xmas2008Blue", "#c9dcf2", "#3467b4", false},
};

// An entry is found by skin and palette name together, so the same palette name could serve
// several skins with different colours.
struct SkinPaletteColours
{
    const char *skin;
    const char *palette;
    SkinColours colours;
};

// Named palettes of a skin that replace its own colours. The first start in
// dark mode names the dark one.
constexpr SkinPaletteColours SkinPalettes[] = {
    {"TheBezier", "Art House", {"Art House", "#2b2d33", "#d9822b", true}},
};

// The skin must match exactly, while the palette may differ in case. The result points into the
// constant table, so it stays valid and is not to be deleted; null means the skin's own colours
// apply.
const SkinColours *namedSkinPalette(const QString &skin, const QString &palette)
{
    for (const auto &p : SkinPalettes)
        if (QLatin1String(p.skin) == skin && palette.compare(QLatin1String(p.palette), Qt::CaseInsensitive) == 0)
            return &p.colours;
    return nullptr;
}

QPalette skinPalette(const SkinColours &skin)
{
    const QColor window(QLatin1String(skin.window));
    const QColor highlight(QLatin1String(skin.highlight));
    const QColor text = skin.dark ? QColor(Qt::white) : QColor(Qt::black);
    // Input fields stand out from the window: white on light skins, a darker shade of the window
    // on dark ones. darker(130) divides the brightness by 1.3, so #333333 (51) drops to about 39.
    const QColor base = skin.dark ? window.darker(130) : QColor(Qt::white);
    // This constructor derives the remaining roles, such as the light and dark edges of buttons,
    // from the window colour. The calls below replace those that need a definite value.
    QPalette p(window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, skin.dark ? window : window.lighter(103));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight);
    const QColor muted = skin.dark ? text.darker(160) : QColor(Qt::gray);
    // Must follow the calls above: setColor without a group writes all groups, the disabled one
    // included, and would overwrite the muted text.
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

// The style the application had before any look was applied: the desktop's own.
const QString &nativeStyleName()
{
    // A static local is set by the first call and keeps its value, so that call must come before
    // show() changes the style. Without an application the answer is "fusion", and it stays so.
    static const QString name =
        qApp && QApplication::style() ? QApplication::style()->name() : QStringLiteral("fusion");
    return name;
}

QPalette standardPaletteOf(const QString &styleName)
{
    // The factory hands over ownership, and the style is needed just for its palette. An unknown
    // style name gives null and so a default palette.
    std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
    return style ? style->standardPalette() : QPalette();
}

} // namespace

// Built on the first call and kept, in the order of the table.
const QStringList &skinNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const auto &s : Skins)
            list << QLatin1String(s.name);
        return list;
    }();
    return names;
}

// Turns "thebezier" into "TheBezier". The exact spelling matters because qtLookFor compares skin
// names with case. An empty result means the skin is unknown.
QString canonicalSkinName(const QString &name)
{
    for (const QString &s : skinNames())
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return QString();
}

// The checks run from the most specific to the most general: named palette, skin, native style,
// painting kind. Native style switches off the first two, so it wins even when useSkins is set.
QtLook qtLookFor(const LookAndFeelState &state)
{
    // With the skin "TheBezier" and the palette "Art House", a flat look gets the dark colours
    // even while skins are off. setPaintingKind clears the skin name, so this combination comes in
    // through setState.
    if (!state.nativeStyle && (state.useSkins || state.kind == LookAndFeelKind::Flat ||
                               state.kind == LookAndFeelKind::UltraFlat)) {
        // A named palette of the skin colours the skin and the flat looks alike.
        if (const SkinColours *named = namedSkinPalette(state.skinName, state.skinPaletteName))
            return {QStringLiteral("fusion"), skinPalette(*named)};
    }
    if (state.useSkins && !state.nativeStyle) {
        for (const auto &s : Skins)
            if (QLatin1String(s.name) == state.skinName)
                return {QStringLiteral("fusion"), skinPalette(s)};
        // An empty or unknown skin name is no error here; it gives Fusion in its standard colours.
        return {QStringLiteral("fusion"), standardPaletteOf(QStringLiteral("fusion"))};
    }
    if (state.nativeStyle)
        return {nativeStyleName(), standardPaletteOf(nativeStyleName())};
    switch (state.kind) {
    case LookAndFeelKind::Standard:
        return {QStringLiteral("windows"), standardPaletteOf(QStringLiteral("windows"))};
    case LookAndFeelKind::Office11: {
        // The blue-grey of that office suite's toolbars and the orange of its highlight.
        QPalette p = standardPaletteOf(QStringLiteral("fusion"));
        p.setColor(QPalette::Window, QColor(0xd6, 0xe3, 0xf5));
        p.setColor(QPalette::Button, QColor(0xc4, 0xd9, 0xf7));
        p.setColor(QPalette::Highlight, QColor(0xff, 0xc4, 0x73));
        p.setColor(QPalette::HighlightedText, Qt::black);
        return {QStringLiteral("fusion"), p};
    }
    // Without a named palette both flat kinds look the same and take the plain Fusion result
    // below.
    case LookAndFeelKind::Flat:
    case LookAndFeelKind::UltraFlat:
        break;
    }
    return {QStringLiteral("fusion"), standardPaletteOf(QStringLiteral("fusion"))};
}

LookAndFeel::LookAndFeel(QObject *parent) : QObject(parent)
{
    nativeStyleName(); // remember the desktop's style before the first change

    ActionListLookAndFeel = new QObject(this);
    ActionListLookAndFeel->setObjectName(QStringLiteral("ActionListLookAndFeel"));
    // Connects to triggered, which a click raises but setChecked does not. The code can therefore
    // correct a check mark without running the handler.
    const auto make = [this](const char *name, const QString &caption, void (LookAndFeel::*handler)()) {
        auto *a = new QAction(caption, ActionListLookAndFeel);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ViewStyleFlat = make("ViewStyleFlat", QStringLiteral("Flat"), &LookAndFeel::ViewStyleFlatExecute);
    ViewStyleLookAndFeel = make("ViewStyleLookAndFeel", QStringLiteral("Windows Style"),
                                &LookAndFeel::ViewStyleLookAndFeelExecute);
    ViewStyleLookAndFeel->setChecked(true);
    ViewStyleOffice11 =
        make("ViewStyleOffice11", QStringLiteral("Office 11"), &LookAndFeel::ViewStyleOffice11Execute);
    ViewStyleStandard =
        make("ViewStyleStandard", QStringLiteral("Standard"), &LookAndFeel::ViewStyleStandardExecute);
    ViewTouchMode = make("ViewTouchMode", QStringLiteral("Touch Mode"), &LookAndFeel::ViewTouchModeExecute);
}

// Replaces the three parts together and applies them once, so no mixture of old and new settings
// is shown.
void LookAndFeel::setState(const LookAndFeelState &state, const PrintDialogsLook &printDialogs,
                           const QString &previewDialogStyle)
{
    m_state = state;
    m_printDialogs = printDialogs;
    m_previewDialogStyle = previewDialogStyle;
    show();
}

// An empty name is accepted and means skins on without a particular one. An unknown name returns
// false before anything is changed.
bool LookAndFeel::ApplySkin(const QString &name)
{
    const QString skin = name.isEmpty() ? QString() : canonicalSkinName(name);
    if (!name.isEmpty() && skin.isEmpty())
        return false;
    // Clears the mark of the native style. No handler runs, so this does not lead back into
    // ViewStyleLookAndFeelExecute, which itself calls ApplySkin.
    if (ViewStyleLookAndFeel->isChecked())
        ViewStyleLookAndFeel->setChecked(false);
    m_state.nativeStyle = false;
    m_state.skinName = skin;
    m_state.useSkins = true;
    m_state.scrollbarMode = ViewTouchMode->isChecked() ? ScrollbarMode::Touch : ScrollbarMode::Hybrid;
    m_printDialogs.nativeStyle = false;
    m_printDialogs.skinName = skin;
    show();
    return true;
}

// Skins and native style both have to be off, since qtLookFor consults the kind last. The print
// dialogs take the same kind but may stay native, as the flat look requests.
void LookAndFeel::setPaintingKind(LookAndFeelKind kind, bool printNative)
{
    m_state.useSkins = false;
    m_state.skinName.clear();
    m_state.nativeStyle = false;
    m_state.kind = kind;
    m_printDialogs = {kind, printNative, QString()};
    show();
}

void LookAndFeel::ViewStyleFlatExecute()
{
    setPaintingKind(LookAndFeelKind::UltraFlat, true);
}

void LookAndFeel::ViewStyleOffice11Execute()
{
    setPaintingKind(LookAndFeelKind::Office11, false);
}

void LookAndFeel::ViewStyleStandardExecute()
{
    setPaintingKind(LookAndFeelKind::Standard, false);
}

void LookAndFeel::ViewStyleLookAndFeelExecute()
{
    // The click has already flipped the mark, so unchecked means the user has just left the native
    // style. The skin name was kept in m_state for this: from "Blue", one click goes native and a
    // second returns to "Blue".
    if (!ViewStyleLookAndFeel->isChecked()) {
        ApplySkin(m_state.skinName);
        return;
    }
    m_state.useSkins = false;
    m_state.nativeStyle = true;
    m_printDialogs.nativeStyle = true;
    m_printDialogs.skinName.clear();
    m_state.scrollbarMode = ViewTouchMode->isChecked() ? ScrollbarMode::Touch : ScrollbarMode::Classic;
    show();
}

void LookAndFeel::ViewTouchModeExecute()
{
    m_state.touchMode = !m_state.touchMode;
    if (m_state.touchMode)
        m_state.scrollbarMode = ScrollbarMode::Touch;
    else
        m_state.scrollbarMode = m_state.useSkins ? ScrollbarMode::Hybrid : ScrollbarMode::Classic;
    show();
}

void LookAndFeel::dxSkinController1SkinForm(QWidget *form)
{
    if (m_skinFormAction)
        m_skinFormAction->trigger();
    // The event is posted, not sent, so the form handles it later from the event loop. The queue
    // owns the event and deletes it after delivery.
    if (form)
        QCoreApplication::postEvent(form, new QEvent(QEvent::Type(SkinFormMessage)));
}

void LookAndFeel::show()
{
    // Without a widget application there is no style to set, and the cast gives null. Listeners
    // still hear lookChanged.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QtLook look = qtLookFor(m_state);
        // Setting a style makes Qt restyle all widgets, so it is skipped when the name is
        // unchanged, as between two skins that both use Fusion.
        if (QApplication::style()->name().compare(look.styleName, Qt::CaseInsensitive) != 0)
            QApplication::setStyle(look.styleName);
        // Comes after the style, because a style change can bring its own palette with it.
        QApplication::setPalette(look.palette);
        // Windows not on screen are passed over, as are popups and tooltips, which exist briefly.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isWindow() && w->isVisible() &&
                !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
                dxSkinController1SkinForm(w);
    }
    emit lookChanged();
}

} // namespace kv

/*
 * Edits the settings of one scale and tries them out live. Controls are bound to the page's own
 * data sources or to those of a private TDMScale engine, which also gets the log and the gauge.
 * The data-change handlers show or hide editors and rebuild the preview. Construction order
 * counts: the form, then the engine, then the page's sources, whose handlers return while m_engine
 * is null. PortBusy decides which editors are locked and how the switch stands. On deletion
 * pending edits are stored before the engine goes.
 */
#include "KvFrameSettingsScaleAP.h"

#include "KvPortNameEdit.h"
#include "KvErrorBox.h"

#include "core/Helpservice.h"
#include "core/AppFolders.h"
#include "core/DMSystem.h"
#include "core/LayoutControlHelpers.h"
#include "core/Packethelpers.h"
#include "core/TImageLists.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"
#include "platform/db/Connection.h"
#include "platform/db/MemTable.h"
#include "platform/db/TableQuery.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/net/KvStatusServer.h"
#include "platform/ports/KvPortLink.h"
#include "platform/ports/KvPortSettings.h"
#include "platform/ports/KvUdpListener.h"
#include "platform/system/KvComputerInfo.h"
#include "platform/widgets/KvDBCardView.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/widgets/KvDBGrid.h"
#include "platform/widgets/KvDBNavigator.h"
#include "scale/DMScale.h"
#include "scale/GaugeControlHelpers.h"
#include "scale/StatusPage.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "scalesettings/KvLookupListModel.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QPageLayout>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QAbstractTextDocumentLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using kv::LayoutDirection;

// addGroup takes the direction as an int and casts it back to LayoutDirection, so these constants
// must keep the enum's own values.
constexpr int kHorizontal = int(LayoutDirection::Horizontal);
constexpr int kVertical = int(LayoutDirection::Vertical);
constexpr int kTabbed = int(LayoutDirection::Tabbed);

// Writes refused while the page is being deleted: nothing on the page can
// show them any more, so they are logged with the file and shown, in one box,
// once the page has gone (while the program leaves, a prompt is only logged).
QString RefusedAsThePageGoes(const QString &what, const char *reason)
{
    // The store's own refusal already says what was not saved, and where.
    const QString said = QString::fromLocal8Bit(reason);
    // A message that already names the database path is used as it stands. Otherwise the parts are
    // joined, as in "the scale was not saved to <path>: <reason>".
    const QString text = said.contains(ScaleSettingsDatabasePath())
                             ? said
                             : QStringLiteral("%1 %2: %3").arg(what, ScaleSettingsDatabasePath(), said);
    qWarning("Scale page: %s", qUtf8Printable(text));
    // The log line goes on after its own prefix and keeps the small first letter; the box shows
    // the text as a sentence, so the letter is raised for it.
    return text.left(1).toUpper() + text.mid(1);
}

void ShowRefusedAsThePageGoes(const QStringList &refused)
{
    // Without an application object there is no event loop left to show a box, and the log entry
    // has to be enough.
    if (refused.isEmpty() || !qApp)
        return;
    // The timer hangs on qApp and not on the page, which is being destroyed and would take the
    // pending call with it. The text is joined into the lambda by value, so nothing of the page is
    // needed later.
    QTimer::singleShot(0, qApp, [text = refused.join(QStringLiteral("\n\n"))] {
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Error;
        request.caption = QStringLiteral("Scale");
        request.text = text;
        kv::prompt(request);
    });
}

// Names the three states in which the handlers read the current record. In any other state, such
// as a closed set, acts refuses even a single-field change.
bool browsingOrEditing(const kvdb::DataSource *source)
{
    const kvdb::DataSetState s = source->State();
    return s == kvdb::DataSetState::Browse || s == kvdb::DataSetState::Edit || s == kvdb::DataSetState::Insert;
}

// The trigger rule of the page's data-change handlers: a single field always,
// a whole record only while the set is not being edited.
bool acts(const kvdb::DataSource *source, const kvdb::Field *field)
{
    if (!browsingOrEditing(source))
        return false;
    // A null field stands for the whole record. It passes in Browse and also in Insert, so a new
    // record sets the page up; only Edit holds it back.
    return field || source->State() != kvdb::DataSetState::Edit;
}

// A null set, an absent column, a null value and a value that AsInteger refuses with a
// kv::Exception all give the fallback. Callers can therefore read columns that an older database
// does not have.
int intOf(kvdb::Dataset *ds, const QString &name, int fallback = 0)
{
    kvdb::Field *f = ds ? ds->FindField(name) : nullptr;
    if (!f || f->IsNull())
        return fallback;
    try {
        return f->AsInteger();
    } catch (const kv::Exception &) {
        return fallback;
    }
}

// Lower case lets the handlers compare with plain literals, however the database spells the
// column. A null field gives an empty name, which ApplyCaptionField and ApplyLayoutField take to
// mean all fields.
QString fieldName(const kvdb::Field *field)
{
    return field ? field->FieldName().toLower() : QString();
}

// Several items shown or hidden together cost one layout of the page, not one each.
class LayoutUpdate
{
public:
    // The destructor ends the update on each way out, an exception included. Instances get nested,
    // as when DataSourceKilvoraDataChange holds one and ApplyDisplayKind makes another, so the
    // control has to count its begins and ends. A copy would end one update twice, hence no
    // copying.
    explicit LayoutUpdate(kv::LayoutControl *control) : m_control(control) { m_control->beginUpdate(); }
    ~LayoutUpdate() { m_control->endUpdate(); }
    LayoutUpdate(const LayoutUpdate &) = delete;
    LayoutUpdate &operator=(const LayoutUpdate &) = delete;

private:
    kv::LayoutControl *m_control;
};

// Gives 32 entries: ^A to ^Z, then six written as # and a number. The list is only a help for
// typing, since the boxes that use it are editable; CheckCaretText decides what is accepted.
QStringList caretDropDown()
{
    QStringList items;
    for (char c = 'A'; c <= 'Z'; ++c)
        items << QStringLiteral("^") + QLatin1Char(c);
    items << QStringLiteral("#32") << QStringLiteral("#91") << QStringLiteral("#92") << QStringLiteral("#93")
          << QStringLiteral("#94") << QStringLiteral("#95");
    return items;
}

} // namespace

// --- checks

QString TFrameSettingsScale::CheckPortNumber(const QVariant &value)
{
    // An empty result means that the value is accepted. An empty value passes too, so a port can
    // be cleared; a text of blanks does not, because it is trimmed only after this test.
    if (value.isNull() || value.toString().isEmpty())
        return QString();
    bool ok = false;
    // Read as a 64-bit number, so 5000000000 still parses and is then refused by the range. "12a"
    // is refused by ok instead, with the same message.
    const qlonglong n = value.toString().trimmed().toLongLong(&ok);
    if (!ok || n < 0 || n > 65535)
        return QStringLiteral("A port number is a whole number from 0 to 65535.");
    return QString();
}

QString TFrameSettingsScale::CheckCaretText(const QVariant &value)
{
    try {
        // The text is converted only to find out whether it can be; the result is dropped, and the
        // exception's message becomes the answer.
        CtrlStrToStr(value.toString());
    } catch (const kv::Exception &e) {
        return QStringLiteral("Not a valid control string: ") + e.message();
    }
    return QString();
}

QString TFrameSettingsScale::CheckConditionCell(int recNo, const QString &field, const QVariant &value) const
{
    if (field == QLatin1String("condition_str"))
        return CheckCaretText(value);
    if (field != QLatin1String("description"))
        return QString();
    // A description names the row's role: two rows of one scale may not share it.
    kvdb::Dataset *ds = GetScaleSettings()->QueryScaleCondition;
    // Names are compared trimmed and without regard to case, so "motion " clashes with "Motion",
    // and two empty descriptions clash as well. Records count from 1, and the edited row is
    // skipped so that it does not clash with itself.
    const QString wanted = value.toString().trimmed();
    for (int r = 1; r <= ds->RecordCount(); ++r) {
        if (r == recNo)
            continue;
        if (ds->ValueAt(r, field).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("The scale already has a condition named \"%1\".").arg(wanted);
    }
    return QString();
}

// --- construction

TFrameSettingsScale::TFrameSettingsScale(QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("FrameSettingsScale"));
    setProperty("HelpContext", 4100);
    // The save dialog is held in a replaceable function, so the action that uses it does not
    // depend on a modal window. An empty path stands for a cancelled dialog.
    ChooseSaveFile = [this](const QString &suggested) {
        QFileDialog dialog(this, QStringLiteral("Save As"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
        dialog.selectFile(suggested);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };
    ShowPrintPreview = [](TFrameSettingsScale *page) {
        QPrinter printer(QPrinter::HighResolution);
        page->SetupLogPrinter(printer);
        QPrintPreviewDialog preview(&printer, page);
        preview.setWindowTitle(QStringLiteral("Scale data"));
        // The preview emits paintRequested whenever it needs the pages: on opening and again after
        // a change of the page setup. PrintLog may therefore run several times on one printer
        // object.
        connect(&preview, &QPrintPreviewDialog::paintRequested, page, [page](QPrinter *p) { page->PrintLog(*p); });
        preview.exec();
    };

    // 1. the form
    CreateComponents();
    TDMScaleSettings *store = GetScaleSettings();

    // 2. the private engine, following the shown scale
    m_engine = new TDMScale(nullptr, nullptr, cxMemo1);
    // The engine takes cxMemo1, so the form has to be finished by now. The page's own sources stay
    // disabled until step 3, when their handlers can count on m_engine.
    m_engine->EnableDataSources();
    cxDBNavigator1->setDataSource(m_engine->DataSourceScaleGeneral);
    for (QWidget *w : findChildren<QWidget *>()) {
        // Editors bound to the engine by its component name.
        if (auto *binding = w->findChild<kv::FieldBinding *>(QString(), Qt::FindDirectChildrenOnly)) {
            // bound and check could only note the name of an engine source, as no engine existed
            // then; here the name becomes the real source. Bindings without the property, such as
            // those of the scale cards, already have their source and are passed over.
            const QString sourceName = binding->property("kvEngineSource").toString();
            if (!sourceName.isEmpty())
                binding->setDataSource(m_engine->findChild<kvdb::DataSource *>(sourceName));
        }
    }
    cxGridStatusConditions->setDataSource(m_engine->DataSourceScaleCondition);
    // The conditions belong to the scale: leaving it writes the open cell first.
    cxGridStatusConditions->setMasterSource(m_engine->DataSourceScaleGeneral);
    // A write the store refuses is said once the write has unwound.
    for (kv::FieldBinding *binding : findChildren<kv::FieldBinding *>())
        connect(binding, &kv::FieldBinding::writeFailed, this,
                [this, binding = QPointer<kv::FieldBinding>(binding)](const QString &message) {
                    // The call arrives later through the event queue, and the editor may have been
                    // deleted by then. The QPointer is null in that case, which ReportRefusedWrite
                    // allows for.
                    ReportRefusedWrite(binding, message);
                }, Qt::QueuedConnection);

    // 3. the page's own data sources
    m_constructed = true;
    // m_constructed is set before the sources are enabled, so that
    // DataSourceScaleGeneralStateChange does not ignore the state changes this brings.
    for (kvdb::DataSource *source : {DataSourceScaleGeneral, DataSourceScalePort, DataSourceKilvora,
                                     DataSourceKilvoraCaption, DataSourceKilvoraLayout, DataSourceKilvoraAnimation,
                                     DataSourceScaleRemoteDisplayPort, DataSourceScaleDataPacket,
                                     DataSourceScaleCondition, DataSourceScaleServer})
        source->setEnabled(true);

    // 4. the computer's address
    const QString myAddress = kv::ComputerInfo::ipAddress();
    cxLabelMyIPAddress->setText(myAddress);

    // 5. columns an older database lacks
    if (!store->QueryKilvora->FindField(QStringLiteral("scale_type")))
        setItemVisible(QStringLiteral("cxDBLookupComboBoxGaugeScaleType"), false);
    if (!store->QueryKilvora->FindField(QStringLiteral("rotation_angle")))
        setItemVisible(QStringLiteral("cxDBLookupComboBoxRotationAngle"), false);

    // 6. the cards and the port names
    cxGridScales->setDataSource(DataSourceScaleGeneral);
    try {
        store->RefreshPortNames();
    } catch (const std::exception &) {
        // No port list: the names stay as they were.
    }

    // 7. the log
    cxSpinEdit1->setValue(cxMemo1->font().pointSize());
    cxCheckBox1->setChecked(true);
    m_engine->ShowControlCharacters = cxCheckBox1->isChecked();

    // 8. the first scale (one is made when there is none)
    try {
        kvdb::Dataset *general = m_engine->DataSourceScaleGeneral->DataSet();
        general->First();
        // An empty set gets a record through Insert and Post, with no field filled in here, so
        // that the tabs have a scale to show.
        if (general->IsEmpty()) {
            general->Insert();
            general->Post();
            general->First(); // the store follows a scale it scrolled to
        }
        // No weight comes in yet, so a digital gauge shows the test value. For another kind of
        // gauge, or none, the cast gives null and nothing is set.
        if (auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(m_engine->GaugeScale))
            digital->setValue(cxMaskEditTestValue->text());
        dxLayoutControl1GroupProperties->setEnabled(general->RecordCount() > 0);
    } catch (const std::exception &) {
        // The tabs keep their designed state.
    }

    // 9. first tabs
    dxLayoutControl1GroupProperties->setItemIndex(0);
    if (auto *tabs = dynamic_cast<kv::LayoutGroup *>(Element(QStringLiteral("dxLayoutGroupDisplayTabs"))))
        tabs->setItemIndex(0);

    // 10. the link shows this computer
    ShowLinkUrl(myAddress);

    // 12. the log's font
    cxFontNameComboBox1->setCurrentText(QStringLiteral("Fixedsys"));
    // Called directly because setCurrentText raises no signal when the box already shows that
    // name, and the log would then keep its old font.
    cxFontNameComboBox1PropertiesChange();

    // 13.
    HidePlaceholderGroupBorders(dxLayoutControl1);
    LockPortEditors();
    // Connected only after the form is built and filled. The measuring that follows needs finished
    // tabs; it ends in FitProperties, which from now on also runs after each layout.
    connect(dxLayoutControl1, &kv::LayoutControl::layoutChanged, this, &TFrameSettingsScale::FitProperties);
    ReservePropertiesHeight();
}

// Pending edits are written while editors, sources and engine still work; then the page stops
// listening, the sets are posted, and the engine goes last. An exception must not leave a
// destructor, so both storing steps catch it and collect the message for a box shown later.
TFrameSettingsScale::~TFrameSettingsScale()
{
    // From here on the handlers that test m_constructed ignore the signals that the writes below
    // may raise.
    m_constructed = false;
    QStringList refused;
    try {
        for (const char *name : {"cxDBTextEditIPAddress", "cxDBTextEditTCPPort", "cxDBTextEditHTTPServerPort",
                                 "cxDBMaskEditCaptionFormat"}) {
            if (auto *edit = findChild<kv::DBTextEdit *>(QString::fromLatin1(name)))
                edit->PostEditValue();
        }
        // Text still being typed elsewhere and an open grid cell are kept
        // too; a value that cannot be stored goes with the page, logged.
        kv::SettleEdits(this, kv::SettleMode::Quietly);
    } catch (const std::exception &e) {
        refused << RefusedAsThePageGoes(QStringLiteral("a pending edit was not stored in"), e.what());
    }
    // The handlers would work on the preview and the layout of a page that is going. They are cut
    // off before PostAll, which may still change the sets.
    for (kvdb::DataSource *source : findChildren<kvdb::DataSource *>())
        source->disconnect(this);
    if (m_engine) {
        // The engine's sources are switched off ahead of PostAll, so that storing the records does
        // not set the engine to work once more.
        m_engine->DisableDataSources();
        try {
            GetScaleSettings()->PostAll();
        } catch (const std::exception &e) {
            refused << RefusedAsThePageGoes(QStringLiteral("the scale was not saved to"), e.what());
        }
        // The gauge and the log are widgets of the page, not of the engine. It lets go of both
        // before it is deleted.
        m_engine->AttachGaugeScale(nullptr);
        m_engine->LogControl = nullptr;
        delete m_engine;
        // Handlers and PortBusy test this pointer, and signals can still arrive while the child
        // widgets are destroyed.
        m_engine = nullptr;
    }
    ShowRefusedAsThePageGoes(refused);
}

namespace {

// Tabs with half the style's room beside their titles, every title whole.
class CompactTabStyle : public QProxyStyle
{
public:
    // Given a style key, QProxyStyle makes a base style of its own. It does not borrow the
    // application's style object, so a later change of the look does not take the base away.
    explicit CompactTabStyle(const QString &key) : QProxyStyle(key) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        // Only the horizontal room in a tab is halved, rounding down: 24 and 25 both give 12. The
        // other metrics pass through unchanged.
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

// The walk starts at the element itself, so a group counts as inside itself.
// ReservePropertiesHeight rules that case out before it calls.
bool isInside(const kv::LayoutElement *element, const kv::LayoutGroup *group)
{
    for (const kv::LayoutElement *e = element; e; e = e->parentGroup())
        if (e == group)
            return true;
    return false;
}

} // namespace

// Looks up the view and its tab widget afresh on each call, so the reserved height and the tab
// style are put back if a layout has made new widgets. Before the view exists there is nothing to
// do.
void TFrameSettingsScale::FitProperties()
{
    QWidget *box = dxLayoutControl1->viewOf(dxLayoutControl1GroupProperties);
    if (!box)
        return;
    box->setMinimumHeight(m_propertiesHeight);
    auto *tabs = box->findChild<QTabWidget *>(QStringLiteral("tabs"));
    if (!tabs)
        return;
    // The name of the application's style is compared with the one m_tabStyle was made from; a
    // difference means that the look has changed.
    const QString base = QApplication::style()->name();
    if (!m_tabStyle || m_tabStyleBase != base) {
        // Made again when the look changes; the old one goes with the next layout.
        auto *old = m_tabStyle;
        m_tabStyle = new CompactTabStyle(base);
        // QWidget::setStyle does not take ownership, so the page becomes the parent and deletes
        // the style with itself.
        m_tabStyle->setParent(this);
        m_tabStyleBase = base;
        // The tab bar still uses the old style until setStyle below. deleteLater keeps that object
        // alive until control is back in the event loop.
        if (old)
            old->deleteLater();
    }
    // Setting a style polishes the tab bar again, which can lead to another layout and back into
    // this method. The test stops that after one round.
    if (tabs->tabBar()->style() != m_tabStyle)
        tabs->tabBar()->setStyle(m_tabStyle);
}

void TFrameSettingsScale::ReservePropertiesHeight()
{
    // The box is measured in the tallest forms its tabs take: serial ports,
    // and the display editors of a digital gauge with its colours or of a
    // linear one with its caption and rotation.
    const bool rotation = GetScaleSettings()->QueryKilvora->FindField(QStringLiteral("rotation_angle")) != nullptr;
    // Notes the visibility of the elements inside the properties box, so that the trial forms
    // below can be undone one for one. The box itself is left out, as it is not switched.
    QHash<kv::LayoutElement *, bool> shown;
    for (kv::LayoutElement *e : dxLayoutControl1->absoluteItems())
        if (e != dxLayoutControl1GroupProperties && isInside(e, dxLayoutControl1GroupProperties))
            shown.insert(e, e->isVisible());
    // These 16 entries put the port tab and the remote display tab into the form that device_layer
    // 0 gives them. They have to follow the two port data-change handlers when those change what
    // they show.
    const QList<std::pair<const char *, bool>> serial = {
        {"DBLookupComboBoxPortName", true}, {"cxDBTextEditIPAddress", false}, {"cxDBTextEditTCPPort", false},
        {"DBLookupComboBoxBaudRate", true}, {"DBLookupComboBoxDataBits", true}, {"DBLookupComboBoxParity", true},
        {"DBLookupComboBoxStopBits", true}, {"SpinEditDelayAfterPortClose", true}, {"RDPortName", true},
        {"RDIPAddress", false}, {"RDTCPPort", false}, {"RDBaudRate", true}, {"RDDataBits", true},
        {"RDParity", true}, {"RDStopBits", true}, {"RDDelayAfterPortClose", true}};
    // Gives the display tab's two trial forms. The rotation editor joins the non-digital one only
    // if the database has its column, because otherwise it stays hidden for good.
    auto displayOf = [rotation](bool digital) {
        return QList<std::pair<const char *, bool>>{{"cxDBLookupComboBoxDisplayMode", digital},
                                                     {"dxLayoutGroupDigitalScaleProperties", digital},
                                                     {"dxLayoutGroupAnimation", !digital},
                                                     {"dxLayoutGroupCaption", !digital},
                                                     {"cxDBLookupComboBoxRotationAngle", !digital && rotation}};
    };
    // Starting from zero makes the maximum below that of this measurement alone. FitProperties,
    // which layoutChanged calls in between, then reserves nothing left over from before.
    m_propertiesHeight = 0;
    for (bool digital : {true, false}) {
        {
            // The batch ends with the inner braces, and with it the layout is released. Without
            // them sizeHint below would be read while the update is still open, from the form
            // before.
            const LayoutUpdate batch(dxLayoutControl1);
            for (const auto &[name, visible] : serial + displayOf(digital))
                setItemVisible(QString::fromLatin1(name), visible);
        }
        // The larger of the two hints stays: 410 for the digital form and 380 for the other would
        // reserve 410. Without a view the height stays as it was.
        if (QWidget *box = dxLayoutControl1->viewOf(dxLayoutControl1GroupProperties))
            m_propertiesHeight = std::max(m_propertiesHeight, box->sizeHint().height());
    }
    {
        const LayoutUpdate batch(dxLayoutControl1);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            it.key()->setVisible(it.value());
    }
    FitProperties();
}

// Settles the pending edits of the whole page and, unlike the quiet mode of the destructor, may
// put a question to the person. False makes TFrameSettings stay on this page.
bool TFrameSettingsScale::ConfirmLeave()
{
    return kv::SettleEdits(this);
}

void TFrameSettingsScale::ReportRefusedWrite(kv::FieldBinding *binding, const QString &message)
{
    // binding is null when the editor has gone since the write failed. The message then does
    // without the editor's name, and no dataset is touched.
    const QString name = binding && !binding->caption().isEmpty()
                             ? QStringLiteral(" of \"%1\"").arg(binding->caption())
                             : QString();
    // Back to what is stored: a refused change kept in the query would be
    // dropped without a word by the next undo or delete.
    kvdb::Dataset *set = binding && binding->DataSource() ? binding->DataSource()->DataSet() : nullptr;
    // If the set holds unsaved work or is not browsing, its refused changes are dropped. Otherwise
    // only the editor still shows the refused text, and refreshing that one is enough.
    if (set && set->Active() && (set->UpdatesPending() || set->State() != kvdb::DataSetState::Browse))
        GetScaleSettings()->DropRefusedChanges(*set);
    else if (binding)
        binding->refresh();
    // The stored values are restored before the box opens, so its last sentence already holds
    // while the person reads it.
    kv::PromptRequest request;
    request.kind = kv::PromptKind::Error;
    request.caption = QStringLiteral("Scale");
    request.text = QStringLiteral("The change%1 was not stored: %2\n\nThe scale shows its stored settings again.")
                       .arg(name, message);
    kv::prompt(request, this);
}

// --- building the form

kv::LayoutItem *TFrameSettingsScale::addItem(kv::LayoutGroup *group, const QString &caption, QWidget *control,
                                             const QString &name)
{
    // The item is filed in m_items under the control's object name, or under the given name for
    // labels, which have none. The layout knows it with "Item" added: SpinEditTimeOut becomes
    // SpinEditTimeOutItem.
    const QString itemName = name.isEmpty() ? control->objectName() : name;
    kv::LayoutItem *item = dxLayoutControl1->createItem(group, itemName + QStringLiteral("Item"), control);
    item->setCaption(caption);
    item->setCaptionVisible(!caption.isEmpty());
    if (auto *binding = control->findChild<kv::FieldBinding *>(QString(), Qt::FindDirectChildrenOnly))
        binding->setCaption(caption); // names the editor when a value of it is refused
    m_items.insert(itemName, item);
    return item;
}

// Groups do not go into m_items. Element finds them in the layout control by the name given here,
// so that name must be kept when a group moves.
kv::LayoutGroup *TFrameSettingsScale::addGroup(kv::LayoutGroup *parent, const QString &name, const QString &caption,
                                               int direction)
{
    kv::LayoutGroup *group = dxLayoutControl1->createGroup(parent, name);
    group->setCaption(caption);
    group->setDirection(LayoutDirection(direction));
    return group;
}

kv::LayoutItem *TFrameSettingsScale::Item(const QString &name) const
{
    return m_items.value(name);
}

kv::LayoutElement *TFrameSettingsScale::Element(const QString &name) const
{
    return dxLayoutControl1->findElement(name);
}

// Takes the short name of an item or the name of a group and looks among the items first. An
// unknown name does nothing and gives no sign, so names must match those used when the form was
// built.
void TFrameSettingsScale::setItemVisible(const QString &name, bool visible)
{
    if (kv::LayoutElement *e = m_items.value(name))
        e->setVisible(visible);
    else if (kv::LayoutElement *g = Element(name))
        g->setVisible(visible);
}

bool TFrameSettingsScale::itemVisible(const QString &name) const
{
    kv::LayoutElement *e = m_items.value(name);
    if (!e)
        e = Element(name);
    return e && e->isVisible();
}

namespace {

// The object name matters to the code: addItem files the control under it, and the destructor
// finds by it the editors it has to post.
template <class T> T *named(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

void TFrameSettingsScale::CreateComponents()
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The page fills its sheet; a window too small for it scrolls instead of cutting.
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("PageScrollArea"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    box->addWidget(scroller);
    dxLayoutControl1 = new kv::LayoutControl(scroller);
    dxLayoutControl1->setObjectName(QStringLiteral("dxLayoutControl1"));
    dxLayoutControl1->setProperty("HelpContext", 1000);
    scroller->setWidget(dxLayoutControl1);
    // This update stays open while the whole form is built and is closed by the last line of the
    // method, so the page is laid out once and not after each item.
    dxLayoutControl1->beginUpdate();

    TDMScaleSettings *store = GetScaleSettings();
    // The sources are made disabled and wait for the constructor to enable them. Engine sources go
    // by some of the same names, but kvEngineSource is looked up among the engine's children only,
    // so the two sets do not mix.
    auto pageSource = [this](const char *name, kvdb::Dataset *set) {
        auto *source = new kvdb::DataSource(this);
        source->setObjectName(QString::fromLatin1(name));
        source->setEnabled(false);
        source->setDataSet(set);
        return source;
    };
    DataSourceScaleGeneral = pageSource("DataSourceScaleGeneral", store->QueryScaleGeneral);
    DataSourceScalePort = pageSource("DataSourceScalePort", store->QueryScalePort);
    DataSourceKilvora = pageSource("DataSourceKilvora", store->QueryKilvora);
    DataSourceKilvoraCaption = pageSource("DataSourceKilvoraCaption", store->QueryKilvoraCaption);
    DataSourceKilvoraLayout = pageSource("DataSourceKilvoraLayout", store->QueryKilvoraLayout);
    DataSourceKilvoraAnimation = pageSource("DataSourceKilvoraAnimation", store->QueryKilvoraAnimation);
    DataSourceScaleRemoteDisplayPort = pageSource("DataSourceScaleRemoteDisplayPort", store->QueryScaleRemoteDisplayPort);
    DataSourceScaleDataPacket = pageSource("DataSourceScaleDataPacket", store->QueryScaleDataPacket);
    DataSourceScaleCondition = pageSource("DataSourceScaleCondition", store->QueryScaleCondition);
    DataSourceScaleServer = pageSource("DataSourceScaleServer", store->QueryScaleServer);
    // The general source reports its state, the next six their data. No handler is connected for
    // the data packet, condition and server sources.
    connect(DataSourceScaleGeneral, &kvdb::DataSource::stateChange, this, &TFrameSettingsScale::DataSourceScaleGeneralStateChange);
    connect(DataSourceScalePort, &kvdb::DataSource::dataChange, this, &TFrameSettingsScale::DataSourceScalePortDataChange);
    connect(DataSourceKilvora, &kvdb::DataSource::dataChange, this, &TFrameSettingsScale::DataSourceKilvoraDataChange);
    connect(DataSourceKilvoraCaption, &kvdb::DataSource::dataChange, this,
            &TFrameSettingsScale::DataSourceKilvoraCaptionDataChange);
    connect(DataSourceKilvoraLayout, &kvdb::DataSource::dataChange, this,
            &TFrameSettingsScale::DataSourceKilvoraLayoutDataChange);
    connect(DataSourceKilvoraAnimation, &kvdb::DataSource::dataChange, this,
            &TFrameSettingsScale::DataSourceKilvoraAnimationDataChange);
    connect(DataSourceScaleRemoteDisplayPort, &kvdb::DataSource::dataChange, this,
            &TFrameSettingsScale::DataSourceScaleRemoteDisplayPortDataChange);

    // Each action gets its name, icon and handler in one place. The icon is optional: without the
    // shared image lists the action works just the same, and its button shows text only.
    auto makeAction = [this](const char *name, const QString &text, const QString &hint, int image,
                             void (TFrameSettingsScale::*handler)()) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        if (MenuImages && MenuImages->MainMenu)
            a->setIcon(MenuImages->MainMenu->icon(image));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    PortConnect = makeAction("PortConnect", QStringLiteral("PortConnect"), {}, MainMenuImage::PortConnect,
                             &TFrameSettingsScale::PortConnectExecute);
    PortDisconnect = makeAction("PortDisconnect", QStringLiteral("PortDisconnect"), {}, MainMenuImage::PortDisconnect,
                                &TFrameSettingsScale::PortDisconnectExecute);
    ActionSaveAs = makeAction("ActionSaveAs", QStringLiteral("Save As..."), QStringLiteral("Save Scale data"),
                              MainMenuImage::SaveAs, &TFrameSettingsScale::ActionSaveAsExecute);
    ActionPrint = makeAction("ActionPrint", QStringLiteral("Print"), QStringLiteral("Print Scale data"),
                             MainMenuImage::DevicesAndPrinters, &TFrameSettingsScale::ActionPrintExecute);

    kv::LayoutGroup *root = dxLayoutControl1->root();
    root->setShowBorder(false);
    root->setDirection(LayoutDirection::Horizontal);
    // Left: the cards take the height the preview leaves; right: the settings
    // on top at their own height, the data log below takes the rest.
    kv::LayoutGroup *left = addGroup(root, QStringLiteral("dxLayoutGroupLeft"), QStringLiteral("New Group"), kVertical);
    left->setAlignVert(kv::LayoutAlignVert::Client);
    kv::LayoutGroup *right = addGroup(root, QStringLiteral("dxLayoutGroupRight"), QStringLiteral("New Group"), kVertical);
    right->setAlignHorz(kv::LayoutAlignHorz::Client);
    right->setAlignVert(kv::LayoutAlignVert::Client);
    BuildCards(left);
    kv::LayoutGroup *preview = addGroup(left, QStringLiteral("dxLayoutGroupPreview"), QStringLiteral("Display"), kVertical);
    preview->setAlignHorz(kv::LayoutAlignHorz::Client);
    dxGaugeControl1 = named<kv::GaugeControl>(this, "dxGaugeControl1");
    dxGaugeControl1->setMinimumSize(240, 120);
    addItem(preview, QString(), dxGaugeControl1)->setAlignHorz(kv::LayoutAlignHorz::Client);

    // Tabs take the order in which their groups are made, so Port is index 0, the one the
    // constructor selects. Item names must differ over all tabs, because m_items is a single map;
    // the remote display's editors start with RD.
    dxLayoutControl1GroupProperties =
        addGroup(right, QStringLiteral("dxLayoutControl1GroupProperties"), QStringLiteral("Properties"), kTabbed);
    dxLayoutControl1GroupProperties->setAlignHorz(kv::LayoutAlignHorz::Client);
    BuildPortTab(addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabPort"), QStringLiteral("Port"), kVertical));
    BuildDisplayTab(addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabDisplay"),
                             QStringLiteral("Display"), kVertical));
    BuildDataPacketTab(addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabDataPacket"),
                                QStringLiteral("Data Packet"), kVertical));
    BuildConditionsTab(addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabConditions"),
                                QStringLiteral("Status Conditions"), kVertical));
    BuildServerTab(addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabServer"),
                            QStringLiteral("Server"), kVertical));
    BuildRemoteDisplayTab(addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabRemoteDisplay"),
                                   QStringLiteral("Remote Display"), kVertical));
    addGroup(dxLayoutControl1GroupProperties, QStringLiteral("dxLayoutGroupTabDDE"), QStringLiteral("DDE"), kVertical);
    kv::LayoutGroup *log = addGroup(right, QStringLiteral("dxLayoutGroupScaleData"), QStringLiteral("Scale data"), kVertical);
    log->setAlignHorz(kv::LayoutAlignHorz::Client);
    log->setAlignVert(kv::LayoutAlignVert::Client);
    BuildDataLog(log);
    dxLayoutControl1->endUpdate();
}

namespace {

// Editors bound later to an engine data source by its component name.
template <class T> T *bound(QWidget *parent, const char *name, const char *source, const char *field,
                            kv::PostMode mode = kv::PostMode::OnLeave)
{
    // Only the name of the source is stored, because the engine is created after the form; the
    // constructor turns it into a real one. Field and post mode are set already. By default a
    // value is posted when the editor is left.
    auto *w = named<T>(parent, name);
    w->binding()->setProperty("kvEngineSource", QString::fromLatin1(source));
    w->binding()->setDataField(QString::fromLatin1(field));
    w->binding()->setPostMode(mode);
    return w;
}

// Posts at once, since picking an entry is a finished choice. keyRole says which value of the list
// row is stored; by default that is the key and not the text shown.
kv::DBLookupComboBox *lookup(QWidget *parent, const char *name, const char *source, const char *field,
                             const char *list, int keyRole = KvLookupListModel::KeyRole)
{
    auto *box = bound<kv::DBLookupComboBox>(parent, name, source, field, kv::PostMode::AtOnce);
    kvdb::Dataset *table = GetScaleSettings()->LookupTable(QString::fromLatin1(list));
    auto *model = new KvLookupListModel(table, box);
    box->setListModel(model, keyRole);
    return box;
}

// The port list, or a device path typed in.
kv::DBLookupComboBox *portNameLookup(QWidget *parent, const char *name, const char *source)
{
    auto *box = bound<KvPortNameComboBox>(parent, name, source, "port_name", kv::PostMode::AtOnce);
    // The display text itself serves as the key, so port_name holds what the person sees. A path
    // that is typed in can then be stored in the same way as a listed name.
    box->setListModel(new KvLookupListModel(GetScaleSettings()->LookupTable(QStringLiteral("FDMemTablePortNames")), box),
                      Qt::DisplayRole);
    return box;
}

// Keeps the default of posting on leaving, so stepping from 100 to 500 does not store each value
// on the way.
kv::DBSpinEdit *spin(QWidget *parent, const char *name, const char *source, const char *field, int min, int max,
                     int step)
{
    auto *s = bound<kv::DBSpinEdit>(parent, name, source, field);
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

// Allows 0.00 to 1.50. With two decimals a stored 0.333 is shown as 0.33.
kv::DBDoubleSpinEdit *factor(QWidget *parent, const char *name, const char *source, const char *field)
{
    auto *s = bound<kv::DBDoubleSpinEdit>(parent, name, source, field);
    s->setRange(0.0, 1.5);
    s->setSingleStep(0.01);
    s->setDecimals(2);
    return s;
}

// Repeats the steps of bound by hand, because this check box takes its text in the constructor and
// named passes a parent only.
kv::DBCheckBox *check(QWidget *parent, const char *name, const QString &text, const char *source, const char *field)
{
    auto *c = new kv::DBCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->binding()->setProperty("kvEngineSource", QString::fromLatin1(source));
    c->binding()->setDataField(QString::fromLatin1(field));
    c->binding()->setPostMode(kv::PostMode::AtOnce);
    return c;
}

// The validator limits what can be typed; the check judges the value to be stored. They differ on
// an empty text, which the validator takes as unfinished and the check accepts as no port.
kv::DBTextEdit *portEdit(QWidget *parent, const char *name, const char *source, const char *field)
{
    auto *e = bound<kv::DBTextEdit>(parent, name, source, field, kv::PostMode::AtOnce);
    e->setValidator(new QIntValidator(0, 65535, e));
    e->binding()->setCheck(&TFrameSettingsScale::CheckPortNumber);
    return e;
}

// The text is read as markup, so anything variable would have to be escaped first; the callers
// pass fixed texts. Word wrap makes the height depend on the width the layout gives.
QLabel *formatted(QWidget *parent, const QString &html)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setText(html);
    return l;
}

QPushButton *helpButton(QWidget *parent, const char *name)
{
    auto *b = named<QPushButton>(parent, name);
    b->setToolTip(QStringLiteral("Help"));
    if (MenuImages && MenuImages->MainMenu)
        b->setIcon(MenuImages->MainMenu->icon(MainMenuImage::Help));
    else
        b->setText(QStringLiteral("?"));
    return b;
}

} // namespace

void TFrameSettingsScale::BuildCards(kv::LayoutGroup *group)
{
    cxGridScales = named<kv::DBCardView>(this, "cxGridScales");
    cxGridScales->setKeyField(QStringLiteral("name"));
    // These editors are bound straight to the page's own source, which exists by now. They get no
    // kvEngineSource property, so the constructor leaves them alone. The widget must have a
    // binding as a direct child, as there is no test for null.
    auto generalEditor = [this](QWidget *w, const char *field, kv::PostMode mode) {
        auto *b = w->findChild<kv::FieldBinding *>(QString(), Qt::FindDirectChildrenOnly);
        b->setDataSource(DataSourceScaleGeneral);
        b->setDataField(QString::fromLatin1(field));
        b->setPostMode(mode);
        return w;
    };
    // The name is the key field of the cards, so it can be read here but not edited.
    auto *name = new kv::DBTextEdit;
    name->setReadOnly(true);
    cxGridScales->addRow(QStringLiteral("Name"), QStringLiteral("name"), generalEditor(name, "name", kv::PostMode::OnLeave));
    cxGridScalesDBCardView1type = new kv::DBLookupComboBox;
    cxGridScalesDBCardView1type->setObjectName(QStringLiteral("cxGridScalesDBCardView1type"));
    auto *typeModel = new KvLookupListModel(GetScaleSettings()->LookupTable(QStringLiteral("FDMemTableScaleType")), this);
    cxGridScalesDBCardView1type->setListModel(typeModel, KvLookupListModel::KeyRole);
    cxGridScales->addRow(QStringLiteral("Type"), QStringLiteral("type"),
                         generalEditor(cxGridScalesDBCardView1type, "type", kv::PostMode::OnLeave));
    // Picking a type also applies the defaults of that indicator to the settings. An exception
    // must not travel back through Qt's signal delivery, so it is caught and shown here.
    connect(cxGridScalesDBCardView1type, &kv::DBLookupComboBox::keyPicked, this, [](const QVariant &key) {
        try {
            GetScaleSettings()->ApplyIndicatorDefaults(key.toInt());
        } catch (...) {
            ShowExceptionBox(std::current_exception());
        }
    });
    cxGridScales->addRow(QStringLiteral("Description"), QStringLiteral("description"),
                         generalEditor(new kv::DBTextEdit, "description", kv::PostMode::OnLeave));
    auto *measurement = new kv::DBLookupComboBox;
    measurement->setListModel(
        new KvLookupListModel(GetScaleSettings()->LookupTable(QStringLiteral("FDMemTableMeasurementSystem")), this),
        KvLookupListModel::KeyRole);
    cxGridScales->addRow(QStringLiteral("Measurement system"), QStringLiteral("measurement_system"),
                         generalEditor(measurement, "measurement_system", kv::PostMode::AtOnce));
    cxGridScales->addRow(QStringLiteral("Increment size"), QStringLiteral("increment_size"),
                         generalEditor(new kv::DBTextEdit, "increment_size", kv::PostMode::OnLeave));
    cxGridScales->addCategory(QStringLiteral("Certification"));
    cxGridScales->addRow(QStringLiteral("Date"), QStringLiteral("certification_date"),
                         generalEditor(new kv::DBDateEdit, "certification_date", kv::PostMode::OnLeave));
    cxGridScales->addRow(QStringLiteral("Certification ID"), QStringLiteral("certification_id"),
                         generalEditor(new kv::DBTextEdit, "certification_id", kv::PostMode::OnLeave));
    cxGridScales->addRow(QStringLiteral("Certified by"), QStringLiteral("certified_by"),
                         generalEditor(new kv::DBTextEdit, "certified_by", kv::PostMode::OnLeave));
    cxGridScales->addCategory(QStringLiteral("Last Inspection"));
    cxGridScales->addRow(QStringLiteral("Date"), QStringLiteral("inspection_date"),
                         generalEditor(new kv::DBDateEdit, "inspection_date", kv::PostMode::OnLeave));
    cxGridScales->addRow(QStringLiteral("Inspection ID"), QStringLiteral("inspection_id"),
                         generalEditor(new kv::DBTextEdit, "inspection_id", kv::PostMode::OnLeave));
    cxGridScales->addRow(QStringLiteral("Inspected by"), QStringLiteral("inspected_by"),
                         generalEditor(new kv::DBTextEdit, "inspected_by", kv::PostMode::OnLeave));
    // Long indicator names do not widen the card; the list shows them whole.
    for (QComboBox *box : {static_cast<QComboBox *>(cxGridScalesDBCardView1type), static_cast<QComboBox *>(measurement)}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }
    // Supplies the text a card shows for a stored value. For type and measurement system the key
    // is looked up in the list; a key the list does not have gives an empty text.
    cxGridScales->setDisplay([typeModel, measurement](const QString &field, const QVariant &value) {
        KvLookupListModel *m = field == QLatin1String("type") ? typeModel
                               : field == QLatin1String("measurement_system")
                                   ? static_cast<KvLookupListModel *>(measurement->model())
                                   : nullptr;
        if (m) {
            const int row = m->rowOfKey(value);
            return row >= 0 ? m->data(m->index(row), Qt::DisplayRole).toString() : QString();
        }
        // A date value in ISO form keeps its first ten characters, yyyy-MM-dd, and loses the time
        // of day.
        if (field.endsWith(QLatin1String("_date")))
            return value.toString().left(10);
        return value.toString();
    });
    connect(cxGridScales, &kv::DBCardView::focusedRecordChanged, this,
            &TFrameSettingsScale::cxGridScalesDBCardView1FocusedRecordChanged);
    kv::LayoutItem *cards = addItem(group, QString(), cxGridScales);
    cards->setAlignHorz(kv::LayoutAlignHorz::Client);
    cards->setAlignVert(kv::LayoutAlignVert::Client);

    cxDBNavigator1 = named<kv::DBNavigator>(this, "cxDBNavigator1");
    for (kv::NavButton hidden : {kv::NavButton::PriorPage, kv::NavButton::NextPage, kv::NavButton::Edit,
                                 kv::NavButton::Post, kv::NavButton::Cancel})
        cxDBNavigator1->setButtonVisible(hidden, false);
    // The first custom button reports itself with index 0, and NavigatorButton opens the help page
    // for it. Without an image list it gets an empty icon.
    cxDBNavigator1->addCustomButton(MenuImages && MenuImages->MainMenu ? MenuImages->MainMenu->icon(MainMenuImage::Help)
                                                                       : QIcon(),
                                    QStringLiteral("Help"));
    cxDBNavigator1->setInfoText(QStringLiteral("Scale [RecordIndex] of [RecordCount]"));
    connect(cxDBNavigator1, &kv::DBNavigator::buttonClick, this, &TFrameSettingsScale::cxDBNavigator1ButtonsButtonClick);
    addItem(group, QString(), cxDBNavigator1);
}

void TFrameSettingsScale::BuildPortTab(kv::LayoutGroup *tab)
{
    // The editors for serial and network ports are all built here; DataSourceScalePortDataChange
    // then shows those that fit the record's device_layer.
    const char *src = "DataSourceScalePort";
    addItem(tab, QStringLiteral("Device type:"),
            lookup(this, "DBLookupComboBoxDeviceLayer", src, "device_layer", "FDMemTableDeviceLayer"));
    addItem(tab, QStringLiteral("Name:"),
            portNameLookup(this, "DBLookupComboBoxPortName", src));
    addItem(tab, QStringLiteral("IP address:"),
            bound<kv::DBTextEdit>(this, "cxDBTextEditIPAddress", src, "ip_address", kv::PostMode::AtOnce));
    addItem(tab, QStringLiteral("Port:"), portEdit(this, "cxDBTextEditTCPPort", src, "tcp_port"));
    addItem(tab, QStringLiteral("Baud rate:"), lookup(this, "DBLookupComboBoxBaudRate", src, "baud_rate", "FDMemTablePortBaudRate"));
    addItem(tab, QStringLiteral("Data bits:"), lookup(this, "DBLookupComboBoxDataBits", src, "data_bits", "FDMemTablePortDataBits"));
    addItem(tab, QStringLiteral("Parity:"), lookup(this, "DBLookupComboBoxParity", src, "parity", "FDMemTablePortParity"));
    addItem(tab, QStringLiteral("Stop bits:"), lookup(this, "DBLookupComboBoxStopBits", src, "stop_bits", "FDMemTablePortStopBits"));
    addItem(tab, QStringLiteral("Time out (ms):"), spin(this, "SpinEditTimeOut", src, "time_out", 0, 600000, 100));
    addItem(tab, QStringLiteral("Delay after port close (ms):"),
            spin(this, "SpinEditDelayAfterPortClose", src, "delay_after_port_close", 0, 2000, 50));
    kv::LayoutGroup *row = addGroup(tab, QStringLiteral("dxLayoutGroupPortSwitch"), QStringLiteral("New Group"), kHorizontal);
    dxToggleSwitchPortOpenClose = named<QCheckBox>(this, "dxToggleSwitchPortOpenClose");
    dxToggleSwitchPortOpenClose->setText(QStringLiteral("Closed"));
    dxToggleSwitchPortOpenClose->setProperty("HelpContext", HelpContextPort);
    // Bound to toggled, not clicked, so a setChecked from code opens or closes the port too. Where
    // only the look of the switch is to change, SetSwitchQuietly must be used.
    connect(dxToggleSwitchPortOpenClose, &QCheckBox::toggled, this, &TFrameSettingsScale::dxToggleSwitch1PropertiesChange);
    addItem(row, QString(), dxToggleSwitchPortOpenClose);
    QPushButton *help = helpButton(this, "cxButtonHelpPort");
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(HelpContextPort); });
    addItem(row, QString(), help);
    addItem(row, QString(),
            formatted(this, QStringLiteral("Use the Closed/Opened toggle switch to test whether data is being received "
                                           "from the digital weight indicator.<br><br>When the switch is in the Opened "
                                           "position, all data received from the digital weight indicator will be "
                                           "displayed in the <b>Scale data</b> control.")),
            QStringLiteral("LabelPortSwitchText"));
    cxLabelMyIPAddress = named<QLabel>(this, "cxLabelMyIPAddress");
    cxLabelMyIPAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addItem(tab, QStringLiteral("My IP Address:"), cxLabelMyIPAddress);
}

void TFrameSettingsScale::BuildDisplayTab(kv::LayoutGroup *tab)
{
    const char *src = "DataSourceKilvora";
    tab->setProperty("HelpContext", 4104);
    // Two columns, so the tab is no taller than the others: the editors, and
    // beside them the colours or the gauge's layout, caption and animation.
    kv::LayoutGroup *columns =
        addGroup(tab, QStringLiteral("dxLayoutGroupDisplayColumns"), QStringLiteral("New Group"), kHorizontal);
    kv::LayoutGroup *editors =
        addGroup(columns, QStringLiteral("dxLayoutGroupDisplayEditors"), QStringLiteral("New Group"), kVertical);
    kv::LayoutGroup *side =
        addGroup(columns, QStringLiteral("dxLayoutGroupDisplaySide"), QStringLiteral("New Group"), kVertical);
    addItem(editors, QStringLiteral("Display type:"),
            lookup(this, "cxDBLookupComboBoxGaugeScaleType", src, "scale_type", "FDMemTableGaugeScaleType"));
    addItem(editors, QStringLiteral("Display mode:"),
            lookup(this, "cxDBLookupComboBoxDisplayMode", src, "display_mode", "FDMemTableDisplayMode"));
    addItem(editors, QStringLiteral("Rotation:"),
            lookup(this, "cxDBLookupComboBoxRotationAngle", src, "rotation_angle", "FDMemTableRotationAngle"));
    // Made without entries, because the style names depend on the kind of gauge; ApplyDisplayKind
    // fills them in.
    cxDBComboBoxStyle = bound<kv::DBComboBox>(this, "cxDBComboBoxStyle", src, "style_name", kv::PostMode::AtOnce);
    addItem(editors, QStringLiteral("Style:"), cxDBComboBoxStyle);
    addItem(editors, QString(), check(this, "cxDBCheckBoxUseStyle", QStringLiteral("Use Style property"), src, "background_visible"));
    cxDBMaskEditCaptionFormat = bound<kv::DBTextEdit>(this, "cxDBMaskEditCaptionFormat", src, "caption_format", kv::PostMode::AtOnce);
    // A format consists of zeros alone and may be empty. Only its length counts for the preview,
    // one digit for each zero.
    cxDBMaskEditCaptionFormat->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("0*")), cxDBMaskEditCaptionFormat));
    connect(cxDBMaskEditCaptionFormat, &QLineEdit::textChanged, this,
            &TFrameSettingsScale::cxDBMaskEditCaptionFormatPropertiesChange);
    addItem(editors, QStringLiteral("Format:"), cxDBMaskEditCaptionFormat);
    cxMaskEditTestValue = named<QLineEdit>(this, "cxMaskEditTestValue");
    // Takes an optional sign, optional digits and point, and at least one digit at the end.
    // "-12.5" and ".5" match, while "12." is an unfinished entry on the way to "12.5".
    cxMaskEditTestValue->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[-+]?[0-9]*\\.?[0-9]+")), cxMaskEditTestValue));
    // Set before textChanged is connected, so the first value does not run the handler.
    cxMaskEditTestValue->setText(QStringLiteral("123456"));
    connect(cxMaskEditTestValue, &QLineEdit::textChanged, this, &TFrameSettingsScale::cxMaskEditTestValuePropertiesChange);
    addItem(editors, QStringLiteral("Test value:"), cxMaskEditTestValue);
    cxButton1 = named<QPushButton>(this, "cxButton1");
    cxButton1->setText(QStringLiteral("Default Settings"));
    connect(cxButton1, &QPushButton::clicked, this, &TFrameSettingsScale::cxButton1Click);
    addItem(editors, QString(), cxButton1);

    dxLayoutGroupDigitalScaleProperties =
        addGroup(side, QStringLiteral("dxLayoutGroupDigitalScaleProperties"), QStringLiteral("New Group"), kVertical);
    auto color = [this, src](const char *name, const char *field) {
        auto *c = bound<kv::DBColorEdit>(this, name, src, field, kv::PostMode::AtOnce);
        c->setStyleColor(palette().color(QPalette::Window));
        return c;
    };
    addItem(dxLayoutGroupDigitalScaleProperties, QStringLiteral("Background:"), color("dxDBColorEditBackground", "background_color"));
    kv::LayoutGroup *segments = addGroup(dxLayoutGroupDigitalScaleProperties, QStringLiteral("dxLayoutGroupSegmentColors"),
                                         QStringLiteral("Segment Colors"), kVertical);
    addItem(segments, QStringLiteral("Error:"), color("dxDBColorEditError", "pixel_color_error"));
    addItem(segments, QStringLiteral("Motion:"), color("dxDBColorEditMotion", "pixel_color_motion"));
    addItem(segments, QStringLiteral("Off:"), color("dxDBColorEditOff", "pixel_color_off"));
    addItem(segments, QStringLiteral("Stable:"), color("dxDBColorEditStable", "pixel_color_on"));

    // For kind 1 ApplyDisplayKind hides Caption and Animation, which leaves Layout as the only one
    // of these tabs.
    kv::LayoutGroup *tabs = addGroup(side, QStringLiteral("dxLayoutGroupDisplayTabs"), QStringLiteral("New Group"), kTabbed);
    kv::LayoutGroup *layout = addGroup(tabs, QStringLiteral("dxLayoutGroupLayout"), QStringLiteral("Layout"), kVertical);
    const char *lay = "DataSourceKilvoraLayout";
    addItem(layout, QStringLiteral("Position type:"), lookup(this, "LayoutPosType", lay, "pos_type", "FDMemTablePositionType"));
    // Factors and pixel positions are two ways to place the gauge. Both pairs are built, and
    // ApplyLayoutField shows the one that pos_type calls for.
    addItem(layout, QStringLiteral("Factor X:"), factor(this, "LayoutFactorX", lay, "pos_factor_x"));
    addItem(layout, QStringLiteral("Factor Y:"), factor(this, "LayoutFactorY", lay, "pos_factor_y"));
    addItem(layout, QStringLiteral("X:"), spin(this, "LayoutX", lay, "pos_x", -100000, 100000, 1));
    addItem(layout, QStringLiteral("Y:"), spin(this, "LayoutY", lay, "pos_y", -100000, 100000, 1));
    kv::LayoutGroup *caption = addGroup(tabs, QStringLiteral("dxLayoutGroupCaption"), QStringLiteral("Caption"), kVertical);
    const char *cap = "DataSourceKilvoraCaption";
    addItem(caption, QStringLiteral("Factor X:"), factor(this, "CaptionFactorX", cap, "pos_factor_x"));
    addItem(caption, QStringLiteral("Factor Y:"), factor(this, "CaptionFactorY", cap, "pos_factor_y"));
    addItem(caption, QStringLiteral("Color:"), bound<kv::DBColorEdit>(this, "CaptionColor", cap, "font_color", kv::PostMode::AtOnce));
    auto *font = bound<kv::DBFontNameComboBox>(this, "CaptionFont", cap, "font_name", kv::PostMode::AtOnce);
    // A long family name does not widen the tab; the list shows it whole.
    font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    font->setMinimumContentsLength(12);
    addItem(caption, QStringLiteral("Font:"), font);
    addItem(caption, QStringLiteral("Size:"), spin(this, "CaptionSize", cap, "font_size", 1, 400, 1));
    auto *styles = named<QComboBox>(this, "CaptionStyle");
    styles->addItem(QStringLiteral("None selected"));
    styles->setEnabled(false);
    addItem(caption, QStringLiteral("Style:"), styles);
    addItem(caption, QStringLiteral("Rotation angle:"), spin(this, "CaptionRotation", cap, "rotation_angle", 0, 360, 1));
    addItem(caption, QString(), check(this, "CaptionVisible", QStringLiteral("Visible"), cap, "visible"));
    kv::LayoutGroup *animation = addGroup(tabs, QStringLiteral("dxLayoutGroupAnimation"), QStringLiteral("Animation"), kVertical);
    const char *ani = "DataSourceKilvoraAnimation";
    addItem(animation, QStringLiteral("Effect:"), lookup(this, "AnimationEffect", ani, "transition_effect", "FDMemTableTransitionEffect"));
    addItem(animation, QStringLiteral("Mode:"),
            lookup(this, "AnimationMode", ani, "transition_effect_mode", "FDMemTableTransitionEffectMode"));
    addItem(animation, QStringLiteral("Interval:"), spin(this, "AnimationInterval", ani, "interval", 0, 5000, 100));
    addItem(animation, QString(), check(this, "AnimationEnabled", QStringLiteral("Enabled"), ani, "enabled"));

    QPushButton *help = helpButton(this, "cxButtonHelpDisplay");
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(HelpContextDisplay); });
    addItem(tab, QString(), help)->setAlignHorz(kv::LayoutAlignHorz::Right);
}

void TFrameSettingsScale::BuildDataPacketTab(kv::LayoutGroup *tab)
{
    const char *src = "DataSourceScaleDataPacket";
    kv::LayoutGroup *row = addGroup(tab, QStringLiteral("dxLayoutGroupDataPacketRow"), QStringLiteral("New Group"), kHorizontal);
    kv::LayoutGroup *editors = addGroup(row, QStringLiteral("dxLayoutGroupDataPacketEditors"), QStringLiteral("New Group"), kVertical);
    for (auto [name, caption, field] : {std::tuple{"StartString", "Start:", "start_string"},
                                        std::tuple{"EndString", "End:", "end_string"}}) {
        // Posted on leaving, so CheckCaretText judges the finished text and not each step of
        // typing. The two editors differ only in name, caption and field.
        auto *c = bound<kv::DBComboBox>(this, name, src, field, kv::PostMode::OnLeave);
        c->setEditable(true);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12); // room for a few markers in caret notation
        c->setItems(caretDropDown());
        c->binding()->setCheck(&TFrameSettingsScale::CheckCaretText);
        addItem(editors, QString::fromLatin1(caption), c);
    }
    addItem(editors, QStringLiteral("Packet length:"), spin(this, "PacketSize", src, "length", 0, 64, 1));
    kv::LayoutGroup *optional = addGroup(editors, QStringLiteral("dxLayoutGroupOptional"), QStringLiteral("Optional"), kVertical);
    // As wide as the column: a group kept at its own width is measured for
    // the column's width and then wraps its text into more lines than that.
    optional->setAlignHorz(kv::LayoutAlignHorz::Client);
    // Spanning the group, the wrapped text gets the height its lines need.
    addItem(optional, QString(),
            formatted(this, QStringLiteral("You can use these settings to extract a weight from a specific location "
                                           "within a Data Packet.<br>Values that are less than or equal to 1 will be ignored.")),
            QStringLiteral("LabelOptionalText"))
        ->setAlignHorz(kv::LayoutAlignHorz::Client);
    // The range starts at 1, which by the text above is ignored; the position counts from 2
    // upwards.
    addItem(optional, QStringLiteral("Start position:"), spin(this, "StartPosition", src, "start_condition", 1, 64, 1));
    addItem(optional, QStringLiteral("End position:"), spin(this, "EndPosition", src, "end_condition", 1, 64, 1));
    kv::LayoutGroup *side = addGroup(row, QStringLiteral("dxLayoutGroupDataPacketHelp"), QStringLiteral("New Group"), kVertical);
    QPushButton *help = helpButton(this, "cxButtonHelpDataPacket");
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(HelpContextDataPacket); });
    addItem(side, QString(), help);
    addItem(side, QString(),
            formatted(this, QStringLiteral(
                                "A Data Packet consists of a string of characters that either:<br><br>"
                                "<i>a</i>. Begins with <b>Start</b> string and ends with <b>End</b> string<br>"
                                "<i>b</i>. Contains exactly the number of characters specified by the <b>Packet length</b> property"
                                "<br><br>When debugging, try setting <b>Packet length</b> to 1 and uncheck <b>Show control "
                                "characters</b>.<br><br>Each character that is received will appear on the <b>Scale data</b> control.")),
            QStringLiteral("LabelDataPacketText"));
}

void TFrameSettingsScale::BuildConditionsTab(kv::LayoutGroup *tab)
{
    cxGridStatusConditions = named<kv::DBGrid>(this, "cxGridStatusConditions");
    cxGridStatusConditions->setProperty("HelpContext", 4110);
    kv::GridColumn name(QStringLiteral("Name"), QStringLiteral("name"));
    name.visible = false;
    name.readOnly = true;
    kv::GridColumn description(QStringLiteral("Description"), QStringLiteral("description"), kv::GridEditor::ComboBox);
    description.items = {QStringLiteral("Motion"),      QStringLiteral("Negative"), QStringLiteral("Overrange"),
                         QStringLiteral("Units"),       QStringLiteral("CmdGrossNet"), QStringLiteral("CmdRead"),
                         QStringLiteral("CmdTare"),     QStringLiteral("CmdUnits"), QStringLiteral("CmdZero")};
    // One row for each of the nine names above, so the list opens without scrolling.
    description.dropDownRows = 9;
    kv::GridColumn message(QStringLiteral("Message"), QStringLiteral("msg"));
    kv::GridColumn text(QStringLiteral("String"), QStringLiteral("condition_str"));
    kv::GridColumn pos(QStringLiteral("Position"), QStringLiteral("pos"));
    pos.visible = false;
    kv::GridColumn enabled(QStringLiteral("Enabled"), QStringLiteral("enabled"), kv::GridEditor::CheckBox);
    kv::GridColumn severity(QStringLiteral("Type"), QStringLiteral("severity"), kv::GridEditor::Lookup);
    severity.lookup = new KvLookupListModel(GetScaleSettings()->LookupTable(QStringLiteral("FDMemTableScaleConditionSeverity")), this);
    severity.lookupKeyRole = KvLookupListModel::KeyRole;
    cxGridStatusConditions->setColumns({name, description, message, text, pos, enabled, severity});
    // The record number goes along so that the duplicate test can leave out the row being edited.
    // A text returned from the check refuses the value, and the rejected signal below brings the
    // reason to the person.
    cxGridStatusConditions->model()->setCheck(
        [this](int recNo, const QString &field, const QVariant &value) { return CheckConditionCell(recNo, field, value); });
    connect(cxGridStatusConditions->model(), &kv::DBTableModel::rejected, this, [this](const QString &why) {
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Warning;
        request.caption = QStringLiteral("Status Conditions");
        request.text = why;
        kv::prompt(request, this);
    });
    // Unlike the scale navigator, this one keeps its Post and Cancel buttons, because a condition
    // is edited as a row of its own.
    kv::DBNavigator *nav = cxGridStatusConditions->navigator();
    for (kv::NavButton hidden : {kv::NavButton::PriorPage, kv::NavButton::NextPage, kv::NavButton::Edit})
        nav->setButtonVisible(hidden, false);
    nav->addCustomButton(MenuImages && MenuImages->MainMenu ? MenuImages->MainMenu->icon(MainMenuImage::Help) : QIcon(),
                         QStringLiteral("Help"));
    // The Delete key is blocked in the grid: this button is the only way a
    // condition goes, one click beside Save, and nothing brings it back.
    nav->setDeleteQuestion([] {
        // The text is put together when the question is asked, from the current record of
        // QueryScaleCondition, so it names the row that is about to go.
        const QString named =
            GetScaleSettings()->QueryScaleCondition->FieldByName(QStringLiteral("description")).AsString();
        return named.trimmed().isEmpty()
                   ? QStringLiteral("Delete the status condition without a description?")
                   : QStringLiteral("Delete the status condition \"%1\"?").arg(named);
    });
    // Only the help button is answered here. For the others handled stays untouched, and the
    // navigator does its own work, the delete question included.
    connect(nav, &kv::DBNavigator::buttonClick, this, [this](kv::NavButton b, int custom, bool &handled) {
        if (b == kv::NavButton::Custom && custom == 0) {
            ShowHelp(HelpContextConditions);
            handled = true;
        }
    });
    kv::LayoutItem *grid = addItem(tab, QString(), cxGridStatusConditions);
    grid->setAlignHorz(kv::LayoutAlignHorz::Client);
    grid->setAlignVert(kv::LayoutAlignVert::Client);
}

void TFrameSettingsScale::BuildServerTab(kv::LayoutGroup *tab)
{
    kv::LayoutGroup *http = addGroup(tab, QStringLiteral("dxLayoutGroupHTTPServer"), QStringLiteral("HTTP Server"), kVertical);
    const char *src = "DataSourceScaleServer";
    addItem(http, QStringLiteral("Port:"), portEdit(this, "cxDBTextEditHTTPServerPort", src, "port"));
    addItem(http, QStringLiteral("Update interval:"), spin(this, "cxDBSpinEditUpdateInterval", src, "update_interval", 0, 60000, 1000));
    kv::LayoutGroup *link = addGroup(http, QStringLiteral("dxLayoutGroupLink"), QStringLiteral("New Group"), kHorizontal);
    // Left without a text here; ShowLinkUrl fills it with a link and ShowLinkPlain with text that
    // cannot be clicked.
    dxFormattedLabel1 = named<QLabel>(this, "dxFormattedLabel1");
    OpenLinksWithMessage(dxFormattedLabel1);
    addItem(link, QStringLiteral("Link:"), dxFormattedLabel1);
    cxButton2 = named<QPushButton>(this, "cxButton2");
    cxButton2->setToolTip(QStringLiteral("Copy Scale data to Clipboard"));
    if (MenuImages && MenuImages->MainMenu)
        cxButton2->setIcon(MenuImages->MainMenu->icon(MainMenuImage::CopyToClipboard));
    connect(cxButton2, &QPushButton::clicked, this, &TFrameSettingsScale::cxButton2Click);
    addItem(link, QString(), cxButton2);

    kv::LayoutGroup *udp = addGroup(tab, QStringLiteral("dxLayoutGroupUDPClient"), QStringLiteral("UDP Client"), kVertical);
    // These editors depend on the engine alone: the page makes no source of its own for the UDP
    // client, so no handler here follows its changes.
    const char *usrc = "DataSourceScaleUDPClient";
    addItem(udp, QStringLiteral("Host:"), bound<kv::DBTextEdit>(this, "UDPClientHost", usrc, "ip_address", kv::PostMode::AtOnce));
    addItem(udp, QStringLiteral("Port:"), portEdit(this, "UDPClientPort", usrc, "port"));
    addItem(udp, QString(), check(this, "UDPClientEnabled", QStringLiteral("UDP Client enabled"), usrc, "enabled"));
}

void TFrameSettingsScale::BuildRemoteDisplayTab(kv::LayoutGroup *tab)
{
    // Has the same kinds of editors as the port tab, but over the remote display's own record.
    // DataSourceScaleRemoteDisplayPortDataChange decides which of them show.
    const char *src = "DataSourceScaleRemoteDisplayPort";
    addItem(tab, QStringLiteral("Device type:"), lookup(this, "RDDeviceLayer", src, "device_layer", "FDMemTableDeviceLayer"));
    addItem(tab, QStringLiteral("Name:"), portNameLookup(this, "RDPortName", src));
    addItem(tab, QStringLiteral("IP Address:"), bound<kv::DBTextEdit>(this, "RDIPAddress", src, "ip_address", kv::PostMode::AtOnce));
    addItem(tab, QStringLiteral("Port:"), portEdit(this, "RDTCPPort", src, "tcp_port"));
    addItem(tab, QStringLiteral("Baud rate:"), lookup(this, "RDBaudRate", src, "baud_rate", "FDMemTablePortBaudRate"));
    addItem(tab, QStringLiteral("Data bits:"), lookup(this, "RDDataBits", src, "data_bits", "FDMemTablePortDataBits"));
    addItem(tab, QStringLiteral("Parity:"), lookup(this, "RDParity", src, "parity", "FDMemTablePortParity"));
    addItem(tab, QStringLiteral("Stop bits:"), lookup(this, "RDStopBits", src, "stop_bits", "FDMemTablePortStopBits"));
    auto *timeOut = spin(this, "RDTimeOut", src, "time_out", 0, 5000, 100);
    timeOut->setSuffix(QStringLiteral(" ms"));
    addItem(tab, QStringLiteral("Time out:"), timeOut)->setVisible(false);
    auto *delay = spin(this, "RDDelayAfterPortClose", src, "delay_after_port_close", 0, 2000, 50);
    delay->setSuffix(QStringLiteral(" ms"));
    addItem(tab, QStringLiteral("Delay after port close:"), delay);
    addItem(tab, QString(), check(this, "RDSendRawString", QStringLiteral("Send raw scale data"), src, "send_raw_string"));
}

void TFrameSettingsScale::BuildDataLog(kv::LayoutGroup *group)
{
    cxMemo1 = named<QPlainTextEdit>(this, "cxMemo1");
    cxMemo1->setReadOnly(true);
    // A scroll bar that is there from the start keeps the text width the same when the log grows
    // beyond the visible height.
    cxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemo1->setProperty("HelpContext", 5800);
    cxMemo1->setMinimumSize(320, 120);
    connect(cxMemo1, &QPlainTextEdit::textChanged, this, &TFrameSettingsScale::cxMemo1PropertiesChange);
    kv::LayoutItem *memo = addItem(group, QString(), cxMemo1);
    memo->setAlignHorz(kv::LayoutAlignHorz::Client);
    memo->setAlignVert(kv::LayoutAlignVert::Client);
    kv::LayoutGroup *bar = addGroup(group, QStringLiteral("dxLayoutGroupLogButtons"), QStringLiteral("New Group"), kHorizontal);
    bar->setAlignHorz(kv::LayoutAlignHorz::Client);
    bar->setAllowWrapItems(true);
    // The button triggers the action, so both take the same path. Icon and tooltip are copied
    // once; a later change to the action would not reach the button.
    auto button = [this](const char *name, QAction *action, const QString &text) {
        auto *b = named<QPushButton>(this, name);
        b->setText(text);
        b->setIcon(action->icon());
        b->setToolTip(action->toolTip());
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    cxButtonSaveAs = button("cxButtonSaveAs", ActionSaveAs, ActionSaveAs->text());
    cxButtonPrint = button("cxButtonPrint", ActionPrint, ActionPrint->text());
    addItem(bar, QString(), cxButtonSaveAs);
    addItem(bar, QString(), cxButtonPrint);
    cxButtonCopyToClipboard = named<QPushButton>(this, "cxButtonCopyToClipboard");
    cxButtonCopyToClipboard->setText(QStringLiteral("Copy"));
    cxButtonCopyToClipboard->setToolTip(QStringLiteral("Copy Scale data to Clipboard"));
    // The engine is read when the button is clicked, because it does not exist yet while the form
    // is being built.
    connect(cxButtonCopyToClipboard, &QPushButton::clicked, this, [this] { m_engine->LogControlCopyToClipboard->trigger(); });
    addItem(bar, QString(), cxButtonCopyToClipboard);
    cxFontNameComboBox1 = named<QFontComboBox>(this, "cxFontNameComboBox1");
    cxFontNameComboBox1->setFontFilters(QFontComboBox::MonospacedFonts);
    // Editable, so that a family missing from the list of fixed-pitch fonts can still be named.
    cxFontNameComboBox1->setEditable(true);
    connect(cxFontNameComboBox1, &QFontComboBox::currentTextChanged, this,
            &TFrameSettingsScale::cxFontNameComboBox1PropertiesChange);
    addItem(bar, QStringLiteral("Font:"), cxFontNameComboBox1);
    cxSpinEdit1 = named<QSpinBox>(this, "cxSpinEdit1");
    cxSpinEdit1->setRange(1, 72);
    connect(cxSpinEdit1, &QSpinBox::valueChanged, this, &TFrameSettingsScale::cxSpinEdit1PropertiesChange);
    addItem(bar, QStringLiteral("Size:"), cxSpinEdit1);
    cxCheckBox1 = named<QCheckBox>(this, "cxCheckBox1");
    cxCheckBox1->setText(QStringLiteral("Show control characters"));
    connect(cxCheckBox1, &QCheckBox::toggled, this, &TFrameSettingsScale::cxCheckBox1PropertiesChange);
    addItem(bar, QString(), cxCheckBox1);
    cxButtonLogClear = named<QPushButton>(this, "cxButtonLogClear");
    cxButtonLogClear->setText(QStringLiteral("Clear"));
    cxButtonLogClear->setToolTip(QStringLiteral("Clear Scale data"));
    connect(cxButtonLogClear, &QPushButton::clicked, this, [this] { m_engine->LogControlClear->trigger(); });
    addItem(bar, QString(), cxButtonLogClear);
}

// --- port switch and locking

void TFrameSettingsScale::SetSwitchQuietly(bool on)
{
    // toggled would run the connect or disconnect action, which must not happen when the switch
    // only follows the port. The caption is set here as well, so each change of state has to pass
    // through this method to keep it right.
    const QSignalBlocker block(dxToggleSwitchPortOpenClose);
    dxToggleSwitchPortOpenClose->setChecked(on);
    dxToggleSwitchPortOpenClose->setText(on ? QStringLiteral("Opened") : QStringLiteral("Closed"));
}

// Only starts the action; where the switch ends up depends on the result. If the port fails to
// open at once, PortConnectExecute has set it back to off before this method returns.
void TFrameSettingsScale::dxToggleSwitch1PropertiesChange()
{
    if (dxToggleSwitchPortOpenClose->isChecked())
        PortConnect->trigger();
    else
        PortDisconnect->trigger();
}

QString TFrameSettingsScale::ServerAddress() const
{
    return m_engine->GetServerAddressText();
}

void TFrameSettingsScale::ShowLinkUrl(const QString &address)
{
    const QString escaped = address.toHtmlEscaped();
    dxFormattedLabel1->setTextFormat(Qt::RichText);
    dxFormattedLabel1->setText(QStringLiteral("<a href=\"http://%1\">%1</a>").arg(escaped));
}

// The plain format shows the text as it is, with no markup read and nothing to click.
void TFrameSettingsScale::ShowLinkPlain(const QString &text)
{
    dxFormattedLabel1->setTextFormat(Qt::PlainText);
    dxFormattedLabel1->setText(text);
}

// No link when the status page did not start: its port may serve another scale.
void TFrameSettingsScale::ShowServerLink()
{
    if (m_engine->IdTCPServer1->isActive())
        ShowLinkUrl(ServerAddress());
    else
        ShowLinkPlain(ServerAddress());
}

// The one test for the position of the switch and for the locked editors, so the two cannot
// disagree. It may be called without an engine and is false then.
bool TFrameSettingsScale::PortBusy() const
{
    if (!m_engine)
        return false;
    if (m_engine->IsPortOpen())
        return true;
    // A connection on its way counts: its settings must not change under it.
    return m_followedLink && m_followedLink->state() == kv::PortLink::State::Opening;
}

void TFrameSettingsScale::FollowScaleLink()
{
    // The engine receives through one of two objects, chosen by its device layer: the UDP server
    // or the scale port. The page follows the state of the one in use, as an opening may end long
    // after the action has returned.
    kv::PortLink *link = m_engine->DeviceLayer == kv::PortSettings::Udp ? static_cast<kv::PortLink *>(m_engine->UDPServer1)
                                                                          : m_engine->ScalePort;
    // Without this test a second connect on the same link would attach the slots again, and one
    // opening would run the handlers twice.
    if (m_followedLink == link)
        return;
    if (m_followedLink)
        m_followedLink->disconnect(this);
    m_followedLink = link;
    if (!link)
        return;
    connect(link, &kv::PortLink::opened, this, &TFrameSettingsScale::ScaleLinkOpened);
    connect(link, &kv::PortLink::closed, this, &TFrameSettingsScale::ScaleLinkClosed);
    // PortBusy tells a failed opening from an error on a port that remains open; in the second
    // case the switch stays on.
    connect(link, &kv::PortLink::errorOccurred, this, [this] {
        // A connection that could not be made leaves the switch off.
        if (!PortBusy())
            ScaleLinkClosed();
    });
}

void TFrameSettingsScale::ScaleLinkOpened()
{
    if (!m_engine)
        return;
    SetSwitchQuietly(true);
    // With server port 0 the link label is left as it is.
    if (GetScaleSettings()->GetServerPort() != 0)
        ShowServerLink();
    LockPortEditors();
}

void TFrameSettingsScale::ScaleLinkClosed()
{
    if (!m_engine)
        return;
    // The state is asked for again and not taken as off: if a closed signal comes in while the
    // link is opening anew, the switch stays on.
    SetSwitchQuietly(PortBusy());
    LockPortEditors();
}

void TFrameSettingsScale::PortConnectExecute()
{
    m_engine->PortConnect->trigger();
    // An opening that ends inside the trigger may have been signalled before the page was
    // listening to this link. The lines below therefore read the state and do not wait for a
    // signal.
    FollowScaleLink();
    // The switch shows what really happens: on while open or opening, off
    // when the open failed at once; a later open or failure moves it again.
    const bool busy = PortBusy();
    SetSwitchQuietly(busy);
    // Tests for open, not busy: while the port is still opening, the link waits for
    // ScaleLinkOpened.
    if (m_engine->IsPortOpen() && GetScaleSettings()->GetServerPort() != 0)
        ShowServerLink();
    LockPortEditors();
}

void TFrameSettingsScale::PortDisconnectExecute()
{
    m_engine->PortDisconnect->trigger();
    SetSwitchQuietly(PortBusy());
    // With no data coming in, a digital gauge goes back to the test value in place of the last
    // weight.
    if (auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(m_engine->GaugeScale))
        digital->setValue(cxMaskEditTestValue->text());
    // The address stays readable, but it is no longer a link.
    ShowLinkPlain(ServerAddress());
    LockPortEditors();
}

// Called after each step that may change the port's state. The listed editors and the whole
// Display tab are open only while no port is open or opening. Names without an item are passed
// over.
void TFrameSettingsScale::LockPortEditors()
{
    const bool free = !PortBusy();
    for (const char *name : {"DBLookupComboBoxDeviceLayer", "DBLookupComboBoxPortName", "cxDBTextEditIPAddress",
                             "cxDBTextEditTCPPort", "cxDBTextEditHTTPServerPort", "cxDBSpinEditUpdateInterval",
                             "RDDeviceLayer", "RDPortName", "RDIPAddress", "RDTCPPort", "cxMaskEditTestValue"}) {
        if (kv::LayoutItem *item = Item(QString::fromLatin1(name)))
            item->setEnabled(free);
    }
    if (kv::LayoutElement *tab = Element(QStringLiteral("dxLayoutGroupTabDisplay")))
        tab->setEnabled(free);
}

void TFrameSettingsScale::cxGridScalesDBCardView1FocusedRecordChanged()
{
    // The open port belongs to the scale that was shown before. setChecked raises toggled and so
    // runs the whole disconnect. m_constructed keeps out focus changes while the page is built or
    // deleted.
    if (m_constructed && dxToggleSwitchPortOpenClose->isChecked())
        dxToggleSwitchPortOpenClose->setChecked(false);
}

// --- navigator

void TFrameSettingsScale::EnablePropertiesTabs()
{
    // An empty set stands at its beginning and its end at once. The record count is asked as well,
    // and the tabs are usable only if both tests find a record.
    kvdb::Dataset *general = GetScaleSettings()->QueryScaleGeneral;
    dxLayoutControl1GroupProperties->setEnabled(!(general->Bof() && general->Eof()) && general->RecordCount() > 0);
}

void TFrameSettingsScale::cxDBNavigator1ButtonsButtonClick(kv::NavButton button, int custom, bool &handled)
{
    // Said at this level: no error passes through the navigator's signal.
    try {
        NavigatorButton(button, custom, handled);
    } catch (...) {
        // After an error the click still counts as handled, so the navigator does not go on to
        // carry out the step in its own way.
        handled = true;
        ShowExceptionBox(std::current_exception());
    }
}

void TFrameSettingsScale::NavigatorButton(kv::NavButton button, int custom, bool &handled)
{
    // An open grid cell is written (or asked about) before the scale is
    // added, deleted, undone or left, as Tab would write it.
    if (button != kv::NavButton::Custom && !kv::SettleEdits(cxGridStatusConditions)) {
        // The cell could not be settled, or the person wants to go on with it. The click ends here
        // and the scale stays as it is.
        handled = true;
        return;
    }
    // handled is set before the work begins, so a step that is declined or throws is not repeated
    // by the navigator. Buttons that reach the default, such as the moves between records, keep
    // the navigator's own action.
    switch (button) {
    case kv::NavButton::Insert:
        handled = true;
        m_engine->ScaleNew->trigger();
        EnablePropertiesTabs();
        break;
    case kv::NavButton::Delete: {
        handled = true;
        TDMScaleSettings *store = GetScaleSettings();
        if (store->QueryScaleGeneral->IsEmpty())
            break;
        QString question =
            QStringLiteral("Delete the scale \"%1\" with all of its settings?").arg(store->GetScaleName());
        // Deleting drops every change not stored first: one refused earlier goes too.
        if (store->HasRefusedChanges())
            question +=
                QStringLiteral("\n\nChanges that the database refused earlier and that are not stored yet "
                               "are dropped too.");
        if (!kv::confirmDelete(question, this))
            break;
        m_engine->ScaleDelete->trigger();
        // With the last scale gone there is nothing to edit, and the tabs are disabled.
        EnablePropertiesTabs();
        break;
    }
    case kv::NavButton::Post:
        handled = true;
        m_engine->ScaleSave->trigger();
        break;
    // The refresh button stands for undo here: it triggers the engine's ScaleUndo.
    case kv::NavButton::Refresh:
        handled = true;
        m_engine->ScaleUndo->trigger();
        break;
    case kv::NavButton::Custom:
        if (custom == 0) {
            handled = true;
            ShowHelp(HelpContextScales);
        }
        break;
    default:
        break;
    }
}

// Covers changes that do not come from the navigator's buttons: whenever the general set changes
// state, the tabs are enabled only if it has a record.
void TFrameSettingsScale::DataSourceScaleGeneralStateChange()
{
    if (m_constructed)
        dxLayoutControl1GroupProperties->setEnabled(GetScaleSettings()->QueryScaleGeneral->RecordCount() > 0);
}

// --- visibility

void TFrameSettingsScale::DataSourceScalePortDataChange(kvdb::DataSource *sender, kvdb::Field *field)
{
    if (!m_engine || !acts(sender, field))
        return;
    // Only device_layer decides which editors show, so a change to another field costs no layout.
    // A null field means a new record and goes on.
    if (field && fieldName(field) != QLatin1String("device_layer"))
        return;
    kvdb::Dataset *ds = sender->DataSet();
    // A database without this column knows serial ports only: the layer counts as 0, and the
    // device type chooser is hidden further down.
    const bool hasColumn = ds->FindField(QStringLiteral("device_layer")) != nullptr;
    const int layer = hasColumn ? intOf(ds, QStringLiteral("device_layer")) : 0;
    const bool serial = layer == 0;
    const LayoutUpdate batch(dxLayoutControl1);
    // Layer 0 shows the port name and the serial settings, 1 the address and the TCP port, and 2
    // the port alone. A record with layer 2 thus hides name, address and baud rate.
    setItemVisible(QStringLiteral("DBLookupComboBoxPortName"), serial);
    setItemVisible(QStringLiteral("cxDBTextEditIPAddress"), layer == 1);
    setItemVisible(QStringLiteral("cxDBTextEditTCPPort"), layer == 1 || layer == 2);
    for (const char *name : {"DBLookupComboBoxBaudRate", "DBLookupComboBoxDataBits", "DBLookupComboBoxParity",
                             "DBLookupComboBoxStopBits", "SpinEditDelayAfterPortClose"})
        setItemVisible(QString::fromLatin1(name), serial);
    setItemVisible(QStringLiteral("DBLookupComboBoxDeviceLayer"), hasColumn);
    setItemVisible(QStringLiteral("SpinEditTimeOut"), true);
}

void TFrameSettingsScale::DataSourceScaleRemoteDisplayPortDataChange(kvdb::DataSource *sender, kvdb::Field *field)
{
    if (!m_engine || !acts(sender, field))
        return;
    if (field && fieldName(field) != QLatin1String("device_layer"))
        return;
    // Here there are just two forms: 0 is serial, and any other value shows both address and port,
    // also 2, which hides the address on the port tab. An absent column reads as 0.
    const bool serial = intOf(sender->DataSet(), QStringLiteral("device_layer")) == 0;
    const LayoutUpdate batch(dxLayoutControl1);
    setItemVisible(QStringLiteral("RDPortName"), serial);
    setItemVisible(QStringLiteral("RDIPAddress"), !serial);
    setItemVisible(QStringLiteral("RDTCPPort"), !serial);
    for (const char *name : {"RDBaudRate", "RDDataBits", "RDParity", "RDStopBits", "RDDelayAfterPortClose"})
        setItemVisible(QString::fromLatin1(name), serial);
    setItemVisible(QStringLiteral("RDTimeOut"), false);
}

// --- preview

void TFrameSettingsScale::ApplyDisplayKind(int kind, bool hasKindColumn, int backgroundVisible)
{
    // Kind 1 is the digital gauge. It shows the display mode, and the colours too if
    // background_visible is 0; the other kinds show caption and animation. Kind 1 with
    // background_visible 1 therefore shows the mode without the colours.
    const LayoutUpdate batch(dxLayoutControl1);
    QStringList styles;
    GetGaugeStyleNames(GaugeScaleKind(kind), styles);
    cxDBComboBoxStyle->setItems(styles);
    setItemVisible(QStringLiteral("cxDBLookupComboBoxDisplayMode"), kind == 1);
    if (dxLayoutGroupDigitalScaleProperties)
        dxLayoutGroupDigitalScaleProperties->setVisible(kind == 1 && backgroundVisible == 0);
    setItemVisible(QStringLiteral("dxLayoutGroupAnimation"), kind != 1);
    setItemVisible(QStringLiteral("dxLayoutGroupCaption"), kind != 1);
    // Only kind 2 can be turned. Without the column the constructor has hidden the chooser, and it
    // must stay hidden.
    if (GetScaleSettings()->QueryKilvora->FindField(QStringLiteral("rotation_angle")))
        setItemVisible(QStringLiteral("cxDBLookupComboBoxRotationAngle"), kind == 2);
    Q_UNUSED(hasKindColumn);
}

// The engine is not told about the new scale here. Both callers go on to AttachPreview, which
// hands it over, and a new caller has to do the same.
void TFrameSettingsScale::RebuildPreview(int kind)
{
    dxGaugeControl1->clear();
    AddGaugeScale(GaugeScaleKind(kind), dxGaugeControl1);
    m_previewKind = kind;
}

// Only a digital scale is kept for the next record; any other kind fails the cast and is built
// again.
bool TFrameSettingsScale::PreviewFitsKind(int kind) const
{
    // A digital scale takes every setting it shows from the record again when
    // attached (digits, style, mode, colours, the idle text), so the one built
    // for this kind serves the next record as a new one would.
    return kind == m_previewKind && dxGaugeControl1->scaleCount() == 1
           && dynamic_cast<kv::GaugeDigitalScale *>(dxGaugeControl1->scale(0)) != nullptr;
}

void TFrameSettingsScale::AttachPreview()
{
    kv::GaugeScale *scale = dxGaugeControl1->scaleCount() > 0 ? dxGaugeControl1->scale(0) : nullptr;
    // If no scale was made for the kind, the engine gives up the gauge and the log, so it does not
    // write for a preview that is not there.
    if (!scale) {
        m_engine->AttachGaugeScale(nullptr);
        m_engine->LogControl = nullptr;
        return;
    }
    AddGaugeScaleCaption(scale);
    // Called directly with a null field, so that all caption and layout values reach the new
    // scale. The caption must have been added by then, because ApplyCaptionField works on the
    // scale's first one. While its set is in Edit a handler returns without doing so.
    DataSourceKilvoraCaptionDataChange(DataSourceKilvoraCaption, nullptr);
    DataSourceKilvoraLayoutDataChange(DataSourceKilvoraLayout, nullptr);
    m_engine->AttachGaugeScale(scale);
    m_engine->LogControl = cxMemo1;
    m_engine->SetIdleText(cxMaskEditTestValue->text());
    // The gauge now stands for another record or another kind, so data from the port opened for
    // the earlier one must not go on.
    m_engine->PortDisconnect->trigger();
    // The port closed with it: the switch says so.
    SetSwitchQuietly(m_engine->IsPortOpen());
    LockPortEditors();
}

void TFrameSettingsScale::DataSourceKilvoraDataChange(kvdb::DataSource *sender, kvdb::Field *field)
{
    if (!m_engine || !acts(sender, field))
        return;
    kvdb::Dataset *ds = sender->DataSet();
    const bool hasKind = ds->FindField(QStringLiteral("scale_type")) != nullptr;
    try {
        // A null field means another record: the page is set up from the whole of it, first the
        // editors that show, then the preview. The branches further down handle one changed field
        // each.
        if (!field) {
            // A database without the column, or a null in it, counts as kind 1, the digital gauge.
            const int kind = hasKind ? intOf(ds, QStringLiteral("scale_type"), 1) : 1;
            const LayoutUpdate batch(dxLayoutControl1);
            ApplyDisplayKind(kind, hasKind, intOf(ds, QStringLiteral("background_visible")));
            if (!PreviewFitsKind(kind)) {
                RebuildPreview(kind);
                // A linear preview stands as turned as the record says.
                if (ds->FindField(QStringLiteral("rotation_angle")) && dxGaugeControl1->scaleCount() > 0)
                    if (auto *linear = dynamic_cast<kv::GaugeLinearScale *>(dxGaugeControl1->scale(0)))
                        linear->setRotationAngleOrdinal(intOf(ds, QStringLiteral("rotation_angle")));
            }
            AttachPreview();
            return;
        }
        const QString name = fieldName(field);
        if (name == QLatin1String("background_visible")) {
            const int kind = hasKind ? intOf(ds, QStringLiteral("scale_type"), 1) : 1;
            if (dxLayoutGroupDigitalScaleProperties)
                dxLayoutGroupDigitalScaleProperties->setVisible(kind == 1 && intOf(ds, name) == 0);
        } else if (name == QLatin1String("background_color")) {
            dxGaugeControl1->update();
        } else if (name == QLatin1String("rotation_angle")) {
            if (dxGaugeControl1->scaleCount() > 0)
                if (auto *linear = dynamic_cast<kv::GaugeLinearScale *>(dxGaugeControl1->scale(0)))
                    linear->setRotationAngleOrdinal(intOf(ds, name));
        } else if (name == QLatin1String("scale_type")) {
            const int kind = intOf(ds, name, 1);
            const LayoutUpdate batch(dxLayoutControl1);
            ApplyDisplayKind(kind, hasKind, intOf(ds, QStringLiteral("background_visible")));
            QStringList styles;
            GetGaugeStyleNames(GaugeScaleKind(kind), styles);
            kvdb::Field *style = ds->FindField(QStringLiteral("style_name"));
            // Style names differ by kind, so the old one may not exist for the new gauge. The
            // first name of the list then takes its place in the record; an empty list leaves the
            // stored name alone.
            if (style && !styles.isEmpty() && !styles.contains(style->AsString()))
                style->SetAsString(styles.first());
            // Both controls are held while the old scale is removed and the new one made, so the
            // gauge is not drawn empty in between.
            dxLayoutControl1->beginUpdate();
            dxGaugeControl1->beginUpdate();
            RebuildPreview(kind);
            // The rotation editor shows only for kind 2 in a database that has the column, so its
            // visibility stands for both tests.
            if (itemVisible(QStringLiteral("cxDBLookupComboBoxRotationAngle")) && dxGaugeControl1->scaleCount() > 0)
                if (auto *linear = dynamic_cast<kv::GaugeLinearScale *>(dxGaugeControl1->scale(0)))
                    linear->setRotationAngleOrdinal(intOf(ds, QStringLiteral("rotation_angle")));
            dxGaugeControl1->endUpdate();
            dxLayoutControl1->endUpdate();
            AttachPreview();
        }
    } catch (const std::exception &) {
        // A setting that cannot be shown leaves the preview as it is.
    }
}

void TFrameSettingsScale::ApplyCaptionField(const QString &name)
{
    kv::GaugeScale *scale = dxGaugeControl1->scaleCount() > 0 ? dxGaugeControl1->scale(0) : nullptr;
    // Only quantitative scales take a caption from the record. A null scale fails the cast too, so
    // an empty preview ends here.
    if (!dynamic_cast<kv::GaugeQuantitativeScale *>(scale))
        return;
    kv::GaugeScaleCaption *caption = scale->captions().first();
    if (!caption)
        return;
    kvdb::Dataset *ds = DataSourceKilvoraCaption->DataSet();
    auto real = [ds](const QString &n) {
        kvdb::Field *f = ds->FindField(n);
        return f && !f->IsNull() ? float(f->AsFloat()) : 0.0f;
    };
    caption->setUseOwnFont(true);
    // An empty name applies all settings, any other name just its own. A change to visible, for
    // instance, leaves position and font alone.
    const bool all = name.isEmpty();
    if (all || name == QLatin1String("pos_factor_x"))
        caption->setCenterPositionFactorX(real(QStringLiteral("pos_factor_x")));
    if (all || name == QLatin1String("pos_factor_y"))
        caption->setCenterPositionFactorY(real(QStringLiteral("pos_factor_y")));
    if (all || name == QLatin1String("font_color"))
        caption->setFontColor(kv::ColorFromStored(intOf(ds, QStringLiteral("font_color")), palette().color(QPalette::WindowText)));
    if (all || name == QLatin1String("font_name") || name == QLatin1String("font_size")) {
        // Family and size are parts of one font, so a change to either sets both, starting from
        // the caption's present font. An empty name or a size of 0 keeps what the caption has.
        QFont f = caption->font();
        if (kvdb::Field *n = ds->FindField(QStringLiteral("font_name")); n && !n->AsString().isEmpty())
            f.setFamily(n->AsString());
        if (const int size = intOf(ds, QStringLiteral("font_size")); size > 0)
            f.setPointSize(size);
        caption->setFont(f);
    }
    if (all || name == QLatin1String("rotation_angle"))
        caption->setRotationAngle(real(QStringLiteral("rotation_angle")));
    if (all || name == QLatin1String("visible"))
        caption->setVisible(intOf(ds, QStringLiteral("visible")) != 0);
}

void TFrameSettingsScale::DataSourceKilvoraCaptionDataChange(kvdb::DataSource *sender, kvdb::Field *field)
{
    if (!m_engine || !acts(sender, field))
        return;
    try {
        // An exception ends here. The caption keeps whatever was applied before it, and the
        // editors go on working.
        ApplyCaptionField(fieldName(field));
    } catch (const std::exception &) {
    }
}

void TFrameSettingsScale::ApplyLayoutField(const QString &name)
{
    kv::GaugeScale *scale = dxGaugeControl1->scaleCount() > 0 ? dxGaugeControl1->scale(0) : nullptr;
    kvdb::Dataset *ds = DataSourceKilvoraLayout->DataSet();
    if (dynamic_cast<kv::GaugeQuantitativeScale *>(scale)) {
        if (kv::GaugeRectangularLayoutOptions *layout = GetGaugeScaleRectangularLayout(scale)) {
            auto real = [ds](const QString &n) {
                kvdb::Field *f = ds->FindField(n);
                return f && !f->IsNull() ? float(f->AsFloat()) : 0.0f;
            };
            const bool all = name.isEmpty();
            if (all || name == QLatin1String("pos_factor_x"))
                layout->setCenterPositionFactorX(real(QStringLiteral("pos_factor_x")));
            if (all || name == QLatin1String("pos_factor_y"))
                layout->setCenterPositionFactorY(real(QStringLiteral("pos_factor_y")));
            // 0 places the gauge by factors, any other value by pixels. A null or an absent column
            // reads as 0.
            if (all || name == QLatin1String("pos_type"))
                layout->setCenterPositionType(intOf(ds, QStringLiteral("pos_type")) == 0
                                                  ? kv::GaugeLayoutOptions::PositionType::Factor
                                                  : kv::GaugeLayoutOptions::PositionType::Pixels);
            if (all || name == QLatin1String("pos_x"))
                layout->setCenterPositionX(intOf(ds, QStringLiteral("pos_x")));
            if (all || name == QLatin1String("pos_y"))
                layout->setCenterPositionY(intOf(ds, QStringLiteral("pos_y")));
        }
    }
    // Done for each kind of gauge, also when the preview took nothing from above, because the
    // editors have to fit the record. With pos_type 0 the two factors show, otherwise X and Y.
    const bool factors = intOf(ds, QStringLiteral("pos_type")) == 0;
    const LayoutUpdate batch(dxLayoutControl1);
    setItemVisible(QStringLiteral("LayoutFactorX"), factors);
    setItemVisible(QStringLiteral("LayoutFactorY"), factors);
    setItemVisible(QStringLiteral("LayoutX"), !factors);
    setItemVisible(QStringLiteral("LayoutY"), !factors);
}

void TFrameSettingsScale::DataSourceKilvoraLayoutDataChange(kvdb::DataSource *sender, kvdb::Field *field)
{
    if (!m_engine || !acts(sender, field))
        return;
    try {
        ApplyLayoutField(fieldName(field));
    } catch (const std::exception &) {
    }
}

void TFrameSettingsScale::DataSourceKilvoraAnimationDataChange(kvdb::DataSource *, kvdb::Field *)
{
    // The preview does not animate; the four values are only stored.
}

// --- test value, format, defaults

void TFrameSettingsScale::cxMaskEditTestValuePropertiesChange()
{
    // While the switch is on, the gauge belongs to the incoming data and a test value must not
    // replace it. m_constructed guards the engine as well, being false before it exists and during
    // deletion.
    if (!m_constructed || dxToggleSwitchPortOpenClose->isChecked())
        return;
    const QString text = cxMaskEditTestValue->text();
    if (auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(m_engine->GaugeScale))
        digital->setValue(text);
    m_engine->SetIdleText(text);
    // Triggers the engine's own action and not the page's: the switch is off already, so nothing
    // on the page has to follow.
    m_engine->PortDisconnect->trigger();
}

// The preview gets as many digits as the format is long: 000000 gives six and 00 gives two.
void TFrameSettingsScale::cxDBMaskEditCaptionFormatPropertiesChange()
{
    if (!m_engine)
        return;
    // An empty format still shows one digit.
    if (auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(m_engine->GaugeScale))
        digital->setDigitCount(qMax(1, int(cxDBMaskEditCaptionFormat->text().size())));
}

// Sets no control itself: the editors and the preview follow the records through their bindings
// and the data-change handlers.
void TFrameSettingsScale::cxButton1Click()
{
    GetScaleSettings()->ResetDisplayDefaults();
}

void TFrameSettingsScale::cxButton2Click()
{
    QGuiApplication::clipboard()->setText(ServerAddress());
}

// --- data log

void TFrameSettingsScale::cxMemo1PropertiesChange()
{
    // Keeps the height of one text line in the Tag property once the log has text. The font and
    // size handlers call this as well, because they change that height.
    if (!cxMemo1->document()->isEmpty())
        cxMemo1->setProperty("Tag", cxMemo1->fontMetrics().lineSpacing());
}

void TFrameSettingsScale::cxFontNameComboBox1PropertiesChange()
{
    // Starting from the log's present font keeps the size when the family changes; the size
    // handler keeps the family in the same way.
    QFont f = cxMemo1->font();
    f.setFamily(cxFontNameComboBox1->currentText());
    f.setStyleHint(QFont::TypeWriter); // an unknown family still gives a fixed-pitch font
    cxMemo1->setFont(f);
    cxMemo1PropertiesChange();
}

void TFrameSettingsScale::cxSpinEdit1PropertiesChange()
{
    QFont f = cxMemo1->font();
    f.setPointSize(cxSpinEdit1->value());
    cxMemo1->setFont(f);
    cxMemo1PropertiesChange();
}

void TFrameSettingsScale::cxCheckBox1PropertiesChange()
{
    if (m_engine)
        m_engine->ShowControlCharacters = cxCheckBox1->isChecked();
}

void TFrameSettingsScale::ActionSaveAsExecute()
{
    const QString suggested = QStringLiteral("Scale data.txt");
    if (cxMemo1->document()->isEmpty())
        return;
    // An empty path means that the dialog was cancelled or that none is set, and nothing is
    // written.
    const QString path = ChooseSaveFile ? ChooseSaveFile(suggested) : QString();
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed save
    // leaves an existing file whole. An error during write makes commit fail, which is why write
    // itself is not tested.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error = file.errorString();
    } else {
        QString text = cxMemo1->toPlainText();
        // A newline is added only if the text does not end with one, so the last line is complete
        // and no blank line follows it.
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        file.write(text.toUtf8());
        if (!file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty()) {
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Error;
        request.caption = QStringLiteral("Save As");
        request.text = QStringLiteral("The scale data could not be saved to \"%1\": %2").arg(QDir::toNativeSeparators(path), error);
        kv::prompt(request, this);
    }
}

bool TFrameSettingsScale::HasInstalledPrinter()
{
    return !QPrinterInfo::availablePrinters().isEmpty();
}

void TFrameSettingsScale::SetupLogPrinter(QPrinter &printer) const
{
    printer.setDocName(QStringLiteral("Scale data"));
    printer.setCreator(QCoreApplication::applicationName());
    // Margins of 12.7 millimetres are half an inch on each side of the landscape Letter page.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(12.7, 12.7, 12.7, 12.7),
                                      QPageLayout::Millimeter));
    if (!HasInstalledPrinter()) {
        // No printer: the log is printed to a PDF file, which the preview's
        // print button lets the person name. The suggested file lies in the
        // person's documents folder (or its fallback without a home), made
        // when missing: the print dialog refuses a file in a folder that is not there.
        const QString folder = GetPersonalFolder();
        QDir().mkpath(folder);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(folder).filePath(QStringLiteral("Scale data.pdf")));
    }
}

bool TFrameSettingsScale::PrintLog(QPrinter &printer)
{
    printer.setDocName(QStringLiteral("Scale data"));
    printer.setCreator(QCoreApplication::applicationName());
    QPainter painter;
    // Beginning fails if the output cannot be opened. For a PDF the message names the file,
    // otherwise it speaks of the printer; false says that nothing was printed.
    if (!painter.begin(&printer)) {
        kv::PromptRequest request;
        request.kind = kv::PromptKind::Error;
        request.caption = QStringLiteral("Print");
        request.text = printer.outputFormat() == QPrinter::PdfFormat
                           ? QStringLiteral("The scale data could not be printed to \"%1\".")
                                 .arg(QDir::toNativeSeparators(printer.outputFileName()))
                           : QStringLiteral("The scale data could not be printed: the printer is not available.");
        kv::prompt(request, this);
        return false;
    }
    // The page in device pixels; the text is laid out for the printer's resolution.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    QTextDocument doc;
    // The document measures its text with the printer as its device, so point sizes come out right
    // at the printer's resolution and not at that of the screen.
    doc.documentLayout()->setPaintDevice(&printer);
    QFont font = cxMemo1->font();
    doc.setDefaultFont(font);
    // The document breaks its pages at the size of the printable area. Its own margin is zero
    // because the printer's page layout has already taken the margins off.
    doc.setPageSize(page.size());
    doc.setDocumentMargin(0);
    // Escaping keeps a character such as < in the log from being read as markup, and the pre
    // element keeps spaces and line breaks as they were received.
    doc.setHtml(QStringLiteral("<p style=\"background-color:#d8d8d8\"><b>Scale data</b></p><pre>%1</pre>")
                    .arg(cxMemo1->toPlainText().toHtmlEscaped()));
    // At least one page is drawn, so an empty log still prints its heading.
    const int pages = qMax(1, doc.pageCount());
    for (int i = 0; i < pages; ++i) {
        // A new page is asked for only between pages; painting starts on the first one, and a call
        // before it would leave an empty sheet.
        if (i > 0)
            printer.newPage();
        painter.save();
        // Page i is a strip of one long document. With a page height of 1000, i = 2 covers 2000 to
        // 3000, and the painter is moved up by 2000 so that the strip starts at the top. Restoring
        // the painter afterwards keeps the shifts from adding up.
        const QRectF clip(0, i * page.height(), page.width(), page.height());
        painter.translate(0, -clip.top());
        doc.drawContents(&painter, clip);
        painter.restore();
    }
    painter.end();
    return true;
}

void TFrameSettingsScale::ActionPrintExecute()
{
    if (ShowPrintPreview)
        ShowPrintPreview(this);
}

void TFrameSettingsScale::ShowHelp(int context)
{
    // Help pages go by their context number as text, so 4100 asks for the page "4100".
    ShowHelpPage(QString::number(context));
}

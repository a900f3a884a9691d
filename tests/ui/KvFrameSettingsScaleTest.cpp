/*
 * Drives the scale settings page through its own widgets and checks what it shows, what its engine
 * does and what reaches the database. One fixture shows the page alone, another shows it inside
 * the whole settings frame at a fixed size; both start from a deleted database file. The page and
 * the test code work on one shared settings store, so a row written through the store's queries
 * must show in the page, and a value typed into an editor must arrive in the store. A scoped
 * prompt handler gives the answers a person would give and keeps the questions for checking. A
 * page has to be gone before the store is released, since the page works on the store's queries
 * and still saves while it is destroyed.
 */
#include "KvTestSupport.h"
#include "../scale/DMScaleTestSupport.h"
#include "../platform/gauge/KvGaugeDrawing.h"
#include "core/AppFolders.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/TableQuery.h"
#include "platform/gauge/KvGaugeColor.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvDBCardView.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/widgets/KvDBGrid.h"
#include "platform/widgets/KvDBNavigator.h"
#include "platform/db/Connection.h"
#include "scale/DMScale.h"
#include "scale/GaugeControlHelpers.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFrameSettings.h"
#include "ui/KvFrameSettingsScaleAP.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTableView>
#include <QProxyStyle>
#include <QHeaderView>
#include <QStyleFactory>
#include <QWheelEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTreeWidget>
#include <QFrame>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QVariantMap>

#ifdef KV_HAVE_QTPDF
#include <QPdfDocument>
#endif

#include <gtest/gtest.h>

#include <functional>

#include <memory>

namespace {

using kvtest::freeUdpPort;

// Fixture for the page without the settings frame around it. The store outlives a single test
// unless it is released, so both ends of a test release it and delete its file; a test that failed
// halfway then leaves no rows behind for the next one.
class ScalePage : public ::testing::Test
{
protected:
    // The path of the file the store writes to. Tests also open it through a second connection, to
    // lock it or to read what was really stored, so it has to stay in step with the name the store
    // uses.
    static QString databasePath() { return GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"); }

    void SetUp() override
    {
        // The release comes before the removal: a store that still had its connection open would
        // go on with the deleted file instead of starting on a new one at its next use.
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }
    void TearDown() override
    {
        // The order matters. Destroying the page can still write a pending change to the store, so
        // the page goes first, then the store, then the file.
        page.reset();
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }

    // Fetches the shared store anew at each call instead of keeping a reference, because
    // ReleaseScaleSettings() in SetUp and TearDown would leave a kept one dangling.
    TDMScaleSettings &store() { return *GetScaleSettings(); }

    // Changes the current row of a query and posts it in one go. QVariantMap iterates in key
    // order, not in the order the caller wrote: with scale_type and background_visible,
    // background_visible is set first. When Post() throws, the exception passes to the caller and
    // the change stays behind in the query, which the test about refused changes relies on.
    static void writeRow(kvdb::TableQuery *q, const QVariantMap &values)
    {
        q->Edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q->FieldByName(it.key()).SetValue(it.value());
        q->Post();
    }

    // Runs `work` while another connection holds the scale database
    // exclusively; the store gives up on the lock after 50 ms.
    void whileAnotherProgramLocksTheDatabase(const std::function<void()> &work)
    {
        // The short timeout stays on the store's connection for the rest of the test. The second
        // connection holds its exclusive transaction while `work` runs, so a write by the store
        // inside `work` fails; ROLLBACK then ends the lock without having changed the file. `work`
        // has to deal with its own exceptions, as one that escaped would skip the ROLLBACK.
        store().FDConnection1->setBusyTimeout(50);
        kvdb::Connection other;
        other.setParam(QStringLiteral("Database"), databasePath());
        other.Open();
        other.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        work();
        other.Execute(QStringLiteral("ROLLBACK"));
    }

    // Builds the page and shows it. Showing is needed because isVisible() is false for each child
    // of a hidden window, and many checks here ask just that. The page belongs to the fixture; the
    // returned reference is valid until `page` is reset or build() is called again.
    TFrameSettingsScale &build()
    {
        page = std::make_unique<TFrameSettingsScale>();
        page->resize(1200, 800);
        page->show();
        return *page;
    }

    // A page in an active window, so editors take and lose the focus as on a desktop.
    TFrameSettingsScale &buildFocused()
    {
        build();
        QApplication::setActiveWindow(page.get());
        page->activateWindow();
        return *page;
    }

    // Finds an editor by the database field it is bound to, for editors that have no object name
    // to search by. Hidden ones are passed over, so an editor on a tab at the back is not found;
    // the result is then null and the caller has to check it. T must offer binding().
    template <class T> T *editorOf(const char *field)
    {
        QCoreApplication::processEvents(); // rebuilt views show once the loop runs
        for (T *e : page->findChildren<T *>())
            if (e->binding()->DataField() == QLatin1String(field) && e->isVisible())
                return e;
        return nullptr;
    }

    // Types into an editor key by key, then moves the focus to another one.
    void typeAndLeave(QWidget *editor, const QString &text)
    {
        // Pending events run first, so that an editor which has just been put on show can take the
        // focus. The present text is then selected, so that the first key replaces it: "70000"
        // typed over "8000" gives "70000" and not a mix of both.
        QCoreApplication::processEvents();
        editor->setFocus(Qt::TabFocusReason);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        // An editable combo box holds its text in an inner line edit, so both the selection and
        // the keys go there. A combo box without a line edit cannot be passed in, as lineEdit()
        // would be null.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->lineEdit()->selectAll();
        QWidget *target = qobject_cast<QComboBox *>(editor) ? qobject_cast<QComboBox *>(editor)->lineEdit() : editor;
        QTest::keyClicks(target, text);
        // Leaving the editor is what finishes the input. The test value editor can itself be
        // hidden, and a hidden widget does not take the focus, so the log takes it in that case.
        page->cxMaskEditTestValue->isVisible() ? page->cxMaskEditTestValue->setFocus(Qt::TabFocusReason)
                                               : page->cxMemo1->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    // Sends one wheel notch downwards (an angle delta of -120) to the middle of the widget. The
    // event goes straight to the widget, whether or not it has the focus, and is handled before
    // the function returns.
    static void wheelOver(QWidget *w)
    {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    }

    // Both helpers look a layout item up by name and use the result unchecked, so the name must be
    // that of an existing item. Groups and tabs are reached through Element() instead.
    bool shown(const char *name) { return page->Item(QString::fromLatin1(name))->isVisible(); }
    bool enabled(const char *name) { return page->Item(QString::fromLatin1(name))->isEnabled(); }

    // Owns the page. A test may reset it early to watch the page go; the reset in TearDown() then
    // does nothing.
    std::unique_ptr<TFrameSettingsScale> page;
};

} // namespace

TEST_F(ScalePage, openingOnAnEmptyStoreCreatesOneScaleAndEnablesTheTabs)
{
    TFrameSettingsScale &p = build();
    // The test wrote no row itself, so the one scale found here was created while the page was
    // built on an empty store. The navigator counts from one, hence "Scale 1 of 1".
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 1);
    EXPECT_TRUE(p.dxLayoutControl1GroupProperties->isEnabled());
    EXPECT_EQ(p.cxDBNavigator1->infoText(), QStringLiteral("Scale 1 of 1"));
    EXPECT_EQ(p.Engine()->LogControl.data(), p.cxMemo1);
    EXPECT_EQ(p.Engine()->parent(), nullptr);
    EXPECT_TRUE(p.cxCheckBox1->isChecked());
    EXPECT_TRUE(p.Engine()->ShowControlCharacters);
    EXPECT_FALSE(p.dxToggleSwitchPortOpenClose->isChecked());
    EXPECT_EQ(p.dxLayoutControl1GroupProperties->itemIndex(), 0);
}

TEST_F(ScalePage, deviceTypeDecidesWhichPortEditorsShow)
{
    // One row per device type: 0 is serial, 1 is TCP and 2 is UDP. UDP needs a port but no
    // address, so its row has `port` true and `address` false.
    struct Case
    {
        int layer;
        bool name, address, port, serial;
    };
    TFrameSettingsScale &p = build();
    for (const Case &c : {Case{0, true, false, false, true}, Case{1, false, true, true, false},
                          Case{2, false, false, true, false}}) {
        SCOPED_TRACE(c.layer);
        // Posting the row is all the test does; the page has to follow the store by itself. The
        // checks come straight after it, without a turn of the event loop.
        writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), c.layer}});
        EXPECT_EQ(shown("DBLookupComboBoxPortName"), c.name);
        EXPECT_EQ(shown("cxDBTextEditIPAddress"), c.address);
        EXPECT_EQ(shown("cxDBTextEditTCPPort"), c.port);
        for (const char *serial : {"DBLookupComboBoxBaudRate", "DBLookupComboBoxDataBits", "DBLookupComboBoxParity",
                                   "DBLookupComboBoxStopBits", "SpinEditDelayAfterPortClose"})
            EXPECT_EQ(shown(serial), c.serial) << serial;
        EXPECT_TRUE(shown("SpinEditTimeOut"));
        // The remote display: serial or network.
        writeRow(store().QueryScaleRemoteDisplayPort, {{QStringLiteral("device_layer"), c.layer}});
        // The remote display knows two layouts where the scale has three. For device type 2 the
        // scale hides its address editor while the remote display shows its own, so `c.address`
        // cannot be reused here and the test compares the layer with 0.
        EXPECT_EQ(shown("RDPortName"), c.layer == 0);
        EXPECT_EQ(shown("RDIPAddress"), c.layer != 0);
        EXPECT_EQ(shown("RDTCPPort"), c.layer != 0);
        EXPECT_EQ(shown("RDBaudRate"), c.layer == 0);
        EXPECT_FALSE(shown("RDTimeOut"));
    }
    (void)p;
}

TEST_F(ScalePage, gaugeKindDecidesTheDisplayEditorsAndThePreview)
{
    // The expected editors per gauge kind. Kind 1 is the digital one and comes twice, because its
    // colour group depends on the background too: with background_visible 0 the colours show, with
    // 1 they are hidden. The rotation editor is expected for kind 2 alone of the kinds listed.
    struct Case
    {
        int kind;
        int backgroundVisible;
        bool mode, colours, captionTab, rotation;
    };
    TFrameSettingsScale &p = build();
    for (const Case &c : {Case{1, 0, true, true, false, false}, Case{1, 1, true, false, false, false},
                          Case{0, 0, false, false, true, false}, Case{2, 0, false, false, true, true},
                          Case{6, 0, false, false, true, false}}) {
        // Joins both inputs into one number for the failure message: kind 1 with a background
        // gives 11, kind 6 without one gives 60.
        SCOPED_TRACE(c.kind * 10 + c.backgroundVisible);
        writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), c.kind},
                                        {QStringLiteral("background_visible"), c.backgroundVisible}});
        EXPECT_EQ(shown("cxDBLookupComboBoxDisplayMode"), c.mode);
        EXPECT_EQ(p.dxLayoutGroupDigitalScaleProperties->isVisible(), c.colours);
        EXPECT_EQ(p.Element(QStringLiteral("dxLayoutGroupCaption"))->isVisible(), c.captionTab);
        EXPECT_EQ(p.Element(QStringLiteral("dxLayoutGroupAnimation"))->isVisible(), c.captionTab);
        EXPECT_EQ(shown("cxDBLookupComboBoxRotationAngle"), c.rotation);
        // A change of kind must replace the preview's scale instead of adding another, and the
        // engine must point to the new one. A pointer left on the replaced scale would show in the
        // second check.
        ASSERT_EQ(p.dxGaugeControl1->scaleCount(), 1);
        EXPECT_EQ(p.Engine()->GaugeScale, p.dxGaugeControl1->scale(0));
        QStringList styles;
        GetGaugeStyleNames(GaugeScaleKind(c.kind), styles);
        EXPECT_EQ(p.cxDBComboBoxStyle->count(), styles.size());
    }
}

// Moving between scales shows each one's own preview and editors, whether the
// next scale has the same kind of gauge or another.
TEST_F(ScalePage, anotherScaleShowsItsOwnPreviewAndDisplayEditors)
{
    struct Scale
    {
        int kind;
        QString format;
        int colorOn;
        int backgroundVisible;
    };
    // Neighbouring rows differ in one respect at a time where possible: the first two are digital
    // and differ in digits and colour, the third adds a background, the fourth is another kind of
    // gauge. A preview that kept something of the scale shown before would then differ from its
    // row.
    const Scale scales[] = {{1, QStringLiteral("000"), 0x0000FF, 0},
                            {1, QStringLiteral("00000"), 0x00FF00, 0},
                            {1, QStringLiteral("0000"), 0x00FF00, 1},
                            {0, QStringLiteral("000"), 0x0000FF, 0}};
    TFrameSettingsScale &p = build();
    for (std::size_t i = 0; i < std::size(scales); ++i) {
        // The first scale exists as soon as the page is built, so a new one is inserted from the
        // second round on. Insert makes the new scale current, which is why the write below lands
        // in it.
        if (i > 0)
            p.cxDBNavigator1->click(kv::NavButton::Insert);
        writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), scales[i].kind},
                                        {QStringLiteral("caption_format"), scales[i].format},
                                        {QStringLiteral("pixel_color_on"), scales[i].colorOn},
                                        {QStringLiteral("background_visible"), scales[i].backgroundVisible}});
    }
    p.cxMaskEditTestValue->setText(QStringLiteral("42"));
    // The order covers moves between scales of the same kind (1 to 2, 2 to 3, 3 to 2) and between
    // different kinds (3 to 4, 4 to 1). Records count from one and the array from zero, so record
    // 4 is compared with scales[3].
    for (int rec : {1, 2, 3, 4, 1, 3, 2}) {
        SCOPED_TRACE(rec);
        const Scale &want = scales[rec - 1];
        p.cxGridScales->focusRecord(rec);
        ASSERT_EQ(store().QueryScaleGeneral->RecNo(), rec);
        ASSERT_EQ(p.dxGaugeControl1->scaleCount(), 1);
        kv::GaugeScale *preview = p.dxGaugeControl1->scale(0);
        EXPECT_EQ(p.Engine()->GaugeScale, preview);
        const bool digital = want.kind == 1;
        EXPECT_EQ(shown("cxDBLookupComboBoxDisplayMode"), digital);
        EXPECT_EQ(p.dxLayoutGroupDigitalScaleProperties->isVisible(), digital && want.backgroundVisible == 0);
        EXPECT_EQ(p.Element(QStringLiteral("dxLayoutGroupCaption"))->isVisible(), !digital);
        QStringList styles;
        GetGaugeStyleNames(GaugeScaleKind(want.kind), styles);
        EXPECT_EQ(p.cxDBComboBoxStyle->count(), styles.size());
        auto *segments = dynamic_cast<kv::GaugeDigitalScale *>(preview);
        // The cast gives null for a gauge that is not digital. Comparing that with the wanted
        // kind, and stopping on a mismatch, keeps the checks further down from using a null
        // pointer.
        ASSERT_EQ(segments != nullptr, digital);
        if (!digital) {
            EXPECT_EQ(preview->scaleType(), kv::GaugeScaleType::Circular);
            continue;
        }
        EXPECT_EQ(segments->value(), QStringLiteral("42"));
        // The number of digits comes from the length of the format: "00000" gives five digits.
        // With a background shown, the stored colour is not used and the segments have the default
        // colour; so the third scale stores 0x00FF00 but is expected in kGaugeDefaultColor.
        EXPECT_EQ(segments->digitCount(), want.format.size());
        EXPECT_EQ(segments->showBackground(), want.backgroundVisible != 0);
        EXPECT_EQ(segments->segmentColorOn(), want.backgroundVisible ? kv::kGaugeDefaultColor
                                                                     : kv::gaugeAlphaColorFromPlatform(want.colorOn));
    }
}

// Editors shown or hidden together by one change lay the page out once.
TEST_F(ScalePage, aKindOrDeviceChangeLaysThePageOutOnce)
{
    TFrameSettingsScale &p = build();
    // Counts the layout passes. The change to kind 2 shows the rotation editor and hides the
    // display mode editor, yet a single pass is expected: switching items one by one, with a pass
    // for each, would move the page under the operator's eyes.
    QSignalSpy laidOut(p.dxLayoutControl1, &kv::LayoutControl::layoutChanged);
    writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), 2}});
    EXPECT_EQ(laidOut.count(), 1);
    EXPECT_TRUE(shown("cxDBLookupComboBoxRotationAngle"));
    EXPECT_FALSE(shown("cxDBLookupComboBoxDisplayMode"));
    laidOut.clear();
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 1}});
    EXPECT_EQ(laidOut.count(), 1);
    EXPECT_TRUE(shown("cxDBTextEditIPAddress"));
    EXPECT_FALSE(shown("DBLookupComboBoxBaudRate"));
    // A move to a scale with another kind of gauge.
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    // The new scale gets the device type of the first one, so that on the way back the port
    // editors stay as they are while the gauge kind changes. The spy is cleared afterwards, as
    // inserting and writing cause passes of their own.
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 1}});
    laidOut.clear();
    p.cxGridScales->focusRecord(1);
    EXPECT_EQ(laidOut.count(), 1);
    EXPECT_TRUE(shown("cxDBLookupComboBoxRotationAngle"));
    EXPECT_TRUE(shown("cxDBTextEditIPAddress"));
}

TEST_F(ScalePage, aNewKindWhoseStylesLackTheStoredStyleStoresItsFirstStyle)
{
    TFrameSettingsScale &p = build();
    writeRow(store().QueryKilvora, {{QStringLiteral("style_name"), QStringLiteral("No Such Style")}});
    // The row is left in edit mode on purpose. The replacement style has to be in the field as
    // soon as the kind changes, before Post(), so that kind and style are stored together; the
    // check therefore stands between the two calls.
    store().QueryKilvora->Edit();
    store().QueryKilvora->FieldByName(QStringLiteral("scale_type")).SetAsInteger(0);
    QStringList styles;
    GetGaugeStyleNames(0, styles);
    ASSERT_FALSE(styles.isEmpty());
    EXPECT_EQ(store().QueryKilvora->FieldByName(QStringLiteral("style_name")).AsString(), styles.first());
    store().QueryKilvora->Post();
    (void)p;
}

TEST_F(ScalePage, udpScaleOnLoopbackOpensLogsLocksAndClosesAgain)
{
    TFrameSettingsScale &p = build();
    const quint16 port = freeUdpPort();
    // Port settings are written before the switch is touched, since the editors for them are
    // locked once the port is open. The port number is stored as text, and the listener and the
    // sender below use the same free one.
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 2},
                                      {QStringLiteral("ip_address"), QStringLiteral("127.0.0.1")},
                                      {QStringLiteral("tcp_port"), QString::number(port)},
                                      {QStringLiteral("time_out"), 60000}});
    writeRow(store().QueryScaleServer, {{QStringLiteral("port"), 0}});
    // Setting the switch is what opens the port, as a click by the operator would. For UDP the
    // result is there at once, so no waiting is needed before the check.
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    ASSERT_TRUE(p.Engine()->IsPortOpen());
    EXPECT_TRUE(p.dxToggleSwitchPortOpenClose->isChecked());
    EXPECT_EQ(p.dxToggleSwitchPortOpenClose->text(), QStringLiteral("Opened"));
    // While the port is open, the editors that say where to connect are locked, those of the
    // remote display and the server port included, and so is the test value. The baud rate and the
    // timeout stay enabled; the two checks further down hold that difference fast.
    for (const char *locked : {"DBLookupComboBoxDeviceLayer", "DBLookupComboBoxPortName", "cxDBTextEditIPAddress",
                               "cxDBTextEditTCPPort", "cxDBTextEditHTTPServerPort", "cxDBSpinEditUpdateInterval",
                               "RDDeviceLayer", "RDPortName", "RDIPAddress", "RDTCPPort", "cxMaskEditTestValue"})
        EXPECT_FALSE(enabled(locked)) << locked;
    EXPECT_FALSE(p.Element(QStringLiteral("dxLayoutGroupTabDisplay"))->isEnabled());
    EXPECT_TRUE(enabled("DBLookupComboBoxBaudRate"));
    EXPECT_TRUE(enabled("SpinEditTimeOut"));

    // A real datagram sent to the port the engine listens on. It arrives through the event loop,
    // so the log is polled for up to 3000 ms rather than read once.
    QUdpSocket sender;
    sender.writeDatagram(QByteArray("ST,GS,   12.5kg\r\n"), QHostAddress::LocalHost, port);
    EXPECT_TRUE(kvtest::waitFor([&] { return p.cxMemo1->toPlainText().contains(QStringLiteral("12.5kg")); }, 3000));

    // A changed test value while open changes nothing.
    const QString idle = p.Engine()->IdleText;
    // The test value belongs to the idle preview. Its editor is disabled at this point, but
    // setText() still works from code, so this checks that the page itself ignores the change
    // while the port is open.
    p.cxMaskEditTestValue->setText(QStringLiteral("77"));
    EXPECT_EQ(p.Engine()->IdleText, idle);

    p.dxToggleSwitchPortOpenClose->setChecked(false);
    EXPECT_FALSE(p.Engine()->IsPortOpen());
    EXPECT_TRUE(enabled("cxDBTextEditTCPPort"));
    EXPECT_TRUE(p.Element(QStringLiteral("dxLayoutGroupTabDisplay"))->isEnabled());
    EXPECT_EQ(p.dxFormattedLabel1->textFormat(), Qt::PlainText);
}

TEST_F(ScalePage, theLinkShowsTheServerPortWhileOpen)
{
    TFrameSettingsScale &p = build();
    const quint16 port = freeUdpPort();
    // The scale's UDP port and the server's TCP port are separate numbers; the link must carry the
    // server's. With server port 8080 the text would have to contain ":8080" and start as an HTTP
    // anchor.
    const quint16 serverPort = kvtest::freeTcpPort();
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 2},
                                      {QStringLiteral("tcp_port"), QString::number(port)},
                                      {QStringLiteral("time_out"), 60000}});
    writeRow(store().QueryScaleServer, {{QStringLiteral("port"), serverPort}});
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    ASSERT_TRUE(p.Engine()->IsPortOpen());
    EXPECT_TRUE(p.dxFormattedLabel1->text().contains(QStringLiteral(":%1").arg(serverPort)));
    EXPECT_TRUE(p.dxFormattedLabel1->text().startsWith(QStringLiteral("<a href=\"http://")));
}

// Another scale (here a stand-in) serves that port: no link to its page, and the operator is told.
TEST_F(ScalePage, aServerPortInUseGivesNoLinkAndAnAlert)
{
    TFrameSettingsScale &p = build();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, kvtest::freeTcpPort()));
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 2},
                                      {QStringLiteral("tcp_port"), QString::number(freeUdpPort())},
                                      {QStringLiteral("time_out"), 60000}});
    writeRow(store().QueryScaleServer, {{QStringLiteral("port"), holder.serverPort()}});
    // Set before the switch is turned on, because the alert is raised while the port opens and the
    // checks read the alert windows right afterwards.
    p.Engine()->dxAlertWindowManager1->options().displayTimeMs = 0;
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    // A server that cannot start does not stop the scale: the port is open and the switch stays
    // on. What is lost is the link, so the label is plain text without the port number, and the
    // alert names both the scale and the port.
    ASSERT_TRUE(p.Engine()->IsPortOpen());
    EXPECT_TRUE(p.dxToggleSwitchPortOpenClose->isChecked());
    EXPECT_EQ(p.dxFormattedLabel1->textFormat(), Qt::PlainText);
    EXPECT_FALSE(p.dxFormattedLabel1->text().contains(QString::number(holder.serverPort())))
        << p.dxFormattedLabel1->text().toStdString();
    const QList<kv::AlertWindow *> windows = p.Engine()->dxAlertWindowManager1->windows();
    ASSERT_EQ(windows.size(), 1);
    ASSERT_EQ(windows.first()->messageCount(), 1);
    EXPECT_EQ(windows.first()->message(0).caption, store().GetScaleName());
    EXPECT_TRUE(windows.first()->message(0).text.contains(QString::number(holder.serverPort())));
}

TEST_F(ScalePage, aFailedOpenLeavesTheSwitchOff)
{
    TFrameSettingsScale &p = build();
    QUdpSocket holder; // the port is taken, so the listener cannot bind it
    // Port 0 asks the system for a free port; localPort() then tells which one it gave, and the
    // page is pointed at that taken port.
    ASSERT_TRUE(holder.bind(QHostAddress::Any, 0));
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 2},
                                      {QStringLiteral("tcp_port"), QString::number(holder.localPort())}});
    // The switch is turned on, the open fails, and the switch has to be off again by the time this
    // call returns, as the checks follow without running the event loop. The port editor must be
    // free again too, so that the operator can choose another number.
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    EXPECT_FALSE(p.Engine()->IsPortOpen());
    EXPECT_FALSE(p.dxToggleSwitchPortOpenClose->isChecked());
    EXPECT_EQ(p.dxToggleSwitchPortOpenClose->text(), QStringLiteral("Closed"));
    EXPECT_TRUE(enabled("cxDBTextEditTCPPort"));
}

TEST_F(ScalePage, newAndDeleteGoThroughTheEngineAndDeleteAsksFirst)
{
    TFrameSettingsScale &p = build();
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 2);
    EXPECT_EQ(p.cxDBNavigator1->infoText(), QStringLiteral("Scale 2 of 2"));

    QList<kv::PromptRequest> asked;
    // The handler refers to this variable instead of copying it, so assigning a new value later
    // changes the next answer without a new handler.
    kv::PromptButton answer = kv::PromptButton::No;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        asked << r;
        return answer;
    });
    // The name is read before the deletion is asked for, so that it is the name of the scale the
    // question is about.
    const QString name = store().GetScaleName();
    p.cxDBNavigator1->click(kv::NavButton::Delete);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().text.contains(name));
    EXPECT_EQ(asked.first().defaultButton, kv::PromptButton::No);
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 2);

    answer = kv::PromptButton::Yes;
    // The count goes from 2 to 1 and then to 0. Without a scale there is nothing to edit, so the
    // tabs are disabled; inserting one must enable them again.
    p.cxDBNavigator1->click(kv::NavButton::Delete);
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 1);
    p.cxDBNavigator1->click(kv::NavButton::Delete);
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 0);
    EXPECT_FALSE(p.dxLayoutControl1GroupProperties->isEnabled());
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    EXPECT_TRUE(p.dxLayoutControl1GroupProperties->isEnabled());
}

namespace {

// How a person answers the box that asks before a status condition goes.
struct ConditionDeleteAnswer
{
    const char *name;
    std::function<void(QMessageBox &)> answer;
    bool deletes;
};

// Several ways of not saying yes, followed by the one that deletes. Escape and closing the box
// must count as No, and so must Return, since No is the default button.
const ConditionDeleteAnswer kConditionDeleteAnswers[] = {
    {"no", [](QMessageBox &box) { box.button(QMessageBox::No)->click(); }, false},
    {"escape", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
    {"enterOnTheDefault", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
    {"closingTheBox", [](QMessageBox &box) { box.close(); }, false},
    {"yes", [](QMessageBox &box) { box.button(QMessageBox::Yes)->click(); }, true},
};

// Counts the rows in the file through a connection of its own. The store's query could show a
// change that never got to the file; a second connection sees what was stored.
int storedConditionsNamed(const QString &description)
{
    kvdb::Connection db;
    db.setParam(QStringLiteral("Database"), GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    db.Open();
    return db.ExecScalar(QStringLiteral("SELECT count(*) FROM scale_condition WHERE description = ?1"), {description})
        .toInt();
}

} // namespace

TEST_F(ScalePage, aStatusConditionGoesOnlyWhenTheQuestionBeforeItIsAnsweredYes)
{
    TFrameSettingsScale &p = build();
    // Tab 3 holds the status conditions. The tab is brought to the front because the grid and its
    // navigator are on it.
    p.dxLayoutControl1GroupProperties->setItemIndex(3);
    kvdb::TableQuery *conditions = store().QueryScaleCondition;
    const QString negative = QStringLiteral("Negative");
    for (const ConditionDeleteAnswer &c : kConditionDeleteAnswers) {
        SCOPED_TRACE(c.name);
        // Locate() also makes the row current, and that is the row Delete works on. If an earlier
        // case has deleted it, it is added again, so the cases do not depend on their order in the
        // table.
        if (!conditions->Locate(QStringLiteral("description"), negative)) {
            conditions->Append();
            conditions->FieldByName(QStringLiteral("description")).SetAsString(negative);
            conditions->Post();
            ASSERT_TRUE(conditions->Locate(QStringLiteral("description"), negative));
        }
        const int rows = conditions->RecordCount();
        ASSERT_EQ(storedConditionsNamed(negative), 1);

        // `looked` says that the timer ran, `asked` that it found a box. Both are needed: if the
        // row went without a question, the timer would still run later, and the test must report
        // that instead of waiting for a box that never comes.
        bool looked = false;
        bool asked = false;
        QString title, text;
        QMessageBox::StandardButtons buttons;
        bool noByDefault = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The timer is started before the click because the click does not return while the box is
        // open. The box runs its own event loop, and the timer fires inside it, reads the box and
        // answers. The function refers to local variables of this round, hence the wait after the
        // click, which sees to it that it has run before they go.
        QTimer::singleShot(0, &p, [&] {
            looked = true;
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = true;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            // A box without a default button gives null, and so does button() for a button that is
            // missing; the first half keeps two nulls from counting as a match.
            noByDefault = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
            c.answer(*box);
            if (box->isVisible()) // never left waiting for an answer
                box->done(QMessageBox::Cancel);
        });
        p.cxGridStatusConditions->navigator()->click(kv::NavButton::Delete);
        ASSERT_TRUE(kvtest::waitFor([&] { return looked; }));

        ASSERT_TRUE(asked) << "deleted without a question";
        EXPECT_EQ(title, QStringLiteral("Delete"));
        EXPECT_EQ(text, QStringLiteral("Delete the status condition \"Negative\"?"));
        EXPECT_EQ(icon, QMessageBox::Question);
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(noByDefault);
        // The outcome is checked in the query's count, in a search for the row, in the grid's
        // model and in the file. For "no" with one row the counts stay at 1; for "yes" they drop
        // to 0.
        EXPECT_EQ(conditions->RecordCount(), c.deletes ? rows - 1 : rows);
        EXPECT_EQ(conditions->Locate(QStringLiteral("description"), negative), !c.deletes);
        EXPECT_EQ(p.cxGridStatusConditions->model()->rowCount(), c.deletes ? rows - 1 : rows);
        EXPECT_EQ(storedConditionsNamed(negative), c.deletes ? 0 : 1);
    }
}

// Both navigators ask with one kind of box, each naming what goes.
TEST_F(ScalePage, theConditionIsAskedAboutAsTheScaleIs)
{
    TFrameSettingsScale &p = build();
    QList<kv::PromptRequest> asked;
    // With this handler in place the questions arrive here as requests instead of boxes, which
    // makes the two easy to compare field by field. No is answered to both, so at the end the
    // scale and its condition must still be there.
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        asked << r;
        return kv::PromptButton::No;
    });
    p.cxDBNavigator1->click(kv::NavButton::Delete);
    p.cxGridStatusConditions->navigator()->click(kv::NavButton::Delete);
    ASSERT_EQ(asked.size(), 2);
    const kv::PromptRequest &scale = asked.at(0);
    const kv::PromptRequest &condition = asked.at(1);
    EXPECT_EQ(scale.text, QStringLiteral("Delete the scale \"%1\" with all of its settings?").arg(store().GetScaleName()));
    EXPECT_EQ(condition.text, QStringLiteral("Delete the status condition \"Negative\"?"));
    // The kind, the caption, the buttons and the default are compared with each other rather than
    // with fixed values, so the two questions may change together but not drift apart.
    EXPECT_EQ(condition.kind, scale.kind);
    EXPECT_EQ(condition.caption, scale.caption);
    EXPECT_EQ(condition.buttons, scale.buttons);
    EXPECT_EQ(condition.defaultButton, scale.defaultButton);
    EXPECT_EQ(condition.defaultButton, kv::PromptButton::No);
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 1);
    EXPECT_EQ(store().QueryScaleCondition->RecordCount(), 1);
}

TEST_F(ScalePage, saveAsWritesTheLogAndAnEmptyLogShowsNoDialog)
{
    TFrameSettingsScale &p = build();
    int asked = 0;
    // In this test's own home: the file of a repeated run must not be found.
    const QString target = QDir::home().filePath(QStringLiteral("log.txt"));
    // Takes the place of the file dialog, so no window opens during the test. It also counts the
    // calls: an empty log must return before a file name is asked for.
    p.ChooseSaveFile = [&](const QString &suggested) {
        ++asked;
        EXPECT_EQ(suggested, QStringLiteral("Scale data.txt"));
        return target;
    };
    p.cxMemo1->clear();
    p.ActionSaveAs->trigger();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(QFile::exists(target));

    p.cxMemo1->setPlainText(QStringLiteral("first^M^J\nsecond^M^J"));
    p.ActionSaveAs->trigger();
    EXPECT_EQ(asked, 1);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A line break is added after the last line, so a log of two lines gives a file with two
    // complete lines. The caret texts are ordinary characters in the log and are saved as they
    // stand.
    EXPECT_EQ(f.readAll(), QByteArray("first^M^J\nsecond^M^J\n"));

    // A file that cannot be written is reported.
    p.ChooseSaveFile = [](const QString &) { return QStringLiteral("/nonexistent-dir/x/log.txt"); };
    QStringList errors;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        errors << r.text;
        return kv::PromptButton::Ok;
    });
    p.ActionSaveAs->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("could not be saved")));
}

TEST_F(ScalePage, printingToPdfWritesADocumentAndAnUnusablePrinterIsReported)
{
    TFrameSettingsScale &p = build();
    p.cxMemo1->setPlainText(QStringLiteral("ST,GS,   12.5kg\nST,GS,   13.0kg"));
    // The format and the file name are set before PrintLog() gets the printer, so the log goes to
    // a file in the sandbox and no installed printer is needed.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("log.pdf"));
    printer.setOutputFileName(pdf);
    EXPECT_TRUE(p.PrintLog(printer));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
#ifdef KV_HAVE_QTPDF
    // A file can begin with the PDF marker and still hold no log. With the Qt PDF module present,
    // the text of the first page is read back to check the heading and both log lines.
    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    const QString text = doc.getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Scale data")));
    EXPECT_TRUE(text.contains(QStringLiteral("12.5kg")));
    EXPECT_TRUE(text.contains(QStringLiteral("13.0kg")));
#endif

    // The folder of this file does not exist, so printing cannot begin. PrintLog() has to return
    // false and report it once; a silent false would leave the person waiting for a document.
    QPrinter bad(QPrinter::ScreenResolution);
    bad.setOutputFormat(QPrinter::PdfFormat);
    bad.setOutputFileName(QStringLiteral("/nonexistent-dir/x/log.pdf"));
    int reported = 0;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &) {
        ++reported;
        return kv::PromptButton::Ok;
    });
    EXPECT_FALSE(p.PrintLog(bad));
    EXPECT_EQ(reported, 1);
}

TEST(ScalePageChecks, portNumbersAndCaretTextsAreChecked)
{
    // An empty result means the text is accepted, otherwise the result is the reason for the
    // refusal. The accepted range is 0 to 65535, and an empty text passes as well. The refused
    // ones go one past the upper end, below zero, have letters after digits, and have more digits
    // than a 32-bit number can hold.
    for (const char *good : {"0", "80", "65535", ""})
        EXPECT_TRUE(TFrameSettingsScale::CheckPortNumber(QString::fromLatin1(good)).isEmpty()) << good;
    for (const char *bad : {"65536", "-1", "12ab", "99999999999"})
        EXPECT_FALSE(TFrameSettingsScale::CheckPortNumber(QString::fromLatin1(bad)).isEmpty()) << bad;
    // Accepted are a caret with a letter, numbered characters after "#", quoted text and an empty
    // text. Refused are a quote that is not closed, a number that is too large, such as 300, and a
    // caret followed by a digit.
    for (const char *good : {"^B", "#13#10", "'ST'", ""})
        EXPECT_TRUE(TFrameSettingsScale::CheckCaretText(QString::fromLatin1(good)).isEmpty()) << good;
    for (const char *bad : {"'open", "#300", "^1"})
        EXPECT_FALSE(TFrameSettingsScale::CheckCaretText(QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST_F(ScalePage, editorsRefuseBadPortsBadCaretTextAndDuplicateConditionNames)
{
    TFrameSettingsScale &p = build();
    auto *tcpPort = p.findChild<kv::DBTextEdit *>(QStringLiteral("cxDBTextEditTCPPort"));
    ASSERT_NE(tcpPort, nullptr);
    const QString before = store().QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString();
    // setText() does not emit textEdited(), which Qt keeps for changes made by the user. The test
    // therefore emits both signals itself, so that the binding takes the text for typed and
    // finished input. The same is done for the combo box below, through its line edit.
    tcpPort->setText(QStringLiteral("70000"));
    emit tcpPort->textEdited(tcpPort->text());
    emit tcpPort->editingFinished();
    EXPECT_EQ(store().QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), before);

    auto *start = p.findChild<kv::DBComboBox *>(QStringLiteral("StartString"));
    ASSERT_NE(start, nullptr);
    const QString startBefore = store().QueryScaleDataPacket->FieldByName(QStringLiteral("start_string")).AsString();
    start->setEditText(QStringLiteral("'unclosed"));
    emit start->lineEdit()->textEdited(start->currentText());
    emit start->lineEdit()->editingFinished();
    EXPECT_EQ(store().QueryScaleDataPacket->FieldByName(QStringLiteral("start_string")).AsString(), startBefore);
    EXPECT_FALSE(start->binding()->lastError().isEmpty());

    // Makes sure that the grid has at least two rows, because a duplicate name needs one row to
    // copy from and another to write to.
    for (const char *role : {"Motion", "Negative"}) {
        kvdb::TableQuery *q = store().QueryScaleCondition;
        q->Append();
        q->FieldByName(QStringLiteral("description")).SetAsString(QString::fromLatin1(role));
        q->Post();
    }
    kv::DBTableModel *model = p.cxGridStatusConditions->model();
    ASSERT_GE(store().QueryScaleCondition->RecordCount(), 2) << int(store().QueryScaleCondition->State()) << " " << store().QueryScaleCondition->Filtered();
    ASSERT_GE(model->rowCount(), 2);
    QStringList warnings;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        warnings << r.text;
        return kv::PromptButton::Ok;
    });
    const QString first = model->data(model->index(0, 1)).toString();
    // Column 1 holds the description. The name of row 0 is written to row 1 in capitals, "Motion"
    // becoming "MOTION" for instance, so the check for duplicates must ignore case. Column 3 holds
    // the condition's string, where "#999" is no valid caret text. Each refusal returns false and
    // adds one warning.
    EXPECT_FALSE(model->setData(model->index(1, 1), first.toUpper(), Qt::EditRole));
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_FALSE(model->setData(model->index(0, 3), QStringLiteral("#999"), Qt::EditRole));
    EXPECT_EQ(warnings.size(), 2);
}

TEST(SettingsFrameScalePage, aScalePageIsBuiltWithAGreenOnBlackLogAndDeletedWhenLeft)
{
    // This test has no fixture, so it releases the store itself, before the frame is made and once
    // more after the page has gone.
    ReleaseScaleSettings();
    TFrameSettings frame;
    frame.dxNavBar1ItemScaleClick();
    auto *page = qobject_cast<TFrameSettingsScale *>(frame.CurrentPageFrame());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cxMemo1->palette().color(QPalette::Base), QColor(0, 0, 0));
    EXPECT_EQ(page->cxMemo1->palette().color(QPalette::Text), QColor(0, 255, 0));
    // The pointer turns null when the widget is destroyed. It is checked right after the other
    // page was chosen, without running the event loop, so a page that was merely hidden or marked
    // for later deletion would fail here.
    QPointer<QWidget> gone = page;
    frame.dxNavBar1ItemGeneralAboutClick();
    EXPECT_TRUE(gone.isNull());
    ReleaseScaleSettings();
}

TEST_F(ScalePage, focusingAnotherCardClosesThePortAndSwitchesOff)
{
    TFrameSettingsScale &p = build();
    // The second scale is current after the insert, and its port is opened. Moving to the first
    // scale must close it: an open port left behind would feed the log of one scale while the
    // settings of another are shown.
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    const quint16 port = freeUdpPort();
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 2},
                                      {QStringLiteral("tcp_port"), QString::number(port)},
                                      {QStringLiteral("time_out"), 60000}});
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    ASSERT_TRUE(p.Engine()->IsPortOpen());
    p.cxGridScales->focusRecord(1);
    EXPECT_EQ(store().QueryScaleGeneral->RecNo(), 1);
    EXPECT_FALSE(p.Engine()->IsPortOpen());
    EXPECT_FALSE(p.dxToggleSwitchPortOpenClose->isChecked());
}

TEST_F(ScalePage, anEmptyFormatStillShowsOneDigit)
{
    TFrameSettingsScale &p = build();
    writeRow(store().QueryKilvora, {{QStringLiteral("scale_type"), 1}});
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(p.Engine()->GaugeScale);
    ASSERT_NE(digital, nullptr);
    // The text is set without posting the row, so the preview has to follow the editor and not the
    // stored format. "000" gives three digits; an empty format would give none, and one is the
    // least the preview shows.
    p.cxDBMaskEditCaptionFormat->setText(QStringLiteral("000"));
    EXPECT_EQ(digital->digitCount(), 3);
    p.cxDBMaskEditCaptionFormat->setText(QString());
    EXPECT_EQ(digital->digitCount(), 1);
}

TEST_F(ScalePage, typedValuesAreStoredWhenFinishedAndRefusedOnesNeverAre)
{
    TFrameSettingsScale &p = buildFocused();
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 1}, {QStringLiteral("tcp_port"), QStringLiteral("8000")}});

    // The card's increment size takes a decimal point.
    for (const char *typed : {"2.5", "0.5"}) {
        SCOPED_TRACE(typed);
        // The editor is looked up again in each round, as the card may have rebuilt its editors
        // after the first value was stored.
        auto *increment = editorOf<kv::DBTextEdit>("increment_size");
        ASSERT_NE(increment, nullptr);
        typeAndLeave(increment, QString::fromLatin1(typed));
        EXPECT_EQ(increment->text(), QString::fromLatin1(typed));
        store().QueryScaleGeneral->CheckBrowseMode();
        EXPECT_DOUBLE_EQ(store().QueryScaleGeneral->FieldByName(QStringLiteral("increment_size")).AsFloat(),
                         QString::fromLatin1(typed).toDouble());
    }

    // A port above 65535 is refused whole: nothing of it is stored, it stays in sight and says why.
    auto *port = p.findChild<kv::DBTextEdit *>(QStringLiteral("cxDBTextEditTCPPort"));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->isVisible());
    // On the way to 70000 the editor holds 7, 70, 700 and 7000, each of them a valid port. None
    // may be stored while typing goes on, so the field must still say 8000 afterwards.
    typeAndLeave(port, QStringLiteral("70000"));
    EXPECT_EQ(store().QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), QStringLiteral("8000"));
    EXPECT_EQ(port->text(), QStringLiteral("70000"));
    EXPECT_TRUE(port->binding()->refused());
    EXPECT_TRUE(port->toolTip().contains(QStringLiteral("65535")));

    // A start marker that is no caret notation: "#30" on the way is not stored either.
    p.dxLayoutControl1GroupProperties->setItemIndex(2);
    QCoreApplication::processEvents();
    auto *start = p.findChild<kv::DBComboBox *>(QStringLiteral("StartString"));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isVisible());
    const QString startBefore = store().QueryScaleDataPacket->FieldByName(QStringLiteral("start_string")).AsString();
    typeAndLeave(start, QStringLiteral("#300"));
    EXPECT_EQ(store().QueryScaleDataPacket->FieldByName(QStringLiteral("start_string")).AsString(), startBefore);
    EXPECT_EQ(start->currentText(), QStringLiteral("#300"));
    EXPECT_TRUE(start->binding()->refused());
    // The refusal must not stick: a valid text typed over the refused one is stored.
    typeAndLeave(start, QStringLiteral("#30"));
    EXPECT_EQ(store().QueryScaleDataPacket->FieldByName(QStringLiteral("start_string")).AsString(), QStringLiteral("#30"));
}

TEST_F(ScalePage, leavingAScaleWithARefusedValueAsksToCorrectOrDiscardIt)
{
    TFrameSettingsScale &p = buildFocused();
    // The insert gives a second scale, and the refused value is typed there. Moving to the first
    // one is then a real change of record, which the page can hold back.
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    ASSERT_EQ(store().QueryScaleGeneral->RecNo(), 2);
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 1}, {QStringLiteral("tcp_port"), QStringLiteral("8000")}});
    auto *port = p.findChild<kv::DBTextEdit *>(QStringLiteral("cxDBTextEditTCPPort"));
    typeAndLeave(port, QStringLiteral("70000"));
    ASSERT_TRUE(port->binding()->refused());

    QList<kv::PromptRequest> asked;
    kv::PromptButton answer = kv::PromptButton::Ok;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        asked << r;
        return answer;
    });
    // Ok stands for correcting the value: the record stays on 2 and the editor keeps "70000". The
    // question quotes the refused text, so the person knows which value is meant.
    p.cxDBNavigator1->click(kv::NavButton::First);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("70000")));
    EXPECT_EQ(store().QueryScaleGeneral->RecNo(), 2);
    EXPECT_EQ(port->text(), QStringLiteral("70000"));

    answer = kv::PromptButton::Discard;
    // Discard lets the move go through, this time by way of the cards instead of the navigator.
    // Going back with Last() shows that the second scale kept 8000 and that the dropped text was
    // not stored after all.
    p.cxGridScales->focusRecord(1);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(store().QueryScaleGeneral->RecNo(), 1);
    store().QueryScaleGeneral->Last();
    EXPECT_EQ(store().QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), QStringLiteral("8000"));
}

TEST_F(ScalePage, aWheelTurnOverAnUnfocusedComboChangesNothing)
{
    TFrameSettingsScale &p = buildFocused();
    int asked = 0;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &) {
        ++asked;
        // Yes is the answer that would let a change through. If the wheel did change something
        // that needs a question, the stored values below would show it as well as the counter.
        return kv::PromptButton::Yes;
    });
    p.cxMemo1->setFocus();
    const QString baud = store().QueryScalePort->FieldByName(QStringLiteral("baud_rate")).AsString();
    const QString type = store().QueryScaleGeneral->FieldByName(QStringLiteral("type")).AsString();
    auto *baudBox = p.findChild<kv::DBLookupComboBox *>(QStringLiteral("DBLookupComboBoxBaudRate"));
    ASSERT_NE(baudBox, nullptr);
    ASSERT_TRUE(p.cxGridScalesDBCardView1type->isVisible());
    // Three sorts of editor are tried: a lookup combo, one on the card and a spin edit. The list
    // type is written out because the pointers have different classes.
    for (QWidget *w : std::initializer_list<QWidget *>{baudBox, p.cxGridScalesDBCardView1type,
                                                       p.findChild<QWidget *>(QStringLiteral("SpinEditTimeOut"))})
        wheelOver(w);
    EXPECT_EQ(store().QueryScalePort->FieldByName(QStringLiteral("baud_rate")).AsString(), baud);
    EXPECT_EQ(store().QueryScaleGeneral->FieldByName(QStringLiteral("type")).AsString(), type);
    // Browse mode shows that the wheel did not even begin an edit. Equal values would not be
    // enough, as an edit can be open with nothing changed yet.
    EXPECT_EQ(store().QueryScalePort->State(), kvdb::DataSetState::Browse);
    EXPECT_EQ(asked, 0);
}

TEST_F(ScalePage, tabInANewConditionRowMovesToTheNextCell)
{
    TFrameSettingsScale &p = buildFocused();
    p.dxLayoutControl1GroupProperties->setItemIndex(3);
    QCoreApplication::processEvents();
    QTableView *view = p.cxGridStatusConditions->view();
    ASSERT_TRUE(view->isVisible());
    const int before = store().QueryScaleCondition->RecordCount();
    p.cxGridStatusConditions->navigator()->click(kv::NavButton::Insert);
    // The inserted row is the last one in the model, and typing starts in column 1, the
    // description.
    const int row = p.cxGridStatusConditions->model()->rowCount() - 1;
    const QModelIndex first = p.cxGridStatusConditions->model()->index(row, 1);
    view->setFocus();
    view->setCurrentIndex(first);
    view->edit(first);
    QCoreApplication::processEvents();
    // The texts go to columns 1, 2 and 3 in turn: description, message and string. The focused
    // widget is fetched afresh in each round, because Tab closes one cell editor and opens the
    // next; if Tab left the grid, the following text would miss its field and the checks at the
    // end would fail.
    for (const char *text : {"Motion", "Moving", "M"}) {
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QString::fromLatin1(text));
        QTest::keyClick(editor, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    kvdb::TableQuery *q = store().QueryScaleCondition;
    ASSERT_EQ(q->RecordCount(), before + 1);
    ASSERT_TRUE(q->Locate(QStringLiteral("description"), QStringLiteral("Motion")));
    EXPECT_EQ(q->FieldByName(QStringLiteral("msg")).AsString(), QStringLiteral("Moving"));
    EXPECT_EQ(q->FieldByName(QStringLiteral("condition_str")).AsString(), QStringLiteral("M"));
}

TEST_F(ScalePage, theSwitchOfATcpScaleFollowsTheConnection)
{
    ScaleSimProcess sim;
    // A simulator process plays the indicator. What it prints starts with "tcp " and tells where
    // it listens; the port is taken from that line.
    const QString where = sim.start({"--mode", "tcp", "--rate", "20", "--quiet"});
    ASSERT_TRUE(where.startsWith("tcp ")) << where.toStdString();
    TFrameSettingsScale &p = build();
    writeRow(store().QueryScalePort, {{QStringLiteral("device_layer"), 1},
                                      {QStringLiteral("ip_address"), QStringLiteral("127.0.0.1")},
                                      {QStringLiteral("tcp_port"), ScaleSimProcess::portOf(where)},
                                      {QStringLiteral("time_out"), 60000}});
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    // Unlike the UDP listener, a TCP connection is not there when the switch has been set: it is
    // made while the event loop runs. So the test waits for the open port and then for the first
    // data in the log.
    ASSERT_TRUE(kvtest::waitFor([&] { return p.Engine()->IsPortOpen(); }));
    EXPECT_TRUE(kvtest::waitFor([&] { return !p.cxMemo1->toPlainText().isEmpty(); }));
    EXPECT_TRUE(p.dxToggleSwitchPortOpenClose->isChecked());
    EXPECT_EQ(p.dxToggleSwitchPortOpenClose->text(), QStringLiteral("Opened"));
    EXPECT_FALSE(enabled("cxDBTextEditTCPPort"));

    // The indicator goes away: the switch says so.
    sim.stop();
    // Here the other side ends the connection, not the switch. The page has to notice it, turn the
    // switch off and unlock the port editor without a click.
    EXPECT_TRUE(kvtest::waitFor([&] { return !p.dxToggleSwitchPortOpenClose->isChecked(); }));
    EXPECT_EQ(p.dxToggleSwitchPortOpenClose->text(), QStringLiteral("Closed"));
    EXPECT_TRUE(enabled("cxDBTextEditTCPPort"));
}

TEST_F(ScalePage, theSuggestedPdfLiesInAFolderThatExistsWithoutDocumentsOrHome)
{
    // SetupLogPrinter() is tested here for the case in which it suggests a PDF file; on a machine
    // with a printer that is not what this test would see.
    if (TFrameSettingsScale::HasInstalledPrinter())
        GTEST_SKIP() << "this machine has a printer";
    TFrameSettingsScale &p = build();
    const QByteArray home = qgetenv("HOME");
    QTemporaryDir fresh(kvtest::sandboxDir() + QStringLiteral("/home-XXXXXX")); // no Documents in it
    struct Case
    {
        const char *name;
        bool setHome;
    };
    for (const Case &c : {Case{"home without Documents", true}, Case{"HOME unset", false}}) {
        // The environment is changed just around SetupLogPrinter() and put back before the checks,
        // so a failing check cannot leave the other tests with a wrong HOME. The temporary folder
        // starts out empty.
        if (c.setHome)
            qputenv("HOME", QFile::encodeName(fresh.path()));
        else
            qunsetenv("HOME");
        QPrinter printer(QPrinter::HighResolution);
        p.SetupLogPrinter(printer);
        qputenv("HOME", home);
        const QFileInfo file(printer.outputFileName());
        EXPECT_EQ(file.fileName(), QStringLiteral("Scale data.pdf")) << c.name;
        // Without HOME, Qt gives the root folder as home. Appending "/Scale data.pdf" to "/" would
        // give "//Scale data.pdf", in a folder most users cannot write to, so both the doubled
        // slash and the root are ruled out.
        EXPECT_FALSE(printer.outputFileName().startsWith(QStringLiteral("//"))) << c.name;
        EXPECT_FALSE(QDir(file.absolutePath()).isRoot()) << c.name;
        EXPECT_TRUE(QFileInfo(file.absolutePath()).isDir()) << c.name;
        EXPECT_TRUE(QFileInfo(file.absolutePath()).isWritable()) << c.name;
        // The folder was not there before, and the check above wants it to exist, so
        // SetupLogPrinter() has to create Documents in a fresh home.
        if (c.setHome) {
            EXPECT_EQ(file.absolutePath(), QDir(fresh.path()).filePath(QStringLiteral("Documents"))) << c.name;
        }
    }
}

TEST_F(ScalePage, theLogPrintsToPdfWithoutAnInstalledPrinter)
{
    if (TFrameSettingsScale::HasInstalledPrinter())
        GTEST_SKIP() << "this machine has a printer";
    TFrameSettingsScale &p = build();
    p.cxMemo1->setPlainText(QStringLiteral("ST,GS,   12.5kg"));
    int reported = 0;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &) {
        ++reported;
        return kv::PromptButton::Ok;
    });
    QPrinter printer(QPrinter::HighResolution);
    p.SetupLogPrinter(printer);
    // With no printer installed the setup falls back to PDF, suggests a file name and uses
    // landscape pages.
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_TRUE(printer.outputFileName().endsWith(QStringLiteral("Scale data.pdf")));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    const QString pdf = QDir(kvtest::sandboxDir()).filePath(QStringLiteral("preview.pdf"));
    printer.setOutputFileName(pdf); // as the preview's print button lets the person choose

    // The preview shows the log, and its print writes the PDF.
    QPrintPreviewWidget preview(&printer);
    // The preview does not draw anything itself: it asks for the pages by this signal, and
    // PrintLog() paints them. print() asks once more, with the printer as the target, and that is
    // what writes the file. The preview is declared after the printer it refers to, so it is
    // destroyed first.
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &p, [&p](QPrinter *pr) { p.PrintLog(*pr); });
    preview.show();
    preview.updatePreview();
    // The pages are made while the event loop runs, so their number is waited for.
    EXPECT_TRUE(kvtest::waitFor([&] { return preview.pageCount() >= 1; }));
    preview.print();
    EXPECT_EQ(reported, 0);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
#ifdef KV_HAVE_QTPDF
    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    EXPECT_TRUE(doc.getAllText(0).text().contains(QStringLiteral("12.5kg")));
#endif
}

namespace {

// The settings of the main window at the size the program first opens (its
// panel under the tab bar), on the scale page.
class ScalePageInFrame : public ::testing::Test
{
protected:
    // The frame is shown and made active before the scale page is chosen, so the page is laid out
    // at the size under test and its editors can take the focus. settle() then lets the layout
    // finish before a test measures anything.
    void SetUp() override
    {
        ReleaseScaleSettings();
        QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
        frame = std::make_unique<TFrameSettings>();
        frame->resize(1024, 790);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        frame->dxNavBar1ItemScaleClick();
        settle();
    }
    void TearDown() override
    {
        // The frame owns the page, so resetting it ends the page too, with its last save. The
        // store and its file go after that.
        frame.reset();
        ReleaseScaleSettings();
        QFile::remove(GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
    }
    // Waits until the page is at rest: what it shows, where and how far it is
    // scrolled stays the same over a few turns of the event loop.
    void settle()
    {
        // Takes a snapshot per turn and compares it with the one before. Three equal comparisons
        // in a row are needed, that is four equal snapshots; any change sets the count back to 0.
        // A fixed wait would be too short on a slow machine and wasted time on a fast one.
        QList<QVariant> last;
        int unchanged = 0;
        ASSERT_TRUE(kvtest::waitFor([&] {
            QCoreApplication::sendPostedEvents();
            const QList<QVariant> now = snapshot();
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
            return unchanged >= 3;
        }, kRestMs));
    }
    // Only a bound for a page that never comes to rest: a slow machine gets there later.
    static constexpr int kRestMs = 60000;
    // Puts visibility and geometry of the frame's widgets into one list, plus the value of each
    // slider. Scroll bars are sliders too, so a page that is still scrolling does not count as
    // being at rest. Without a frame the list is empty.
    QList<QVariant> snapshot() const
    {
        QList<QVariant> shown;
        if (!frame)
            return shown;
        for (QWidget *w : frame->findChildren<QWidget *>()) {
            shown << w->isVisible() << w->geometry();
            if (auto *slider = qobject_cast<QAbstractSlider *>(w))
                shown << slider->value();
        }
        return shown;
    }
    // Null when another page is on screen. The helpers below use the result unchecked, so they are
    // for the time the scale page shows; tests that leave the page ask for it again instead of
    // keeping it.
    TFrameSettingsScale *page() const { return qobject_cast<TFrameSettingsScale *>(frame->CurrentPageFrame()); }
    QScrollArea *scroller() const { return page()->findChild<QScrollArea *>(QStringLiteral("PageScrollArea")); }
    // Gives the widget's place in the page's coordinates, so that widgets with different parents
    // can be compared, and scrolling shows as a change of place.
    QRect placeOf(QWidget *w) const { return QRect(w->mapTo(page(), QPoint(0, 0)), w->size()); }
    // Fetches the widget that now displays a layout element. Callers ask again after a change, as
    // a view may be rebuilt and an older pointer would then be stale.
    QWidget *viewOf(const char *element) const
    {
        return page()->dxLayoutControl1->viewOf(page()->Element(QString::fromLatin1(element)));
    }
    // Where the operator finds the settings box, the navigator and the log.
    QList<QRect> landmarks() const
    {
        return {placeOf(viewOf("dxLayoutControl1GroupProperties")), placeOf(page()->cxDBNavigator1),
                placeOf(viewOf("dxLayoutGroupScaleData"))};
    }
    // Writes one field of the current row and posts it, so a test that sets two fields goes
    // through two posts and the page reacts to each.
    static void write(kvdb::TableQuery *q, const char *field, const QVariant &value)
    {
        q->Edit();
        q->FieldByName(QString::fromLatin1(field)).SetValue(value);
        q->Post();
    }
    kv::DBTextEdit *portEditor() const { return page()->findChild<kv::DBTextEdit *>(QStringLiteral("cxDBTextEditTCPPort")); }
    // A TCP scale whose port editor holds 70000, refused, with the Display tab in front.
    void refusedPortOnAnotherTab()
    {
        TDMScaleSettings *store = GetScaleSettings();
        // TCP is chosen so that the port editor shows, and 8000 is stored as the value that must
        // survive. Tab finishes the input, and the refusal has to be there before the tab changes.
        // A failed ASSERT in here ends this helper but not the test that called it.
        write(store->QueryScalePort, "device_layer", 1);
        write(store->QueryScalePort, "tcp_port", QStringLiteral("8000"));
        settle();
        kv::DBTextEdit *port = portEditor();
        ASSERT_TRUE(port && port->isVisible());
        port->setFocus(Qt::TabFocusReason);
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("70000"));
        QTest::keyClick(port, Qt::Key_Tab);
        ASSERT_TRUE(port->binding()->refused());
        page()->dxLayoutControl1GroupProperties->setItemIndex(1);
        settle();
        ASSERT_FALSE(port->isVisible());
    }

    QTableView *conditionsView() const { return page()->cxGridStatusConditions->view(); }
    // Two scales, the first current; on its Status Conditions tab a new
    // "CmdZero" row whose String cell editor is open and holds `typed`, not
    // finished. Returns the cell.
    QModelIndex typeIntoANewCommandsString(const QString &typed)
    {
        // The insert provides a second scale for the ways out that lead to another one; going back
        // to record 1 makes the condition added below belong to the first scale.
        page()->cxDBNavigator1->click(kv::NavButton::Insert);
        page()->cxGridScales->focusRecord(1);
        kvdb::TableQuery *conditions = GetScaleSettings()->QueryScaleCondition;
        conditions->Append();
        conditions->FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("CmdZero"));
        conditions->Post();
        page()->dxLayoutControl1GroupProperties->setItemIndex(3);
        settle();
        kv::DBTableModel *model = page()->cxGridStatusConditions->model();
        QModelIndex cell;
        // Finds the row by its description in column 1, as the new row need not be at the position
        // where it was appended. Column 3 of that row is the String cell.
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 1).data().toString() == QLatin1String("CmdZero"))
                cell = model->index(row, 3);
        EXPECT_TRUE(cell.isValid());
        QTableView *view = conditionsView();
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        QWidget *editor = view->indexWidget(cell);
        // EXPECT is used and not ASSERT, because ASSERT returns without a value and cannot stand
        // in a function that returns one. The editor is therefore tested for null before keys are
        // sent to it.
        EXPECT_NE(editor, nullptr);
        if (editor)
            QTest::keyClicks(editor, typed);
        return cell;
    }
    // A null editor or one that is no line edit gives an empty text, so a caller can compare the
    // result directly.
    static QString cellText(QWidget *editor)
    {
        auto *line = qobject_cast<QLineEdit *>(editor);
        return line ? line->text() : QString();
    }
    // The String of "CmdZero" in the database file.
    static QString storedCommand()
    {
        kvdb::Connection db;
        db.setParam(QStringLiteral("Database"), GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"));
        db.Open();
        return db.ExecScalar(QStringLiteral("SELECT condition_str FROM scale_condition WHERE description = 'CmdZero'"))
            .toString();
    }

    // The navigation item of the page on screen.
    QTreeWidgetItem *itemOfShownPage() const
    {
        switch (frame->CurrentPage()) {
        case TFrameSettings::Page::Scale:
            return frame->dxNavBar1ItemScale;
        case TFrameSettings::Page::About:
            return frame->dxNavBar1ItemGeneralAbout;
        default:
            return nullptr;
        }
    }
    // A click of the mouse, as the person gives it: the focus moves first.
    static void clickOn(QWidget *widget, const QPoint &at)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    }
    void clickNavigation(QTreeWidgetItem *item)
    {
        // Mouse events of an item view are handled by its viewport, and visualItemRect() is given
        // in the viewport's coordinates, so the click goes there and not to the tree itself.
        QTreeWidget *nav = frame->dxNavBar1;
        clickOn(nav->viewport(), nav->visualItemRect(item).center());
    }
    void clickRow(int row)
    {
        // Clicks into column 2, the message, which is never the String cell that the tests hold
        // open.
        QTableView *view = conditionsView();
        clickOn(view->viewport(), view->visualRect(view->model()->index(row, 2)).center());
    }
    // Keys into the open cell editor of the conditions grid.
    void keyIntoTheCell(Qt::Key key)
    {
        // The keys go to the editor itself, as Tab and Return are handled there while a cell is
        // being edited. Without an open editor the helper reports a failure instead of using a
        // null pointer.
        QWidget *editor = page()->cxGridStatusConditions->openEditor();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, key);
    }

    std::unique_ptr<TFrameSettings> frame;
};

} // namespace

namespace {

// Declared ahead because the two types need each other: the fixture names WayOut as its parameter,
// and WayOut holds a function that takes the fixture.
struct WayOut;

// Runs the grid cell tests once for each way of leaving the cell. The functions in the table are
// no members of the fixture, so the protected helpers they call are made public here.
class GridCellWayOut : public ScalePageInFrame, public ::testing::WithParamInterface<WayOut>
{
public:
    // The table below reaches the fixture through these.
    using ScalePageInFrame::clickNavigation;
    using ScalePageInFrame::clickRow;
    using ScalePageInFrame::frame;
    using ScalePageInFrame::keyIntoTheCell;
    using ScalePageInFrame::page;
};

// The ways out of an open grid cell on the page itself.
struct WayOut
{
    const char *name;
    // Carries out one way of leaving the cell. The test with the refused text runs it twice, so it
    // must work again after a first attempt that was held back.
    std::function<void(GridCellWayOut &)> leave;
};

// GoogleTest finds this function through the argument's type and prints the name with a failing
// case; without it the parameter would show as raw bytes.
void PrintTo(const WayOut &way, std::ostream *os)
{
    *os << way.name;
}

// The ways lead to another page, to another scale, to a new or deleted row, or just to another
// cell. Whichever is taken, the open cell must be dealt with first, so both tests below expect the
// same of all of them.
const WayOut kWaysOut[] = {
    {"anotherPage", [](GridCellWayOut &t) { t.frame->dxNavBar1ItemGeneralAboutClick(); }},
    {"aClickOnAnotherPage",
     [](GridCellWayOut &t) {
         t.clickNavigation(t.frame->dxNavBar1ItemGeneralAbout);
     }},
    {"theNextScale", [](GridCellWayOut &t) { t.page()->cxDBNavigator1->click(kv::NavButton::Next); }},
    {"anotherScalesCard",
     [](GridCellWayOut &t) {
         try {
             t.page()->cxGridScales->focusRecord(2);
         } catch (const kv::EAbort &) {
             // The scale stays, as after a click on the card.
         }
     }},
    {"aNewScale", [](GridCellWayOut &t) { t.page()->cxDBNavigator1->click(kv::NavButton::Insert); }},
    {"deleteAnsweredNo", [](GridCellWayOut &t) { t.page()->cxDBNavigator1->click(kv::NavButton::Delete); }},
    {"undo", [](GridCellWayOut &t) { t.page()->cxDBNavigator1->click(kv::NavButton::Refresh); }},
    {"aNewCondition",
     [](GridCellWayOut &t) {
         t.page()->cxGridStatusConditions->navigator()->click(kv::NavButton::Insert);
     }},
    {"theFirstCondition",
     [](GridCellWayOut &t) {
         t.page()->cxGridStatusConditions->navigator()->click(kv::NavButton::First);
     }},
    {"deleteTheConditionAnsweredNo",
     [](GridCellWayOut &t) {
         t.page()->cxGridStatusConditions->navigator()->click(kv::NavButton::Delete);
     }},
    {"tab", [](GridCellWayOut &t) { t.keyIntoTheCell(Qt::Key_Tab); }},
    {"return", [](GridCellWayOut &t) { t.keyIntoTheCell(Qt::Key_Return); }},
    {"aClickOnAnotherRow", [](GridCellWayOut &t) { t.clickRow(0); }},
};

} // namespace

TEST_P(GridCellWayOut, anOpenGridCellIsStoredAsTabStoresIt)
{
    const QModelIndex cell = typeIntoANewCommandsString(QStringLiteral("'Z'^M^J"));
    QStringList told;
    // Questions that ask for a confirmation get No, so the two delete entries leave the rows alone
    // and merely count as a way out of the cell. Any other prompt is kept in `told`, which must
    // stay empty for a valid text.
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        if (r.kind == kv::PromptKind::Confirmation)
            return kv::PromptButton::No;
        told << r.text;
        return kv::PromptButton::Ok;
    });
    // Some ways out destroy the page together with its grid. The guarded pointer turns null then,
    // and the check for a closed editor is skipped.
    QPointer<QTableView> view = conditionsView();
    GetParam().leave(*this);
    settle();
    EXPECT_TRUE(told.isEmpty()) << qPrintable(told.join(QLatin1Char('\n')));
    if (view) { // the page is still there: the cell was written and closed, not left open
        EXPECT_EQ(view->indexWidget(cell), nullptr);
    }
    EXPECT_EQ(frame->dxNavBar1->currentItem(), itemOfShownPage());
    // The frame is destroyed before the file is read, so the page's last save is included and the
    // text must have reached the database by then.
    frame.reset();
    EXPECT_EQ(storedCommand(), QStringLiteral("'Z'^M^J"));
}

TEST_P(GridCellWayOut, anOpenGridCellThatCannotBeStoredAsksToCorrectOrDiscardIt)
{
    const QModelIndex cell = typeIntoANewCommandsString(QStringLiteral("#999"));
    QList<kv::PromptRequest> asked;
    kv::PromptButton answer = kv::PromptButton::Ok;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        if (r.kind == kv::PromptKind::Confirmation)
            return kv::PromptButton::No;
        asked << r;
        return answer;
    });
    TDMScaleSettings *store = GetScaleSettings();
    QPointer<TFrameSettingsScale> kept = page();
    const int scales = store->QueryScaleGeneral->RecordCount();
    const int conditions = store->QueryScaleCondition->RecordCount();

    // "Correct it": nothing moves, the cell stays open with the text.
    GetParam().leave(*this);
    settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().kind, kv::PromptKind::Warning);
    // The question names both the refused text and the column it was typed into, so it can be
    // understood without the cell in view.
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("\"#999\" of \"String\""))) << qPrintable(asked.first().text);
    ASSERT_EQ(page(), kept.data());
    EXPECT_EQ(frame->dxNavBar1->currentItem(), frame->dxNavBar1ItemScale);
    EXPECT_EQ(store->QueryScaleGeneral->RecNo(), 1);
    EXPECT_EQ(store->QueryScaleGeneral->RecordCount(), scales);
    EXPECT_EQ(store->QueryScaleCondition->RecordCount(), conditions);
    QWidget *editor = conditionsView()->indexWidget(cell);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(cellText(editor), QStringLiteral("#999"));
    EXPECT_TRUE(editor->hasFocus());

    // "Discard": the way out goes on, and nothing of the text is stored.
    answer = kv::PromptButton::Discard;
    // The same way out is taken again with the other answer. One more question makes two in all;
    // after it the cell is closed if the page is still there, and the file holds no string for the
    // new condition.
    GetParam().leave(*this);
    settle();
    EXPECT_EQ(asked.size(), 2);
    if (kept) {
        EXPECT_EQ(conditionsView()->indexWidget(cell), nullptr);
    }
    EXPECT_EQ(frame->dxNavBar1->currentItem(), itemOfShownPage());
    frame.reset();
    EXPECT_EQ(storedCommand(), QString());
}

// Uses the entry's name as the test's name. GoogleTest allows letters, digits and underscores
// there and wants each name once, so the names in the table have to keep to that.
INSTANTIATE_TEST_SUITE_P(WaysOut, GridCellWayOut, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut> &p) { return std::string(p.param.name); });

namespace {

// A desktop style whose rows are shorter than the style the grid was made with.
class ShortRowStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    // Changes the default height of a row to 20 pixels and passes the other metrics on to the base
    // style, so the rows are the one thing that differs.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_HeaderDefaultSectionSizeVertical)
            return 20;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

TEST_F(ScalePageInFrame, conditionRowsKeepOneHeightThroughEditsAndPosts)
{
    page()->dxLayoutControl1GroupProperties->setItemIndex(3);
    settle();
    QTableView *view = conditionsView();
    // A desktop style with short rows, and a larger font, reach the grid
    // after its rows were made.
    auto *style = new ShortRowStyle(QStyleFactory::create(QStringLiteral("fusion")));
    // setStyle() does not take ownership, so the view is made the parent and deletes the style.
    // The header gets the style separately, because a style set on a widget does not pass on to
    // its children, and the row heights come from the header.
    style->setParent(view);
    view->setStyle(style);
    view->verticalHeader()->setStyle(style);
    settle();
    QFont larger = view->font();
    larger.setPointSize(larger.pointSize() * 2);
    view->setFont(larger);
    settle();
    auto heights = [view] {
        QList<int> h;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            h << view->rowHeight(row);
        return h;
    };
    const QList<int> before = heights();
    ASSERT_FALSE(before.isEmpty());
    // The first row's height is the measure for the rest. It must hold a line of the doubled font
    // and, further down, an open editor, whose size hint can be taller than the bare text.
    const int height = before.first();
    EXPECT_GE(height, view->fontMetrics().height());
    // A cell edited and posted, then a new row posted.
    const QModelIndex message = view->model()->index(0, 2);
    view->setFocus();
    view->setCurrentIndex(message);
    view->edit(message);
    QWidget *editor = view->indexWidget(message);
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(height, editor->sizeHint().height()) << "the open editor in the larger font is clipped";
    QTest::keyClicks(editor, QStringLiteral("Edited"));
    QTest::keyClick(editor, Qt::Key_Tab);
    settle();
    // Compares with a list that repeats the one height, so this fails for a row of a different
    // height as well as for a changed number of rows.
    EXPECT_EQ(heights(), QList<int>(before.size(), height));
    kv::DBNavigator *nav = page()->cxGridStatusConditions->navigator();
    nav->click(kv::NavButton::Insert);
    // The new row is still being inserted here. Its description is set through the query, and the
    // navigator posts it, which adds one row of the same height.
    GetScaleSettings()->QueryScaleCondition->FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("Units"));
    nav->click(kv::NavButton::Post);
    settle();
    EXPECT_EQ(heights(), QList<int>(before.size() + 1, height));
}

TEST_F(ScalePageInFrame, atTheFirstStartSizeThePageFitsAndStaysPutFromRecordToRecord)
{
    TDMScaleSettings *store = GetScaleSettings();
    // Scale1: serial, digital with its colours; Scale2: TCP, linear; Scale3: UDP, dial.
    write(store->QueryKilvora, "background_visible", QStringLiteral("0"));
    // Device type and gauge kind of the two scales to add. Together with the first one they cover
    // the three device types and three kinds of gauge, so the page shows a different set of
    // editors on each record.
    const struct
    {
        int layer;
        int kind;
    } others[] = {{1, 2}, {2, 0}};
    for (const auto &o : others) {
        page()->cxDBNavigator1->click(kv::NavButton::Insert);
        write(store->QueryScalePort, "device_layer", o.layer);
        write(store->QueryKilvora, "scale_type", o.kind);
    }
    page()->cxGridScales->focusRecord(1);
    settle();
    // The places on the first record are the reference. The later comparisons are exact, so a
    // shift by a single pixel on another record fails.
    const QList<QRect> first = landmarks();
    QTabWidget *tabs = viewOf("dxLayoutControl1GroupProperties")->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    for (int rec : {1, 2, 3, 1}) {
        SCOPED_TRACE(rec);
        page()->cxGridScales->focusRecord(rec);
        settle();
        // No sideways scrolling, nothing cut: every tab title in the box.
        EXPECT_EQ(scroller()->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroller()->verticalScrollBar()->maximum(), 0);
        // The tab widget is fetched again for each record, as the group's view may have been
        // rebuilt. If the right edge of the last tab lies within the widget, the tabs before it
        // fit as well.
        tabs = viewOf("dxLayoutControl1GroupProperties")->findChild<QTabWidget *>();
        EXPECT_LE(tabs->tabBar()->tabRect(tabs->count() - 1).right(), tabs->width());
        EXPECT_EQ(landmarks(), first);
    }
    // Another device type on the same record moves nothing either.
    for (int layer : {1, 0, 2}) {
        SCOPED_TRACE(layer);
        write(store->QueryScalePort, "device_layer", layer);
        settle();
        EXPECT_EQ(scroller()->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(landmarks(), first);
    }
}

// At the size the program first opens with, the preview shows the test value's
// six digits on the face of every dial and linear kind, clear of the bezel and
// the numbers.
TEST_F(ScalePageInFrame, thePreviewShowsTheTestValueOnTheFaceOfEveryKind)
{
    using kvtest::gauge::describe;
    TDMScaleSettings *store = GetScaleSettings();
    ASSERT_EQ(page()->cxMaskEditTestValue->text(), QStringLiteral("123456"));
    // Kind 1 is left out because it is the digital one, which shows its value in segments and has
    // no caption to place on a face.
    for (int kind : {0, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(kind);
        write(store->QueryKilvora, "scale_type", kind);
        settle();
        kv::GaugeControl *preview = page()->dxGaugeControl1;
        ASSERT_EQ(preview->scaleCount(), 1);
        auto *scale = dynamic_cast<kv::GaugeQuantitativeScale *>(preview->scale(0));
        ASSERT_NE(scale, nullptr);
        kv::GaugeScaleCaption *caption = scale->captions().first();
        ASSERT_NE(caption, nullptr);
        ASSERT_EQ(caption->text(), QStringLiteral("123456"));
        const QRectF area(QPointF(0, 0), QSizeF(preview->size()));
        // The caption's rectangle is worked out for the area of the preview as it is now, so the
        // result depends on the frame size set by the fixture.
        const QRectF text = caption->textRect(scale->bounds(area));
        SCOPED_TRACE("text " + describe(text) + " in " + describe(area));
        EXPECT_TRUE(area.contains(text));
        // Each number's rectangle is made one pixel larger on all sides before the comparison: one
        // of 20 by 8 pixels is tested as 22 by 10. A caption that just touches a number therefore
        // fails too.
        for (const QRect &number : kvtest::gauge::numberRects(*scale, preview->size()))
            EXPECT_FALSE(text.intersects(QRectF(number).adjusted(-1, -1, 1, 1)))
                << "number " << describe(number);
        // The helper counts here what lies off the face and returns where that is. Zero is
        // required, and the rectangle serves the failure message.
        int off = 0;
        const QRect offRect = kvtest::gauge::offTheFace(*scale, preview->size(), text, &off);
        EXPECT_EQ(off, 0) << "off the face in " << describe(offRect);
    }
}

TEST_F(ScalePageInFrame, theOptionalTextOfTheDataPacketTabShowsWhole)
{
    page()->dxLayoutControl1GroupProperties->setItemIndex(2);
    settle();
    auto *label = qobject_cast<QLabel *>(page()->Item(QStringLiteral("LabelOptionalText"))->widget());
    ASSERT_TRUE(label && label->isVisible());
    // A label that wraps its text needs a height that depends on its width. Given less than that,
    // its last lines would be cut off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

TEST_F(ScalePageInFrame, aNewScalesWholeCardComesIntoView)
{
    for (int i = 0; i < 3; ++i) {
        page()->cxDBNavigator1->click(kv::NavButton::Insert);
        settle();
        // Records count from one and cards from zero, so record 2 has card 1.
        QFrame *card = page()->cxGridScales->card(GetScaleSettings()->QueryScaleGeneral->RecNo() - 1);
        ASSERT_NE(card, nullptr);
        // The card's place is taken relative to the visible part of the list. Before asking
        // whether all of it is in view, the test makes sure that it is not taller than that part,
        // as it could not fit otherwise.
        const QRect shown(card->mapTo(page()->cxGridScales->viewport(), QPoint(0, 0)), card->size());
        ASSERT_LE(card->height(), page()->cxGridScales->viewport()->height());
        EXPECT_TRUE(page()->cxGridScales->viewport()->rect().contains(shown)) << i;
    }
}

TEST_F(ScalePageInFrame, leavingThePageWithARefusedValueAsksAndCorrectShowsItsTab)
{
    refusedPortOnAnotherTab();
    QList<kv::PromptRequest> asked;
    kv::PromptButton answer = kv::PromptButton::Ok;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        asked << r;
        return answer;
    });
    // The guarded pointer serves two checks: after "correct" the very same page must still be
    // there, not a rebuilt one, and after "discard" it must have turned null.
    QPointer<TFrameSettingsScale> kept = page();
    frame->dxNavBar1ItemGeneralAboutClick();
    settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("70000")));
    EXPECT_EQ(frame->CurrentPage(), TFrameSettings::Page::Scale);
    EXPECT_EQ(page(), kept.data());
    EXPECT_EQ(frame->dxNavBar1->currentItem(), frame->dxNavBar1ItemScale);
    // "Correct it" shows the Port tab with the editor, holding the text.
    kv::DBTextEdit *port = portEditor();
    // The editor was on tab 0 while tab 1 was in front. Choosing to correct the value has to bring
    // tab 0 back and put the focus into the editor, since a person could not see otherwise which
    // value is meant.
    EXPECT_EQ(page()->dxLayoutControl1GroupProperties->itemIndex(), 0);
    EXPECT_TRUE(port->isVisible());
    EXPECT_TRUE(port->hasFocus());
    EXPECT_EQ(port->text(), QStringLiteral("70000"));

    // "Discard" leaves, with nothing wrong stored.
    answer = kv::PromptButton::Discard;
    // The second attempt goes to a different page than the first, so it also shows that the first
    // target was not kept in mind. Then the stored port must still be 8000.
    frame->dxNavBar1ItemGeneralFoldersClick();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(frame->CurrentPage(), TFrameSettings::Page::System);
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(GetScaleSettings()->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(),
              QStringLiteral("8000"));
}

TEST_F(ScalePageInFrame, returnInAPortFieldRefusesAnImpossiblePortAsTabDoes)
{
    TDMScaleSettings *store = GetScaleSettings();
    write(store->QueryScalePort, "device_layer", 1);
    write(store->QueryScalePort, "tcp_port", QStringLiteral("8000"));
    settle();
    kv::DBTextEdit *port = portEditor();
    ASSERT_NE(port, nullptr);
    // Two refused values in a row: the second is typed while the editor is already in the refused
    // state, and Return must refuse it again and not let it through. Valid beginnings such as 7000
    // and 9999 must not be stored either.
    for (const char *typed : {"70000", "99999"}) {
        SCOPED_TRACE(typed);
        port->setFocus(Qt::TabFocusReason);
        port->selectAll();
        QTest::keyClicks(port, QString::fromLatin1(typed));
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_TRUE(port->binding()->refused());
        EXPECT_TRUE(port->toolTip().contains(QStringLiteral("65535")));
        EXPECT_EQ(store->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), QStringLiteral("8000"));
    }
    // A good port still goes in on Return.
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("8100"));
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_FALSE(port->binding()->refused());
    EXPECT_EQ(store->QueryScalePort->FieldByName(QStringLiteral("tcp_port")).AsString(), QStringLiteral("8100"));
}

TEST(SettingsFrameSystemPage, aSmallWindowScrollsTheSystemInformationInsteadOfGrowing)
{
    TFrameSettings frame;
    frame.resize(800, 530);
    frame.show();
    frame.dxNavBar1ItemGeneralSystemClick();
    QApplication::processEvents();
    ASSERT_EQ(frame.CurrentPage(), TFrameSettings::Page::System);
    EXPECT_NE(frame.CurrentPageFrame()->findChild<QScrollArea *>(QStringLiteral("PageScrollArea")), nullptr);
    // The page has to scroll instead of asking for more room: a minimum height above 530 would
    // force the window to grow, which the last check would show as a changed size.
    EXPECT_LE(frame.minimumSizeHint().height(), 530);
    EXPECT_LE(frame.minimumSizeHint().width(), 800);
    EXPECT_EQ(frame.size(), QSize(800, 530));
}

// Picks an entry of a lookup combo as a person does.
static void pick(kv::DBLookupComboBox *box, const QVariant &key)
{
    const int row = box->rowOfKey(key);
    ASSERT_GE(row, 0);
    box->setCurrentIndex(row);
    emit box->activated(row);
}

TEST_F(ScalePage, aWriteTheDatabaseRefusesIsShownAndTheScaleShowsWhatIsStored)
{
    TFrameSettingsScale &p = build();
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    ASSERT_EQ(store().GetScaleName(), QStringLiteral("Scale2"));
    auto *baud = p.findChild<kv::DBLookupComboBox *>(QStringLiteral("DBLookupComboBoxBaudRate"));
    ASSERT_NE(baud, nullptr);
    QList<kv::PromptRequest> shown;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        shown << r;
        return kv::PromptButton::Ok;
    });

    // The database is locked by another program: said, and the stored value is back.
    whileAnotherProgramLocksTheDatabase([&] {
        // The choice is made while the other connection holds the lock, so the write fails. It is
        // waited for inside the lock as well, so a write that was merely late could not succeed
        // before the check.
        pick(baud, 1200);
        // The refusal is said once the write has unwound, still under the lock.
        EXPECT_TRUE(kvtest::waitFor([&] { return !shown.isEmpty(); }));
    });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().kind, kv::PromptKind::Error);
    EXPECT_TRUE(shown.first().text.contains(QStringLiteral("locked"))) << shown.first().text.toStdString();
    EXPECT_FALSE(store().QueryScalePort->UpdatesPending());
    // The refused 1200 must be gone from both places: the query has 9600 again and so does the
    // combo box, with nothing left pending. An editor still showing 1200 would make the person
    // believe that it was stored.
    EXPECT_EQ(store().QueryScalePort->FieldByName(QStringLiteral("baud_rate")).AsInteger(), 9600);
    EXPECT_EQ(baud->currentText(), QStringLiteral("9600"));
    EXPECT_FALSE(store().HasRefusedChanges());

    // Another program deleted the scale: said, and the scale no longer shows.
    store().FDConnection1->Execute(QStringLiteral("DELETE FROM scale_general WHERE name = 'Scale2'"));
    store().FDConnection1->Execute(QStringLiteral("DELETE FROM scale_port WHERE name = 'Scale2'"));
    pick(baud, 1200);
    EXPECT_TRUE(kvtest::waitFor([&] { return shown.size() >= 2; }));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.last().text.contains(QStringLiteral("deleted by another program")));
    EXPECT_FALSE(store().HasRefusedChanges());
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 1);
    EXPECT_EQ(store().GetScaleName(), QStringLiteral("Scale1"));
}

TEST_F(ScalePage, deletingAScaleWhileARefusedChangeWaitsSaysItIsDroppedToo)
{
    TFrameSettingsScale &p = build();
    p.cxDBNavigator1->click(kv::NavButton::Insert);
    // A change refused outside the page's editors stays in its query.
    whileAnotherProgramLocksTheDatabase(
        [&] { EXPECT_ANY_THROW(writeRow(store().QueryScalePort, {{QStringLiteral("baud_rate"), 1200}})); });
    ASSERT_TRUE(store().HasRefusedChanges());
    QList<kv::PromptRequest> asked;
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        asked << r;
        return kv::PromptButton::No;
    });
    p.cxDBNavigator1->click(kv::NavButton::Delete);
    ASSERT_EQ(asked.size(), 1);
    // Deleting the scale would drop the waiting change as well, so the question has to mention it.
    // After No the change must still be waiting.
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("refused")));
    EXPECT_TRUE(store().HasRefusedChanges()); // "No" keeps it
}

TEST_F(ScalePage, aSaveRefusedAsThePageGoesIsShownOnceItHasGone)
{
    build();
    // A change made on request (as a preset makes it) waits unposted for the page's final save.
    store().QueryScaleGeneral->Edit();
    // There is no Post() here, so the edit is open when the page is destroyed and the page's own
    // save has to write it.
    store().QueryScaleGeneral->FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("Preset"));
    QList<kv::PromptRequest> shown;
    // The handler has to outlive the page, because the message comes after the page has been
    // deleted.
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        shown << r;
        return kv::PromptButton::Ok;
    });
    // Destroys the page under the lock, so its final save fails. The message cannot be shown from
    // within the destructor and comes by way of the event loop, hence the empty list right after
    // this and the wait of up to 2000 ms.
    whileAnotherProgramLocksTheDatabase([&] { page.reset(); });
    // Nothing is asked while the page is being deleted; the refusal comes right after.
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_TRUE(kvtest::waitFor([&] { return !shown.isEmpty(); }, 2000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().kind, kv::PromptKind::Error);
    EXPECT_TRUE(shown.first().text.startsWith(QStringLiteral("The scale was not saved to ")))
        << shown.first().text.toStdString();
    // With the page gone there is no editor left to point to, so the message itself has to name
    // the file and the reason.
    EXPECT_TRUE(shown.first().text.contains(databasePath())) << shown.first().text.toStdString();
    EXPECT_TRUE(shown.first().text.contains(QStringLiteral("locked"))) << shown.first().text.toStdString();
}

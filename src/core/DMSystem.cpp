#include "DMSystem.h"

#include "AppFolders.h"
#include "Fdhelpers.h"
#include "KvLookAndFeel.h"
#include "TImageLists.h"
#include "Verhelpers.h"
#include "Windowsdarkmode.h"

#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/system/KvComputerInfo.h"
#include "platform/system/KvDesktopNotifier.h"
#include "platform/system/KvLocale.h"
#include "platform/widgets/KvAlertWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QStringDecoder>
#include <QTcpSocket>

#ifndef KV_INTERNET_PROBE_HOST
#define KV_INTERNET_PROBE_HOST "www.example.com"
#endif

Q_LOGGING_CATEGORY(lcSystem, "kv.system")

namespace {

constexpr int kProbeTimeoutMs = 2000;

// Keys of "system.ini" that this module keeps itself.
const QString kKeyProbeHost = QStringLiteral("InternetProbe/Host");

// A text value; the default when missing or empty, logged when unusable.
QString readText(const QSettings &ini, const QString &key, const QString &fallback)
{
    const QVariant v = ini.value(key);
    if (!v.isValid())
        return fallback;
    const QString text = v.toString().trimmed();
    if (text.isEmpty()) {
        qCWarning(lcSystem) << "system.ini:" << key << "is empty; using" << fallback;
        return fallback;
    }
    return text;
}

// Fields "ID" (integer) and "Description" (text), as the lookup editors expect.
kvdb::MemTable *makeLookupTable(QObject *owner, const char *name)
{
    auto *table = new kvdb::MemTable(owner);
    table->setObjectName(QLatin1String(name));
    return table;
}

} // namespace

TDMSystem::TDMSystem(QObject *owner)
    : QObject(owner)
    , m_notifier(std::make_unique<kv::DesktopNotifier>())
{
    setObjectName(QStringLiteral("DMSystem"));
    m_probeHost = QStringLiteral(KV_INTERNET_PROBE_HOST);

    JvComputerInfoEx1 = new kv::ComputerInfo(this);
    JvComputerInfoEx1->setObjectName(QStringLiteral("JvComputerInfoEx1"));

    dxAlertWindowManager1 = new kv::AlertWindowManager(this);
    dxAlertWindowManager1->setObjectName(QStringLiteral("dxAlertWindowManager1"));
    dxAlertWindowManagerOld = new kv::AlertWindowManager(this);
    dxAlertWindowManagerOld->setObjectName(QStringLiteral("dxAlertWindowManagerOld"));
    dxAlertWindowManagerOld->options().windowSize = QSize(250, 125);

    m_lookAndFeel = new kv::LookAndFeel(this);
    m_lookAndFeel->setObjectName(QStringLiteral("dxSkinController1"));

    FDMemTableMeasurementSystem = makeLookupTable(this, "FDMemTableMeasurementSystem");
    DataSourceMeasurementSystem = new kvdb::DataSource(this);
    DataSourceMeasurementSystem->setObjectName(QStringLiteral("DataSourceMeasurementSystem"));
    DataSourceMeasurementSystem->setDataSet(FDMemTableMeasurementSystem);
    FDMemTableEmailVia = makeLookupTable(this, "FDMemTableEmailVia");
    DataSourceEmailVia = new kvdb::DataSource(this);
    DataSourceEmailVia->setObjectName(QStringLiteral("DataSourceEmailVia"));
    DataSourceEmailVia->setDataSet(FDMemTableEmailVia);

    // 1. "system.ini" in the documents folder.
    m_systemIniPath = GetAppDocumentsFolder() + QStringLiteral("/system.ini");

    // 2. First start: the desktop's own look in light mode, a flat skin in dark mode.
    if (!QFileInfo::exists(m_systemIniPath)) {
        kv::LookAndFeelState look = m_lookAndFeel->state();
        look.nativeStyle = !DarkModeIsEnabled();
        if (!look.nativeStyle) {
            look.skinName = QStringLiteral("TheBezier");
            look.skinPaletteName = QStringLiteral("Art House");
        }
        m_lookAndFeel->setState(look, m_lookAndFeel->printDialogs(), m_lookAndFeel->previewDialogStyle());
    }

    // 3. The stored settings.
    {
        QSettings ini(m_systemIniPath, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            qCWarning(lcSystem) << "system.ini cannot be read completely; defaults stand in:" << m_systemIniPath;
        restoreStoredProperties(ini);
    }

    // 6. Lookup lists.
    fillLookupTables();

    // 7. The look-and-feel actions show the restored look.
    const kv::LookAndFeelState &look = m_lookAndFeel->state();
    m_lookAndFeel->ViewStyleStandard->setChecked(look.nativeStyle);
    m_lookAndFeel->ViewTouchMode->setChecked(look.touchMode);
    m_lookAndFeel->ViewStyleLookAndFeel->setChecked(!look.useSkins);

    // 8.-9. States, provinces or subdivisions of the system's locale.
    loadSubdivisionNames();
    cxEditRepositorySystemComboBoxProvince.items = m_subdivisionNames;
    cxEditRepositorySystemComboBoxProvince.dropDownRows = 16;

    // 10. The title of the folder and file dialogs.
    m_browseDialogCaption = QStringLiteral("Select Folder");
}

TDMSystem::~TDMSystem()
{
    SaveSystemIni();
}

void TDMSystem::restoreStoredProperties(QSettings &ini)
{
    m_probeHost = readText(ini, kKeyProbeHost, m_probeHost);
}

void TDMSystem::storeProperties(QSettings &ini) const
{
    ini.setValue(kKeyProbeHost, m_probeHost);
}

void TDMSystem::SaveSystemIni()
{
    if (m_systemIniPath.isEmpty())
        return;
    // The file is written anew, so nothing of a damaged one survives.
    QFile::remove(m_systemIniPath);
    QSettings ini(m_systemIniPath, QSettings::IniFormat);
    storeProperties(ini);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        qCWarning(lcSystem) << "system.ini could not be written:" << m_systemIniPath;
}

void TDMSystem::fillLookupTables()
{
    FDMemTableMeasurementSystem->Open();
    AppendLookupRow(*FDMemTableMeasurementSystem, QString::number(0), QStringLiteral("Metric"));
    AppendLookupRow(*FDMemTableMeasurementSystem, QString::number(1), QStringLiteral("Imperial (US)"));
    FDMemTableMeasurementSystem->First();
    FDMemTableMeasurementSystemID = &FDMemTableMeasurementSystem->Fields(0);
    FDMemTableMeasurementSystemDescription = &FDMemTableMeasurementSystem->Fields(1);

    FDMemTableEmailVia->Open();
    AppendLookupRow(*FDMemTableEmailVia, QString::number(0), QStringLiteral("To"));
    AppendLookupRow(*FDMemTableEmailVia, QString::number(1), QStringLiteral("Cc"));
    AppendLookupRow(*FDMemTableEmailVia, QString::number(2), QStringLiteral("Bcc"));
    FDMemTableEmailVia->First();
    IntegerField1 = &FDMemTableEmailVia->Fields(0);
    StringField1 = &FDMemTableEmailVia->Fields(1);
}

QString TDMSystem::SubdivisionFileName(int localeId)
{
    switch (localeId) {
    case 1033:
        return QStringLiteral("states.txt");
    case 3084:
    case 4105:
        return QStringLiteral("provinces.txt");
    default:
        return QStringLiteral("country_subdivisions.txt");
    }
}

QStringList TDMSystem::ReadListFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringList();
    // A byte-order mark names the encoding; without one the text is the system's (UTF-8).
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(data);
    QStringDecoder decoder(bom.value_or(QStringConverter::System));
    QString text = decoder.decode(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void TDMSystem::loadSubdivisionNames()
{
    const QString file = SubdivisionFileName(kv::localeIdOf(kv::defaultLocale()));
    m_subdivisionNames = ReadListFile(GetAppDataFolder() + QLatin1Char('/') + file);
}

QString TDMSystem::GetAppDocumentsFolder() const { return ::GetAppDocumentsFolder(); }
QString TDMSystem::GetAppDataFolder() const { return ::GetAppDataFolder(); }
QString TDMSystem::GetPersonalAppFolder() const { return ::GetPersonalAppFolder(); }
QString TDMSystem::GetPersonalFolder() const { return ::GetPersonalFolder(); }
QString TDMSystem::GetLayoutFolder() const { return ::GetLayoutFolder(); }

int TDMSystem::GetMaxTouchPoints() const { return kv::ComputerInfo::maxTouchPoints(); }

QString TDMSystem::GetOSBitnessText() const
{
    return kv::bitnessOfMachine(kv::ComputerInfo::kernelMachine()) + QStringLiteral(" Operating System");
}

void TDMSystem::setDesktopNotifier(std::unique_ptr<kv::DesktopNotifier> notifier)
{
    m_notifier = std::move(notifier);
}

void TDMSystem::ShowAlert(const QString &caption, const QString &text, int imageIndex, bool asNotification)
{
    if (asNotification && m_notifier && m_notifier->available()) {
        QString body = text;
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_notifier->notify(GetProductName(), GetProductNameAndVersion(), body);
        return;
    }
    if (MenuImages)
        dxAlertWindowManager1->options().images = MenuImages->cxImageListMainMenu;
    // A notification without a desktop to take it shows in the alert window.
    const QString shownCaption = asNotification && caption.isEmpty() ? GetProductNameAndVersion() : caption;
    dxAlertWindowManager1->show(shownCaption, text, imageIndex);
}

bool TDMSystem::IsInternetConnected()
{
    if (m_probeHost.isEmpty())
        return false;
    QTcpSocket socket;
    socket.connectToHost(m_probeHost, quint16(m_probePort));
    // The wait covers the name lookup too; it runs no event loop.
    if (!socket.waitForConnected(kProbeTimeoutMs))
        return false;
    socket.disconnectFromHost();
    return true;
}

TDMSystem *GetDMSystem()
{
    static QPointer<TDMSystem> instance;
    if (!instance)
        instance = new TDMSystem(QCoreApplication::instance());
    return instance;
}

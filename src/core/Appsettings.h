#pragma once

#include <QString>
#include <QtGlobal>

// The application settings of the group "App", held in memory with their
// defaults, loaded once when created and saved whole by every change.
class TAppSettings
{
public:
    // Key names, stored as they stand.
    static const QString KeyShowToolTips;
    static const QString KeyCurrentScale;
    static const QString KeyDefaultCompany;
    static const QString KeyVersion;
    static const QString KeyCountry;
    static const QString KeyLCID;
    static const QString KeyMeasurementSystem;
    static const QString KeyWindowState;
    static const QString KeyLayoutAllowCustomization;

    // Fills the defaults; does not load.
    TAppSettings();

    // Reads every key; a missing key (or, logged, a stored text that does not
    // convert) gets its current value written. Saves once when
    // "MeasurementSystem" or "LayoutAllowCustomization" was found.
    void LoadAppSettings();
    // Writes all nine keys in one transaction; does nothing in a run whose
    // settings database was locked at start.
    void SaveAppSettings();
    void SetLayoutAllowCustomization(bool flag);

    QString GroupName = QStringLiteral("App");
    QString ShowToolTips = QStringLiteral("True");
    QString CurrentScale = QStringLiteral("Scale1");
    QString DefaultCompany;
    QString Version;
    QString Country;
    qint32 LCID = 0;
    QString MeasurementSystem; // decimal digits
    quint8 WindowState = 0;
    bool LayoutAllowCustomization = false;

    // False for a run that started on the defaults because another program
    // held the settings database: nothing is written then.
    bool Saving() const { return m_saving; }

private:
    friend TAppSettings *GetAppSettings();

    QString measurementSystemText() const;

    bool m_saving = true;
};

// The one instance, created and loaded on the first call; kept only when the
// load succeeded. When another program holds "app-settings.sqlite" past the
// busy time-out, the run starts on the defaults, saves nothing and says so.
TAppSettings *GetAppSettings();

// Forgets the one instance, so the next GetAppSettings loads anew. The
// program keeps it until it ends; tests start afresh with this.
void ReleaseAppSettings();

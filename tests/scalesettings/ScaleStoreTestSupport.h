/*
 * Gives store tests a fresh start and a way to check the file independently of the store. Tests
 * act through store() and then read with count() and stored(), which go over a second connection
 * and so see only what was committed. editField() leaves its change pending until the test posts
 * or cancels it.
 */
#pragma once

#include "core/AppFolders.h"
#include "core/Porthelpers.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "scalesettings/DMScaleSettingsAP.h"

#include <QFile>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>

// Each test starts without a database file and without a store, with no
// serial device, and ends by releasing the store.
class ScaleStoreTest : public ::testing::Test
{
protected:
    static QString databasePath() { return GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"); }

    void SetUp() override
    {
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }

    void TearDown() override
    {
        // The store goes first because releasing it does a final save; both connections are let go
        // before the file is removed.
        ReleaseScaleSettings();
        m_db.reset();
        QFile::remove(databasePath());
    }

    // A second connection to the same file, as another program would see it.
    kvdb::Connection &db()
    {
        if (!m_db) {
            m_db = std::make_unique<kvdb::Connection>();
            m_db->setParam(QStringLiteral("Database"), databasePath());
            m_db->Open();
        }
        return *m_db;
    }

    qint64 count(const QString &table, const QString &scale)
    {
        // A table name cannot be bound as a parameter, so it is put into the text; the scale name
        // is bound as ?1.
        return db().ExecScalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE name = ?1").arg(table), {scale}).toLongLong();
    }

    QVariant stored(const QString &table, const QString &column, const QString &scale)
    {
        return db().ExecScalar(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE name = ?1").arg(column, table), {scale});
    }

    TDMScaleSettings &store() { return *GetScaleSettings(); }

    void editField(kvdb::TableQuery *q, const QString &column, const QVariant &value)
    {
        q->Edit();
        q->FieldByName(column).SetValue(value);
    }

    // A member rather than a local of SetUp, so that the empty device list lasts through TearDown.
    ScopedSerialDeviceLister m_noDevices{[] { return QStringList(); }};
    std::unique_ptr<kvdb::Connection> m_db;
};

// Lets tests check that a scale is whole, with one row in each table, or entirely gone.
inline const QStringList kScaleTables = {
    QStringLiteral("scale_general"),
    QStringLiteral("kilvora"),
    QStringLiteral("scale_port"),
    QStringLiteral("scale_data_packet"),
    QStringLiteral("scale_condition"),
    QStringLiteral("scale_server"),
    QStringLiteral("scale_udp_client"),
    QStringLiteral("scale_remote_display_port"),
    QStringLiteral("kilvora_scale_animation"),
    QStringLiteral("kilvora_scale_caption"),
    QStringLiteral("kilvora_scale_layout"),
};

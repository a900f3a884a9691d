#pragma once

#include <QObject>
#include <QString>

namespace kv {

// DDE has no counterpart on Linux. These stand-ins only record what a DDE
// client would see: the service, the topic of a conversation and its items.
// There is no IPC, and any text is accepted as a name.
class DdeServerConv : public QObject
{
    Q_OBJECT
public:
    explicit DdeServerConv(const QString &service, QObject *parent = nullptr);

    QString service() const { return m_service; }
    // The conversation's name is its topic.
    QString topic() const { return m_topic; }
    void setTopic(const QString &topic) { m_topic = topic; }

private:
    QString m_service;
    QString m_topic;
};

class DdeServerItem : public QObject
{
    Q_OBJECT
public:
    explicit DdeServerItem(DdeServerConv *conversation, QObject *parent = nullptr);

    DdeServerConv *conversation() const { return m_conversation; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // What a client requesting or advising on the item gets.
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

private:
    DdeServerConv *m_conversation = nullptr;
    QString m_name;
    QString m_text;
};

} // namespace kv

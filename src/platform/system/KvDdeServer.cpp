/*
 * Constructors that store the service name or the conversation pointer and do nothing else.
 */
#include "KvDdeServer.h"

namespace kv {

DdeServerConv::DdeServerConv(const QString &service, QObject *parent) : QObject(parent), m_service(service)
{
}

DdeServerItem::DdeServerItem(DdeServerConv *conversation, QObject *parent)
    : QObject(parent), m_conversation(conversation)
{
}

} // namespace kv

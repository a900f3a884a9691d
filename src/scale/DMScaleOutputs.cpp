// Outputs of the engine: status page, UDP client, remote display port, DDE
// topic. Each function is called at its step of connecting, disconnecting
// and handling a packet.
#include "DMScale.h"

void TDMScale::DataSourceScaleUDPClientDataChange(kvdb::DataSource *, kvdb::Field *)
{
}

void TDMScale::DataSourceScaleRemoteDisplayPortDataChange(kvdb::DataSource *, kvdb::Field *)
{
}

void TDMScale::RemoteDisplayPortConnectExecute()
{
}

void TDMScale::RemoteDisplayPortDisconnectExecute()
{
}

// PortConnect, after the scale input opened and the DDE topic was named:
// the status page server and the UDP client.
void TDMScale::StartOutputs()
{
}

// PortDisconnect, after the remote display port closed.
void TDMScale::StopOutputs()
{
}

// PortConnect: the DDE conversation is named after ScaleName.
void TDMScale::NameDdeTopic()
{
}

// Each packet, before the markers are searched: the UDP datagram and the raw
// packet for a remote display that sends raw strings.
void TDMScale::SendRawPacketToOutputs(const QString &)
{
}

// Each packet whose markers were found: DisplayText for a remote display that
// does not send raw strings.
void TDMScale::SendDisplayTextToOutputs()
{
}

// Whenever RawPacket, DisplayText or the input-open state changed: the values
// the status page reads on its own threads.
void TDMScale::PublishStatusValues()
{
}

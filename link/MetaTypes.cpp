/*
 * Registers the link records by name so queued connections can carry them; the TCP record has its
 * own call.
 */
#include "MetaTypes.h"

#include "DataPack.h"
#include "SerialLinkPack.h"
#include "TcpLinkPack.h"

#include <QMetaType>

void registerDataPackTypes()
{
    qRegisterMetaType<DataPack>("DataPack");
    qRegisterMetaType<DataPackBatch>("DataPackBatch");
    qRegisterMetaType<SerialLinkPack>("SerialLinkPack");
}

void registerTcpLinkPackType()
{
    qRegisterMetaType<TcpLinkPack>("TcpLinkPack");
}

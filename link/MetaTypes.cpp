#include "MetaTypes.h"

#include "DataPack.h"
#include "SerialLinkPack.h"
#include "TcpLinkPack.h"

#include <QMetaType>
#include <QVector>

void registerDataPackTypes()
{
    qRegisterMetaType<DataPack>("DataPack");
    qRegisterMetaType<QVector<DataPack>>("QVector<DataPack>");
    qRegisterMetaType<SerialLinkPack>("SerialLinkPack");
}

void registerTcpLinkPackType()
{
    qRegisterMetaType<TcpLinkPack>("TcpLinkPack");
}

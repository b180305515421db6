// The list page and the line to the instrument going down and coming back:
// settings not written while it was down go again once it is back, and the
// protection limits are read back.

#include "ListPage.h"

#include "LineState.h"

#include <QDebug>

void ListPage::recvLineState(int state)
{
    if (m_line.update(state))
        resyncAfterOutage();
}

void ListPage::resyncAfterOutage()
{
    const QList<QPair<QString, QString>> settings = m_line.takeSettings();
    if (!ready())
        return;
    qDebug() << "line back: settings again" << settings.size();
    for (const auto &s : settings)
        sendCommand(s.first, 1, 0, 0, s.second, DataPack::ListPageId);
    // The boxes then show what the instrument holds, the settings sent above
    // included.
    queryProtections();
}

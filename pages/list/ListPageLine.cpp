// The list page and the line to the instrument going down and coming back:
// settings not written while it was down go again once it is back, and the
// protection limits are read back.

#include "ListPage.h"

#include "LineState.h"

#include <QDebug>

void ListPage::recvLineState(int state)
{
    const int before = m_lineState;
    m_lineState = state;
    if (state == LineState::Down) {
        m_lineWasDown = true;
        return;
    }
    if (state == LineState::InStep && before != LineState::InStep && m_lineWasDown) {
        m_lineWasDown = false;
        resyncAfterOutage();
    }
}

void ListPage::resyncAfterOutage()
{
    const QList<QPair<QString, QString>> settings = m_unwrittenSettings;
    m_unwrittenSettings.clear();
    if (!ready())
        return;
    qDebug() << "line back: settings again" << settings.size();
    for (const auto &s : settings)
        sendCommand(s.first, 1, 0, 0, s.second, DataPack::ListPageId);
    // The boxes then show what the instrument holds, the settings sent above
    // included.
    queryProtections();
}

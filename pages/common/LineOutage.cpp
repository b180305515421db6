/*
 * Tracks the line's state and the settings left unwritten: update returns true only on entering
 * InStep after a Down seen by update or noteDown, and keepSetting keeps one latest command per key
 * until takeSettings hands the list over and empties it.
 */
#include "LineOutage.h"

bool LineOutage::update(int state)
{
    const int before = m_state;
    m_state = state;
    if (state == LineState::Down) {
        m_wasDown = true;
        return false;
    }
    if (state != LineState::InStep || before == LineState::InStep || !m_wasDown)
        return false;
    m_wasDown = false;
    return true;
}

void LineOutage::keepSetting(const QString &key, const QString &command)
{
    for (int i = 0; i < m_settings.size(); ++i) {
        if (m_settings.at(i).first == key) {
            m_settings.removeAt(i);
            break;
        }
    }
    m_settings.append(qMakePair(key, command));
}

QList<QPair<QString, QString>> LineOutage::takeSettings()
{
    QList<QPair<QString, QString>> settings;
    settings.swap(m_settings);
    return settings;
}

#pragma once

#include "LineState.h"

#include <QList>
#include <QPair>
#include <QString>

// What a page keeps of the line to the instrument: its state as the window
// last told it, whether it went down since the page last caught up, and the
// settings that came back not written (the latest for each reply key), to be
// written again once the line is back.
class LineOutage
{
public:
    // The window's news of the line. True when it is back in step after it
    // was down: the page catches up.
    bool update(int state);
    int state() const { return m_state; }
    bool isDown() const { return m_state == LineState::Down; }
    // A command came back not written: the line was down, whatever the page
    // was told of it.
    void noteDown() { m_wasDown = true; }
    // A setting (its reply key and command) that came back not written.
    void keepSetting(const QString &key, const QString &command);
    // The settings kept, in the order they were last given; forgotten here.
    QList<QPair<QString, QString>> takeSettings();

private:
    int m_state = LineState::InStep;
    bool m_wasDown = false;
    QList<QPair<QString, QString>> m_settings;
};

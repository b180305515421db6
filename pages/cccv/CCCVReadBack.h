#pragma once

#include "InstrumentCommands.h"

#include <QHash>
#include <QList>
#include <QString>

// What the static page's read-back of the instrument's settings still owes,
// by reply key. A setting whose reply did not come, or came in no usable
// shape, is asked again on later ticks, a few times at most; a setting the
// operator has changed since it was asked is not asked again, and the reply
// still on its way is not applied (it tells the value from before the change).
class CCCVReadBack
{
public:
    // Asks of one setting in all: the read-back's own and the ones after it.
    static const int kMaxAsks = 4;

    enum Verdict {
        NotTracked, // no read-back owes this key: apply as usual
        Answer,     // the read-back's answer for this key: apply it
        Stale,      // asked before the operator changed it: do not apply
    };

    // A new read-back of `queries` has been sent: each is awaited, asked once.
    void start(const QList<InstrumentCommand> &queries);
    // A reply with `key` came; `usable` tells whether it holds a value.
    Verdict take(const QString &key, bool usable);
    // The page has set this key on the instrument (or the operator chose it).
    void changed(const QString &key);
    // The settings to ask again now; each is awaited again and counted.
    QList<InstrumentCommand> dueAsks();
    // Forget everything (the link is gone).
    void clear() { m_entries.clear(); }

    bool owes(const QString &key) const { return m_entries.contains(key); }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    struct Entry
    {
        InstrumentCommand query;
        int asks = 1;
        bool awaited = true; // asked, reply not yet come
        bool changed = false; // changed since the ask that is awaited
    };
    QHash<QString, Entry> m_entries;
    QList<QString> m_order; // the read-back's order, for the asks again
};

/*
 * Keeps, per reply key, what a settings read-back still awaits: start records each valid query as
 * asked once, dueAsks asks again in start's order those whose reply is not awaited, take rules on
 * each reply, and changed marks or drops a key the page has set.
 */
#include "CCCVReadBack.h"

void CCCVReadBack::start(const QList<InstrumentCommand> &queries)
{
    m_entries.clear();
    m_order.clear();
    for (const InstrumentCommand &q : queries) {
        if (!q.valid || !q.query)
            continue;
        Entry e;
        e.query = q;
        m_entries.insert(q.key, e);
        m_order.append(q.key);
    }
}

CCCVReadBack::Verdict CCCVReadBack::take(const QString &key, bool usable)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return NotTracked;
    if (it->awaited && it->changed) {
        // The reply tells the value from before the operator's change.
        m_entries.erase(it);
        return Stale;
    }
    if (usable) {
        m_entries.erase(it);
        return Answer;
    }
    // An unusable reply still returns Answer; the key is asked again by dueAsks until its fourth
    // ask (kMaxAsks), then dropped.
    if (it->asks >= kMaxAsks)
        m_entries.erase(it);
    else
        it->awaited = false;
    return Answer;
}

void CCCVReadBack::changed(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->awaited)
        it->changed = true;
    else
        m_entries.erase(it); // the operator's value stands; nothing to ask
}

QList<InstrumentCommand> CCCVReadBack::dueAsks()
{
    QList<InstrumentCommand> due;
    for (const QString &key : m_order) {
        auto it = m_entries.find(key);
        if (it == m_entries.end() || it->awaited)
            continue;
        it->awaited = true;
        ++it->asks;
        due.append(it->query);
    }
    return due;
}
